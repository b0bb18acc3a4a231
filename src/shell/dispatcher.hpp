#pragma once
// The application commands, in one table: each command once, with the window groups granted it, the names and
// types of its arguments and its handler. The dispatcher finds a call's row by the command's name, decodes the
// arguments the row names (with the shell's refusal texts, "invalid args `{key}` for command `{command}`: {why}")
// and runs the handler with them on the event-loop thread. Adding a command is one row and its handler; the
// permission manifests (config/permissions) grant it, and a test holds them to the table.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "overlay_server/commands.hpp"
#include "platform/app.hpp"
#include "platform/command_args.hpp"
#include "schedule_alarm/schedule_alarm.hpp"

namespace brevant::shell {

// How a command's argument of each type is read from the call.
template <class T>
struct Argument;
template <>
struct Argument<bool> {
  static auto read(const platform::CommandArgs& args, std::string_view key) { return args.boolean(key); }
};
template <>
struct Argument<std::string> {
  static auto read(const platform::CommandArgs& args, std::string_view key) { return args.text(key); }
};
template <>
struct Argument<std::optional<std::string>> {
  static auto read(const platform::CommandArgs& args, std::string_view key) { return args.optional_text(key); }
};
// Any JSON value, passed on unchecked.
template <>
struct Argument<nlohmann::json> {
  static auto read(const platform::CommandArgs& args, std::string_view key) { return args.value(key); }
};
template <>
struct Argument<overlay_server::TopicRegistration> {
  static auto read(const platform::CommandArgs& args, std::string_view key) {
    return args.required<overlay_server::TopicRegistration>(key, overlay_server::decode_topic_registration);
  }
};
template <>
struct Argument<std::vector<schedule_alarm::ScheduleAlarm>> {
  static auto read(const platform::CommandArgs& args, std::string_view key) {
    return args.required<std::vector<schedule_alarm::ScheduleAlarm>>(key, schedule_alarm::decode_schedule_alarms);
  }
};

// A command's way from a call to its answer.
struct CommandRoute {
  // Reads the arguments only: the first refusal, or success.
  std::function<Status(const platform::CommandArgs&)> check;
  // Reads the arguments, then runs the handler with them: the first refusal, or the handler's answer.
  std::function<CommandReply(platform::Invoke&, const platform::CommandArgs&)> run;
};

// One row of the table.
struct Command {
  // As the bridge carries it: "exit_app", "plugin:window|hide".
  std::string_view name;
  // The window groups granted it: the identifiers in config/permissions/capabilities.json.
  std::vector<std::string_view> groups;
  CommandRoute route;
};

using CommandTable = std::vector<Command>;

namespace detail {

// The arguments in the order of their keys; the first that cannot be read ends the reading with its refusal.
template <class... Args, std::size_t... I>
std::expected<std::tuple<Args...>, std::string> read_arguments(const platform::CommandArgs& args,
                                                               const std::array<std::string_view, sizeof...(Args)>& keys,
                                                               std::index_sequence<I...>) {
  std::optional<std::string> refusal;
  std::tuple<std::optional<Args>...> read;
  (
      [&] {
        if (refusal) return;
        auto value = Argument<Args>::read(args, keys[I]);
        if (value) std::get<I>(read).emplace(*std::move(value));
        else refusal = value.error();
      }(),
      ...);
  if (refusal) return std::unexpected(*std::move(refusal));
  return std::tuple<Args...>(*std::move(std::get<I>(read))...);
}

}  // namespace detail

// The route of a command whose arguments are `Args`, named by `keys`: the handler gets the call and them.
template <class... Args, class Handler>
CommandRoute route(std::array<std::string_view, sizeof...(Args)> keys, Handler handler) {
  auto read = [keys](const platform::CommandArgs& args) {
    return detail::read_arguments<Args...>(args, keys, std::index_sequence_for<Args...>());
  };
  return {
      .check = [read](const platform::CommandArgs& args) -> Status {
        if (auto arguments = read(args); !arguments) return std::unexpected(arguments.error());
        return {};
      },
      .run = [read, handler](platform::Invoke& call, const platform::CommandArgs& args) -> CommandReply {
        auto arguments = read(args);
        if (!arguments) return std::unexpected(arguments.error());
        return std::apply([&](auto&&... values) { return handler(call, std::move(values)...); }, *std::move(arguments));
      },
  };
}

// The application's table: the shell's own commands and those of the keychain, the overlay server, the wake
// lock, the schedule alarms and the system clock.
const CommandTable& application_commands();

// The command's answer, or nothing when the name is none of the table's commands.
std::optional<CommandReply> invoke_handler(platform::Invoke& call, const CommandTable& commands);

}  // namespace brevant::shell
