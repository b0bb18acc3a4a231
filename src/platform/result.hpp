#pragma once
// Results shared by every native module: errors are plain texts, never codes.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace brevant {

// Success, or the text of what went wrong.
using Status = std::expected<void, std::string>;

// What a command answers: a JSON value (null for nothing), or its error text.
using CommandReply = std::expected<nlohmann::json, std::string>;

}  // namespace brevant
