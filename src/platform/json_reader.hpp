#pragma once
// How this program's JSON reading describes a value it cannot take: shared by the command dispatcher and
// every record decoder, so that a mistyped argument is refused in the same words everywhere.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brevant::json_reader {

// The value as a reader names it: "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"" (escaped), "sequence", "map", "bytes".
std::string describe(const nlohmann::json& value);

// "invalid type: {found}, expected {expected}".
std::string invalid_type(const nlohmann::json& found, std::string_view expected);

// The value as a text, or why it is none.
std::expected<std::string, std::string> read_text(const nlohmann::json& value);

}  // namespace brevant::json_reader
