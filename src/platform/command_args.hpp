#pragma once
// Reading a command's named arguments from its JSON payload, with the shell's refusal texts:
// "invalid args `{key}` for command `{command}`: {why}".

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brevant::platform {

class CommandArgs {
 public:
  // The payload is the call's JSON object; a binary value stands for a bytes payload.
  CommandArgs(std::string_view command, const nlohmann::json& payload) : command_(command), payload_(payload) {}

  template <class T>
  using Reader = std::function<std::expected<T, std::string>(const nlohmann::json&)>;

  // A required argument, read by `reader` (whose error is the JSON reader's description).
  template <class T>
  std::expected<T, std::string> required(std::string_view key, const Reader<T>& reader) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(invalid(key, "command " + std::string(command_) + " missing required key " +
                                                         std::string(key)));
    return wrap(key, reader(**value));
  }

  // An optional argument: absent, or present with null, gives nothing.
  template <class T>
  std::expected<std::optional<T>, std::string> optional(std::string_view key, const Reader<T>& reader) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(value.error());
    if (!*value || (*value)->is_null()) return std::optional<T>();
    auto read = wrap(key, reader(**value));
    if (!read) return std::unexpected(read.error());
    return std::optional<T>(*std::move(read));
  }

  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  // Any JSON value, passed on unchecked.
  std::expected<nlohmann::json, std::string> value(std::string_view key) const;

 private:
  // The key's value, null when the key is absent; an error for a bytes payload.
  std::expected<const nlohmann::json*, std::string> lookup(std::string_view key) const;
  std::string invalid(std::string_view key, std::string_view why) const;

  template <class T>
  std::expected<T, std::string> wrap(std::string_view key, std::expected<T, std::string> read) const {
    if (!read) return std::unexpected(invalid(key, read.error()));
    return read;
  }

  std::string_view command_;
  const nlohmann::json& payload_;
};

}  // namespace brevant::platform
