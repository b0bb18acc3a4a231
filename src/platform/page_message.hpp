#pragma once
// A page's message over the command bridge, {"command": name, "args": {...}} as JSON text, and the bridge's
// answer to it. Any page may send any text, a caption window's as much as the control window's: the message
// is read within bounds (its size, and how deep its values nest) checked on the text itself, before any value
// is built, so that nothing after it (the permission check, the argument decoding, a copy, an answer's text)
// meets a value too deep to walk. An answer's error quotes at most a head and a tail of a long text, so that
// a page's huge value does not come back whole in its refusal.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace brevant::platform {

// The longest message text a page may send: the interface's longest are a few kilobytes. A megabyte of the
// smallest values takes the main thread about 50 ms to read.
inline constexpr std::size_t page_message_max_bytes = 1024 * 1024;
// How deep a message's arrays and objects may nest, the message object itself being the first level.
inline constexpr std::size_t page_message_max_depth = 128;
// The longest error text an answer carries whole.
inline constexpr std::size_t page_error_max_bytes = 512;

struct PageCall {
  std::string command;
  nlohmann::json args;  // an empty object when the message has none
};

// The call a message carries, or why it carries none.
std::expected<PageCall, std::string> read_page_call(std::string_view message);

// A value as the bridge sends it to a page: JSON text, invalid UTF-8 replaced.
std::string page_json_text(const nlohmann::ordered_json& value);

// The answer to a page's call: {"value": ...}, or {"error": "..."} with a long error cut in its middle.
std::string page_answer_text(const CommandReply& reply);

}  // namespace brevant::platform
