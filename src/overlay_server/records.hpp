#pragma once
// Overlay frames and topic registrations: reading them from JSON and normalising their texts.

#include <compare>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brevant::overlay_server {

// One frame for the browser sources. `rest` is a JSON object of every other key, its keys (and
// those of nested objects) in ascending byte order.
struct ObsFrame {
  std::string tab_id;
  std::optional<std::string> overlay_id;
  std::string type;
  nlohmann::json rest = nlohmann::json::object();

  bool operator==(const ObsFrame&) const = default;
};

struct TopicRegistration {
  std::string tab_id;
  std::optional<std::string> overlay_id;
  std::optional<std::string> session_id;
  std::optional<std::string> session_name;
  std::optional<std::string> venue_name;
  std::optional<std::string> overlay_name;
  std::optional<std::string> language;

  bool operator==(const TopicRegistration&) const = default;
};

// A tab id with an optional overlay id; without one it names the tab's composite topic.
struct TopicKey {
  std::string tab_id;
  std::optional<std::string> overlay_id;

  auto operator<=>(const TopicKey&) const = default;
};

// The text trimmed of Unicode white space; absent when nothing is left.
std::optional<std::string> trim_optional(std::optional<std::string_view> text);
std::string trim_text(std::string_view text);

// Reading follows the JSON reader's rules: keys visited in ascending order, the first offending
// value reported, then missing fields.
std::expected<ObsFrame, std::string> read_frame(const nlohmann::json& value);
std::expected<TopicRegistration, std::string> read_registration(const nlohmann::json& value);

std::expected<ObsFrame, std::string> normalize_frame(ObsFrame frame);
std::expected<TopicRegistration, std::string> normalize_registration(TopicRegistration registration);


}  // namespace brevant::overlay_server
