#pragma once
// Which window may call which command: the permission manifests, the window groups granted their
// permissions, and the command table resolved from both.

#include <array>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"
#include "platform/window_commands.hpp"

namespace brevant::context {

// The events the native half sends to pages. Pages listen to them but never send them: a page's
// "plugin:event|emit" or "plugin:event|emit_to" of one of them is refused like a command it is not granted.
inline constexpr std::string_view quit_requested_event = "quit-requested";
inline constexpr std::string_view open_settings_event = "open-settings";
inline constexpr std::string_view schedule_alarm_event = "schedule-alarm";
inline constexpr std::array native_events = {quit_requested_event, open_settings_event, schedule_alarm_event,
                                             platform::window_resized_event};

// The commands a window may call: looked up by the command's name as the bridge carries it ("exit_app",
// "plugin:window|set_size"), then by the calling window's label.
class PermissionTable {
 public:
  // Resolves manifests ({"name", "permissions": {id: {"allow": [...], "deny": [...]}}, "default": [ids]})
  // and window groups ([{"identifier", "windows": [label patterns], "permissions": [ids]}]).
  static std::expected<PermissionTable, std::string> resolve(const std::vector<nlohmann::json>& manifests,
                                                             const nlohmann::json& window_groups);

  // Success when the window's group is granted the command; else "Command {} not allowed by ACL".
  Status check(std::string_view window_label, std::string_view command) const;

  // The access check of one page call: the grant as above, and, for the event plugin's emit commands,
  // an event (the argument "event") that is none of the native events.
  Status check_call(std::string_view window_label, std::string_view command, const nlohmann::json& args) const;

  // The command names any window is granted, in byte order.
  std::vector<std::string> granted_commands() const;

 private:
  // Each entry is the label patterns of one window group granted the command by one permission.
  using Entries = std::vector<std::vector<std::string>>;
  std::map<std::string, Entries, std::less<>> allowed_;
  std::map<std::string, Entries, std::less<>> denied_;
};

// The application's table, resolved from the built-in manifests on first use.
const PermissionTable& application_permissions();

// The shell's access check of one page call over the application's table.
Status check_permission(std::string_view window_label, std::string_view command, const nlohmann::json& args);

}  // namespace brevant::context
