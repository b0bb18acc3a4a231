/*
 * Turns parsed JSON into frames and registrations in two steps. The read functions check presence
 * and types and stop at the first error, returned as text; the normalize functions then trim the
 * texts, refuse a blank tab id and make blank optional texts absent. One field table drives both
 * forms of a registration, by name for an object and by position for an array, and also the
 * trimming of its optional fields.
 */
#include "overlay_server/records.hpp"

#include <array>

#include "overlay_http/text.hpp"
#include "platform/json_reader.hpp"

namespace brevant::overlay_server {
namespace {

using Json = nlohmann::json;
using Reading = std::expected<void, std::string>;

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

// A string, or refused with the reader's text.
Reading read_string(const Json& value, std::string& out) {
  if (!value.is_string()) return std::unexpected(json_reader::invalid_type(value, "a string"));
  out = value.get<std::string>();
  return {};
}

// A string or null (null gives nothing).
Reading read_optional_string(const Json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  std::string text;
  if (auto read = read_string(value, text); !read) return read;
  out = std::move(text);
  return {};
}

using OptionalField = std::optional<std::string> TopicRegistration::*;

// Ties a JSON key to the member it fills. The null pointer marks the one required field, which
// must be a string; the others also accept null.
struct RegistrationField {
  std::string_view key;
  OptionalField field;  // null for tabId
};

// In field order; the object form visits them in key order instead.
constexpr std::array<RegistrationField, 7> kRegistrationFields = {{
    {"tabId", nullptr},
    {"overlayId", &TopicRegistration::overlay_id},
    {"sessionId", &TopicRegistration::session_id},
    {"sessionName", &TopicRegistration::session_name},
    {"venueName", &TopicRegistration::venue_name},
    {"overlayName", &TopicRegistration::overlay_name},
    {"language", &TopicRegistration::language},
}};

Reading read_registration_field(const RegistrationField& field, const Json& value, TopicRegistration& out) {
  if (!field.field) return read_string(value, out.tab_id);
  return read_optional_string(value, out.*field.field);
}

std::expected<TopicRegistration, std::string> read_registration_object(const Json& object) {
  TopicRegistration registration;
  bool has_tab_id = false;
  for (const auto& [key, value] : object.items()) {  // ascending key order
    for (const auto& field : kRegistrationFields) {
      // A key that matches no entry falls through the whole table, so unknown keys in an object
      // are ignored.
      if (field.key != key) continue;
      if (auto read = read_registration_field(field, value, registration); !read) {
        return std::unexpected(read.error());
      }
      if (!field.field) has_tab_id = true;
    }
  }
  // Only presence is checked here: an empty tabId passes and is refused later by
  // normalize_registration().
  if (!has_tab_id) return std::unexpected(missing_field("tabId"));
  return registration;
}

std::expected<TopicRegistration, std::string> read_registration_array(const Json& array) {
  TopicRegistration registration;
  for (std::size_t i = 0; i < kRegistrationFields.size(); ++i) {
    // Checked position by position, so a wrong type in an early element is reported before the
    // short length: [5] fails on the type of tabId, ["a"] on invalid length 1. Optional fields may
    // be null in this form but not left out.
    if (i >= array.size()) {
      return std::unexpected("invalid length " + std::to_string(array.size()) +
                             ", expected struct TopicRegistration with 7 elements");
    }
    if (auto read = read_registration_field(kRegistrationFields[i], array[i], registration); !read) {
      return std::unexpected(read.error());
    }
  }
  // Reached only when the seven known elements were read without error, so their errors come
  // before this one.
  if (array.size() > kRegistrationFields.size()) {
    return std::unexpected("invalid length " + std::to_string(array.size()) + ", expected fewer elements in array");
  }
  return registration;
}

}  // namespace

std::string trim_text(std::string_view text) { return std::string(overlay_http::trim_white_space(text)); }

std::optional<std::string> trim_optional(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string trimmed = trim_text(*text);
  // Blank text counts as absent: two spaces give nothing, while " en " gives "en".
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::expected<ObsFrame, std::string> read_frame(const Json& value) {
  if (!value.is_object()) return std::unexpected(json_reader::invalid_type(value, "struct ObsFrame"));
  ObsFrame frame;
  bool has_tab_id = false, has_type = false;
  for (const auto& [key, item] : value.items()) {  // ascending key order
    // Starts out as success, so a key that is merely stored in rest passes the check after the
    // chain.
    Reading read;
    if (key == "tabId") {
      read = read_string(item, frame.tab_id);
      has_tab_id = true;
    } else if (key == "type") {
      read = read_string(item, frame.type);
      has_type = true;
    } else if (key == "overlayId") {
      read = read_optional_string(item, frame.overlay_id);
    } else {
      frame.rest[key] = item;
    }
    if (!read) return std::unexpected(read.error());
  }
  if (!has_tab_id) return std::unexpected(missing_field("tabId"));
  if (!has_type) return std::unexpected(missing_field("type"));
  return frame;
}

std::expected<TopicRegistration, std::string> read_registration(const Json& value) {
  if (value.is_object()) return read_registration_object(value);
  if (value.is_array()) return read_registration_array(value);
  return std::unexpected(json_reader::invalid_type(value, "struct TopicRegistration"));
}

std::expected<ObsFrame, std::string> normalize_frame(ObsFrame frame) {
  frame.tab_id = trim_text(frame.tab_id);
  if (frame.tab_id.empty()) return std::unexpected(std::string("frame.tabId is required"));
  // The view passed in points into the very string being replaced; this works because
  // trim_optional() builds its result as a new string before the assignment happens.
  frame.overlay_id = trim_optional(frame.overlay_id);
  frame.type = overlay_http::ascii_lower(trim_text(frame.type));
  // Compared after trimming and lowering, so " Clear " is accepted and stored as "clear"; a
  // refused type is quoted in its lowered form too.
  if (frame.type != "background" && frame.type != "clear" && frame.type != "config" && frame.type != "translation") {
    return std::unexpected("unsupported frame type '" + frame.type + "'");
  }
  return frame;
}

std::expected<TopicRegistration, std::string> normalize_registration(TopicRegistration registration) {
  registration.tab_id = trim_text(registration.tab_id);
  if (registration.tab_id.empty()) return std::unexpected(std::string("tabId is required"));
  for (const auto& field : kRegistrationFields) {
    // The tabId entry has no member pointer to follow and was trimmed above, so it is skipped.
    if (field.field) registration.*field.field = trim_optional(registration.*field.field);
  }
  return registration;
}

}  // namespace brevant::overlay_server
