#include "shell/dispatcher.hpp"

#include <string_view>

#include "keychain/commands.hpp"
#include "platform/command_args.hpp"
#include "shell/shell_commands.hpp"
#include "overlay_server/commands.hpp"
#include "power/wake_lock.hpp"
#include "schedule_alarm/alarm_store.hpp"
#include "system_clock/clock_format.hpp"

namespace brevant::shell {

namespace {

// The alarm store comes from the managed state, after the payload's arguments.
CommandReply schedule_alarms(platform::Invoke& call, const platform::CommandArgs& args) {
  auto group = args.text("group");
  if (!group) return std::unexpected(group.error());
  auto alarms =
      args.required<std::vector<schedule_alarm::ScheduleAlarm>>("alarms", schedule_alarm::decode_schedule_alarms);
  if (!alarms) return std::unexpected(alarms.error());
  auto state = call.app.state<schedule_alarm::ScheduleAlarmState>();
  if (!state) return std::unexpected("state `state` is not managed for command `set_schedule_alarms`");
  schedule_alarm::set_schedule_alarms(*state, *group, *std::move(alarms));
  return nullptr;
}

}  // namespace

CommandServices application_command_services() {
  return {
      .keychain_get = keychain::keychain_get,
      .keychain_set = keychain::keychain_set,
      .keychain_remove = keychain::keychain_remove,
      .keychain_clear = keychain::keychain_clear,
      .obs_get_server_info = overlay_server::obs_get_server_info,
      .obs_set_lan_mode = overlay_server::obs_set_lan_mode,
      .obs_register_topic = overlay_server::obs_register_topic,
      .obs_unregister_topic = overlay_server::obs_unregister_topic,
      .obs_publish_frame = overlay_server::obs_publish_frame,
      .set_wake_lock = power::set_wake_lock,
      .system_clock_format = system_clock::system_clock_format,
  };
}

std::optional<CommandReply> invoke_handler(platform::Invoke& call, const CommandServices& services) {
  const std::string_view name = call.command;
  const platform::CommandArgs args(name, call.args);
  const std::string& service = call.app.context().identifier;

  if (name == "exit_app") return exit_app(call.app);
  if (name == "plugin:window|hide") return hide_window(*call.window);
  if (name == "set_click_through") {
    auto enabled = args.boolean("enabled");
    if (!enabled) return std::unexpected(enabled.error());
    return set_click_through(*call.window, *enabled);
  }
  if (name == "set_quit_protection") {
    auto protect = args.boolean("protected");
    if (!protect) return std::unexpected(protect.error());
    return set_quit_protection(*protect);
  }
  if (name == "set_wake_lock") {
    auto enabled = args.boolean("enabled");
    if (!enabled) return std::unexpected(enabled.error());
    return set_wake_lock(*enabled, services.set_wake_lock);
  }
  if (name == "keychain_get") {
    auto key = args.text("key");
    if (!key) return std::unexpected(key.error());
    return services.keychain_get(service, *key);
  }
  if (name == "keychain_set") {
    auto key = args.text("key");
    if (!key) return std::unexpected(key.error());
    auto value = args.text("value");
    if (!value) return std::unexpected(value.error());
    return services.keychain_set(service, *key, *value);
  }
  if (name == "keychain_remove") {
    auto key = args.text("key");
    if (!key) return std::unexpected(key.error());
    return services.keychain_remove(service, *key);
  }
  if (name == "keychain_clear") return services.keychain_clear(service);
  if (name == "obs_get_server_info") return services.obs_get_server_info();
  if (name == "obs_set_lan_mode") {
    auto enabled = args.boolean("enabled");
    if (!enabled) return std::unexpected(enabled.error());
    return services.obs_set_lan_mode(*enabled);
  }
  if (name == "obs_register_topic") {
    auto topic = args.required<overlay_server::TopicRegistration>("topic", overlay_server::decode_topic_registration);
    if (!topic) return std::unexpected(topic.error());
    return services.obs_register_topic(*topic);
  }
  if (name == "obs_unregister_topic") {
    auto tab_id = args.text("tabId");
    if (!tab_id) return std::unexpected(tab_id.error());
    auto overlay_id = args.optional_text("overlayId");
    if (!overlay_id) return std::unexpected(overlay_id.error());
    return services.obs_unregister_topic(*std::move(tab_id), *std::move(overlay_id));
  }
  if (name == "obs_publish_frame") {
    auto frame = args.value("frame");
    if (!frame) return std::unexpected(frame.error());
    return services.obs_publish_frame(*frame);
  }
  if (name == "set_schedule_alarms") return schedule_alarms(call, args);
  if (name == "system_clock_format") return services.system_clock_format();
  return std::nullopt;
}

}  // namespace brevant::shell
