#pragma once
// Results shared by every native module: errors are plain texts, never codes.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace brevant {

// Success, or the text of what went wrong.
using Status = std::expected<void, std::string>;

// What a command answers: a JSON value (null for nothing), or its error text. Object keys reach the page
// in the order the body wrote them; a body that builds an nlohmann::json gives them in byte order.
using CommandReply = std::expected<nlohmann::ordered_json, std::string>;

}  // namespace brevant
