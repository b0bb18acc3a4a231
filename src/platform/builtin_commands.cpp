#include "platform/builtin_commands.hpp"

#include "platform/app.hpp"
#include "platform/concat.hpp"
#include "platform/log.hpp"

namespace brevant::platform {
namespace {

using nlohmann::json;

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return concat("invalid args `", key, "` for command `", command, "`: ", reason);
}

template <class T>
std::expected<T, std::string> required(const json& args, std::string_view command, const char* key) {
  if (!args.is_object() || !args.contains(key)) {
    return std::unexpected(
        invalid_args(key, command, concat("command ", command, " missing required key ", key)));
  }
  try {
    return args.at(key).get<T>();
  } catch (const json::exception& error) {
    return std::unexpected(invalid_args(key, command, error.what()));
  }
}

template <class T>
std::expected<std::optional<T>, std::string> optional(const json& args, std::string_view command,
                                                      const char* key) {
  if (!args.is_object() || !args.contains(key) || args.at(key).is_null()) return std::optional<T>();
  auto value = required<T>(args, command, key);
  if (!value) return std::unexpected(value.error());
  return std::optional<T>(std::move(*value));
}

json payload_of(const json& args) {
  return args.is_object() && args.contains("payload") ? args.at("payload") : json(nullptr);
}

CommandReply reply(const Status& status) {
  if (!status) return std::unexpected(status.error());
  return json(nullptr);
}

// Levels as pages number them: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
std::optional<LogLevel> page_log_level(int number) {
  switch (number) {
    case 1:
      return LogLevel::trace;
    case 2:
      return LogLevel::debug;
    case 3:
      return LogLevel::info;
    case 4:
      return LogLevel::warn;
    case 5:
      return LogLevel::error;
    default:
      return std::nullopt;
  }
}

CommandReply page_log(const std::string& command, const json& args) {
  auto number = required<int>(args, command, "level");
  if (!number) return std::unexpected(number.error());
  auto level = page_log_level(*number);
  if (!level) return std::unexpected(invalid_args("level", command, concat("unknown log level ", *number)));
  auto message = required<std::string>(args, command, "message");
  if (!message) return std::unexpected(message.error());
  auto location = optional<std::string>(args, command, "location");
  if (!location) return std::unexpected(location.error());
  log(*level, location->has_value() ? "webview::" + **location : std::string("webview"), *message);
  return json(nullptr);
}

CommandReply emit(App& app, const std::string& command, const json& args) {
  auto event = required<std::string>(args, command, "event");
  if (!event) return std::unexpected(event.error());
  return reply(app.emit(*event, payload_of(args)));
}

CommandReply emit_to(App& app, const std::string& command, const json& args) {
  auto target = required<std::string>(args, command, "target");
  if (!target) return std::unexpected(target.error());
  auto event = required<std::string>(args, command, "event");
  if (!event) return std::unexpected(event.error());
  return reply(app.emit_to(*target, *event, payload_of(args)));
}

CommandReply shell_open(App& app, const std::string& command, const json& args) {
  auto path = required<std::string>(args, command, "path");
  if (!path) return std::unexpected(path.error());
  return reply(app.open_url(*path));
}

}  // namespace

std::optional<CommandReply> run_builtin_command(App& app, const std::string& command, const json& args) {
  if (command == "plugin:log|log") return page_log(command, args);
  if (command == "plugin:app|name") return json(app.context().product_name);
  if (command == "plugin:app|version") return json(app.context().package.version);
  if (command == "plugin:app|identifier") return json(app.context().identifier);
  if (command == "plugin:event|emit") return emit(app, command, args);
  if (command == "plugin:event|emit_to") return emit_to(app, command, args);
  if (command == "plugin:shell|open") return shell_open(app, command, args);
  return std::nullopt;
}

}  // namespace brevant::platform
