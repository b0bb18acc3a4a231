/*
 * Implements the typed readers of CommandArgs and the two helpers beneath them. Each reader goes
 * through required or optional, which call lookup first and run the reader function only on a
 * value that was found. Refusals are worded by invalid, so they share one form.
 */
#include "platform/command_args.hpp"

#include "platform/json_reader.hpp"

namespace brevant::platform {

namespace {

std::expected<bool, std::string> read_boolean(const nlohmann::json& value) {
  if (!value.is_boolean()) return std::unexpected(json_reader::invalid_type(value, "a boolean"));
  return value.get<bool>();
}

// Accepts null too, so value() fails only for an absent key or a bytes payload.
std::expected<nlohmann::json, std::string> read_any(const nlohmann::json& value) { return value; }

}  // namespace

std::expected<bool, std::string> CommandArgs::boolean(std::string_view key) const {
  return required<bool>(key, read_boolean);
}

std::expected<std::string, std::string> CommandArgs::text(std::string_view key) const {
  return required<std::string>(key, json_reader::read_text);
}

std::expected<std::optional<std::string>, std::string> CommandArgs::optional_text(std::string_view key) const {
  return optional<std::string>(key, json_reader::read_text);
}

std::expected<nlohmann::json, std::string> CommandArgs::value(std::string_view key) const {
  return required<nlohmann::json>(key, read_any);
}

// The pointer leads into the caller's JSON, not a copy, and is good only while that JSON lives
// unchanged.
std::expected<const nlohmann::json*, std::string> CommandArgs::lookup(std::string_view key) const {
  if (payload_.is_binary()) {
    return std::unexpected(invalid(key, "command " + std::string(command_) + " expected a value for key " +
                                            std::string(key) + " but the IPC call used a bytes payload"));
  }
  // An array, string or null payload counts as having no keys: required arguments are reported
  // missing, optional ones come back empty.
  if (!payload_.is_object()) return nullptr;
  auto found = payload_.find(key);
  return found == payload_.end() ? nullptr : &*found;
}

std::string CommandArgs::invalid(std::string_view key, std::string_view why) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + std::string(why);
}

}  // namespace brevant::platform
