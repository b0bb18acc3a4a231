#include "application/dispatcher.hpp"

#include <algorithm>

#include "application/commands.hpp"
#include "keychain/commands.hpp"
#include "power/wake_lock.hpp"
#include "schedule_alarm/alarm_store.hpp"
#include "system_clock/clock_format.hpp"

namespace brevant::application {

namespace {

using platform::Invoke;

constexpr std::string_view control = "control";
constexpr std::string_view caption = "caption";
constexpr std::string_view qr = "qr";

// The keychain's service is the application's identifier.
const std::string& keychain_service(const Invoke& call) { return call.app.context().identifier; }

// The alarm store comes from the managed state, after the payload's arguments.
CommandReply set_schedule_alarms(Invoke& call, std::string group, std::vector<schedule_alarm::ScheduleAlarm> alarms) {
  auto state = call.app.state<schedule_alarm::ScheduleAlarmState>();
  if (!state) return std::unexpected("state `state` is not managed for command `set_schedule_alarms`");
  schedule_alarm::set_schedule_alarms(*state, group, std::move(alarms));
  return nullptr;
}

}  // namespace

const CommandTable& application_commands() {
  using overlay_server::TopicRegistration;
  using OptionalText = std::optional<std::string>;
  static const CommandTable table = {
      {"exit_app", {control}, route([](Invoke& call) { return exit_app(call.app); })},
      {"plugin:window|hide", {control, caption, qr}, route([](Invoke& call) {
         return hide_window(*call.window);
       })},
      {"set_click_through",
       {control, caption},
       route({"enabled"},
             [](Invoke& call, bool enabled) { return set_click_through(*call.window, enabled); })},
      {"set_quit_protection",
       {control},
       route({"protected"}, [](Invoke&, bool protect) { return set_quit_protection(protect); })},
      {"set_wake_lock",
       {control},
       route({"enabled"},
             [](Invoke&, bool enabled) { return set_wake_lock(enabled, power::set_wake_lock); })},
      {"keychain_get",
       {control},
       route({"key"}, [](Invoke& call,
                         std::string key) { return keychain::keychain_get(keychain_service(call), key); })},
      {"keychain_set",
       {control},
       route({"key", "value"},
             [](Invoke& call, std::string key, std::string value) {
               return keychain::keychain_set(keychain_service(call), key, value);
             })},
      {"keychain_remove",
       {control},
       route({"key"},
             [](Invoke& call, std::string key) {
               return keychain::keychain_remove(keychain_service(call), key);
             })},
      // Granted to no window: the interface clears the store entry by entry.
      {"keychain_clear", {}, route([](Invoke& call) {
         return keychain::keychain_clear(keychain_service(call));
       })},
      {"obs_get_server_info", {control}, route([](Invoke&) {
         return overlay_server::obs_get_server_info();
       })},
      {"obs_set_lan_mode",
       {control},
       route({"enabled"}, [](Invoke&, bool enabled) { return overlay_server::obs_set_lan_mode(enabled); })},
      {"obs_register_topic",
       {control},
       route({"topic"},
             [](Invoke&, TopicRegistration topic) { return overlay_server::obs_register_topic(topic); })},
      {"obs_unregister_topic",
       {control},
       route({"tabId", "overlayId"},
             [](Invoke&, std::string tab_id, OptionalText overlay_id) {
               return overlay_server::obs_unregister_topic(std::move(tab_id), std::move(overlay_id));
             })},
      {"obs_publish_frame",
       {control},
       route({"frame"},
             [](Invoke&, nlohmann::json frame) { return overlay_server::obs_publish_frame(frame); })},
      {"set_schedule_alarms", {control}, route({"group", "alarms"}, set_schedule_alarms)},
      {"system_clock_format", {control}, route([](Invoke&) { return system_clock::system_clock_format(); })},
  };
  return table;
}

std::optional<CommandReply> invoke_handler(Invoke& call, const CommandTable& commands) {
  auto row = std::ranges::find(commands, std::string_view(call.command), &Command::name);
  if (row == commands.end()) return std::nullopt;
  const platform::CommandArgs args(row->name, call.args);
  return row->route.run(call, args);
}

}  // namespace brevant::application
