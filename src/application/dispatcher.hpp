#pragma once
// The application commands, in one table: each command once, with the window groups granted it, the names of
// its arguments and its handler, whose parameters give their types. The dispatcher finds a call's row by the
// command's name, decodes the arguments the row names as the types the handler takes (with the desktop
// shell's refusal texts, "invalid args `{key}` for command `{command}`: {why}") and runs the handler with
// them on the event-loop thread. Adding a command is one row and its handler; the permission manifests
// (config/permissions) grant it, and a test holds them to the table.

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "overlay_server/commands.hpp"
#include "platform/app.hpp"
#include "platform/command_args.hpp"
#include "schedule_alarm/schedule_alarm.hpp"

namespace brevant::application {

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

// The arguments a handler takes after the call, from its signature: `(Invoke&, bool enabled)` takes a bool.
template <class Handler>
struct HandlerArguments : HandlerArguments<decltype(&Handler::operator())> {};
template <class Lambda, class Reply, class... Args>
struct HandlerArguments<Reply (Lambda::*)(platform::Invoke&, Args...) const> {
  using type = std::tuple<std::decay_t<Args>...>;
};
template <class Reply, class... Args>
struct HandlerArguments<Reply (*)(platform::Invoke&, Args...)> {
  using type = std::tuple<std::decay_t<Args>...>;
};

template <class Arguments>
struct ArgumentsReader;
template <class... Args>
struct ArgumentsReader<std::tuple<Args...>> {
  // The arguments in the order of their keys; the first that cannot be read ends the reading with its
  // refusal.
  static std::expected<std::tuple<Args...>, std::string> read(
      const platform::CommandArgs& args, const std::array<std::string_view, sizeof...(Args)>& keys) {
    return read(args, keys, std::index_sequence_for<Args...>());
  }

 private:
  template <std::size_t... I>
  static std::expected<std::tuple<Args...>, std::string> read(
      const platform::CommandArgs& args, const std::array<std::string_view, sizeof...(Args)>& keys,
      std::index_sequence<I...>) {
    std::optional<std::string> refusal;
    std::tuple<std::optional<Args>...> values;
    (
        [&] {
          if (refusal) return;
          auto value = Argument<Args>::read(args, keys[I]);
          if (value)
            std::get<I>(values).emplace(*std::move(value));
          else
            refusal = value.error();
        }(),
        ...);
    if (refusal) return std::unexpected(*std::move(refusal));
    return std::tuple<Args...>(*std::move(std::get<I>(values))...);
  }
};

// The route of a handler that takes the call and then the arguments the keys name, in their order.
template <class Handler, std::size_t N>
CommandRoute route_of(std::array<std::string_view, N> keys, Handler handler) {
  using Arguments = typename HandlerArguments<Handler>::type;
  static_assert(N == std::tuple_size_v<Arguments>,
                "a command's route names one key for each argument of its handler");
  auto read = [keys](const platform::CommandArgs& args) {
    return ArgumentsReader<Arguments>::read(args, keys);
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

}  // namespace detail

// The route of a command whose handler takes the call and then its arguments, named by `keys` in the same
// order. Each argument is read as the type the handler takes it (an `Argument` of that type says how).
template <class Handler, std::size_t N>
CommandRoute route(const std::string_view (&keys)[N], Handler handler) {
  return detail::route_of(std::to_array(keys), std::move(handler));
}

// The route of a command without arguments: its handler takes the call only.
template <class Handler>
CommandRoute route(Handler handler) {
  return detail::route_of(std::array<std::string_view, 0>{}, std::move(handler));
}

// The application's table: its own commands and those of the keychain, the overlay server, the wake
// lock, the schedule alarms and the system clock.
const CommandTable& application_commands();

// The command's answer, or nothing when the name is none of the table's commands.
std::optional<CommandReply> invoke_handler(platform::Invoke& call, const CommandTable& commands);

}  // namespace brevant::application
