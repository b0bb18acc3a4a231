#pragma once
// Which window may call which command: the permission manifests, the window groups granted their
// permissions, and the command table resolved from both.

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace brevant::context {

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

// The shell's access check over the application's table.
Status check_permission(std::string_view window_label, std::string_view command);

}  // namespace brevant::context
