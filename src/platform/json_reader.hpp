#pragma once
// How this program's JSON reading describes a value it cannot take: shared by the command dispatcher and
// every record decoder, so that a mistyped argument is refused in the same words everywhere.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brevant::json_reader {

// The value as a reader names it: "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"" (escaped), "sequence", "map", "bytes". A string longer than `described_text_bytes` is
// quoted by its head and its length: "string \"abc\"… (70000 bytes)".
std::string describe(const nlohmann::json& value);
inline constexpr std::size_t described_text_bytes = 64;

// The longest head, and the longest tail, of at most `max_bytes` that cut no UTF-8 character in two.
std::string_view head_of(std::string_view text, std::size_t max_bytes);
std::string_view tail_of(std::string_view text, std::size_t max_bytes);

// "invalid type: {found}, expected {expected}".
std::string invalid_type(const nlohmann::json& found, std::string_view expected);

// The value as a text, or why it is none.
std::expected<std::string, std::string> read_text(const nlohmann::json& value);

}  // namespace brevant::json_reader
