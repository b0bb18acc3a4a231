/*
 * Answers a fixed set of "plugin:" commands from the App's context and methods.
 * run_builtin_command matches the full name and passes a CommandArgs reader to the handler.
 * Handlers read their arguments one at a time and return at the first bad one, so nothing is
 * logged, emitted or opened on partly read input. Commands without a result answer JSON null.
 */
#include "platform/builtin_commands.hpp"

#include <iterator>

#include "platform/app.hpp"
#include "platform/command_args.hpp"
#include "platform/concat.hpp"
#include "platform/json_reader.hpp"
#include "platform/log.hpp"

namespace brevant::platform {
namespace {

using nlohmann::json;

// An absent payload becomes null, the same as an explicit null, so an event can be sent without
// one. The raw arguments are used here because CommandArgs would refuse the missing key.
json payload_of(const json& args) {
  return args.is_object() && args.contains("payload") ? args.at("payload") : json(nullptr);
}

CommandReply reply(const Status& status) {
  if (!status) return std::unexpected(status.error());
  return json(nullptr);
}

// Levels as pages number them: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
std::expected<LogLevel, std::string> read_page_log_level(const json& value) {
  // Floating-point numbers are refused even when whole: 3 passes, 3.0 does not.
  if (!value.is_number_integer()) return std::unexpected(json_reader::invalid_type(value, "an integer"));
  static constexpr LogLevel levels[] = {LogLevel::trace, LogLevel::debug, LogLevel::info, LogLevel::warn,
                                        LogLevel::error};
  for (int number = 1; number <= static_cast<int>(std::size(levels)); ++number) {
    // 3 gives levels[2], info; 0 or 6 matches nothing and ends as "unknown log level 6". Comparing
    // the JSON value itself avoids narrowing it to int, where 4294967299 could turn into 3.
    if (value == number) return levels[number - 1];
  }
  return std::unexpected(concat("unknown log level ", value.dump()));
}

CommandReply page_log(const CommandArgs& args) {
  auto level = args.required<LogLevel>("level", read_page_log_level);
  if (!level) return std::unexpected(level.error());
  auto message = args.text("message");
  if (!message) return std::unexpected(message.error());
  auto location = args.optional_text("location");
  if (!location) return std::unexpected(location.error());
  // A location "main.ts" logs under "webview::main.ts"; a missing or null one logs under plain
  // "webview".
  log(*level, location->has_value() ? "webview::" + **location : std::string("webview"), *message);
  return json(nullptr);
}

CommandReply emit(App& app, const CommandArgs& args, const json& call_args) {
  auto event = args.text("event");
  if (!event) return std::unexpected(event.error());
  return reply(app.emit(*event, payload_of(call_args)));
}

CommandReply emit_to(App& app, const CommandArgs& args, const json& call_args) {
  auto target = args.text("target");
  if (!target) return std::unexpected(target.error());
  auto event = args.text("event");
  if (!event) return std::unexpected(event.error());
  return reply(app.emit_to(*target, *event, payload_of(call_args)));
}

CommandReply shell_open(App& app, const CommandArgs& args) {
  auto path = args.text("path");
  if (!path) return std::unexpected(path.error());
  return reply(app.open_url(*path));
}

}  // namespace

std::optional<CommandReply> run_builtin_command(App& app, const std::string& command, const json& args) {
  // The reader refers to the command and arguments without copying them, which works because each
  // handler finishes before this function returns.
  const CommandArgs reader(command, args);
  if (command == "plugin:log|log") return page_log(reader);
  if (command == "plugin:app|name") return json(app.context().product_name);
  if (command == "plugin:app|version") return json(app.context().package.version);
  if (command == "plugin:app|identifier") return json(app.context().identifier);
  if (command == "plugin:event|emit") return emit(app, reader, args);
  if (command == "plugin:event|emit_to") return emit_to(app, reader, args);
  if (command == "plugin:shell|open") return shell_open(app, reader);
  // An empty optional means the command is not one of these. A built-in command that fails returns
  // a filled optional holding the error, so callers must keep the two cases apart.
  return std::nullopt;
}

}  // namespace brevant::platform
