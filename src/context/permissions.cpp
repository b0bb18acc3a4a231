/*
 * Turns the JSON manifests and window groups into two maps, allowed and denied, from a command's
 * full name to the label patterns of the groups it applies to. Resolving happens once: each grant
 * is expanded into permissions, and their commands are filed under the key that the bridge uses.
 * Later checks only read the maps, so a call costs a lookup and some pattern matches. Faults in
 * the data travel as error values until application_permissions() turns them into an exception.
 */
#include "context/permissions.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <stdexcept>

#include "context/permissions_data.hpp"

namespace brevant::context {

namespace {

using nlohmann::json;

// The manifest of the application's own commands; a grant without a manifest prefix names one of its
// permissions, and its commands are called by their bare names.
constexpr std::string_view app_manifest = "__app-acl__";
// A manifest's default permission set is granted as "<manifest>:default".
constexpr std::string_view default_set = "default";
// Default sets name other sets; deeper nesting than this means the sets name each other in a circle.
constexpr int max_set_depth = 8;

// Builds the name under which a call arrives, since lookups compare whole names. "core:window"
// with "set_size" becomes "plugin:window|set_size"; a manifest without the "core:" prefix keeps
// its full name, and the application's own commands stay bare.
std::string command_key(std::string_view manifest, const std::string& command) {
  if (manifest == app_manifest) return command;
  std::string_view plugin = manifest.starts_with("core:") ? manifest.substr(5) : manifest;
  return "plugin:" + std::string(plugin) + "|" + command;
}

struct Permission {
  std::string_view manifest;
  const json* body;  // {"allow": [...], "deny": [...]}
};

class Resolver {
 public:
  // The index keeps pointers into the caller's vector, which must stay alive and unchanged while
  // the resolver is used. If two manifests share a name, emplace keeps the first.
  explicit Resolver(const std::vector<json>& manifests) {
    for (const auto& manifest : manifests) by_name_.emplace(manifest.at("name").get<std::string>(), &manifest);
  }

  // The permissions an identifier stands for, seen from the manifest `home` (where unprefixed ids live).
  std::expected<void, std::string> expand(std::string_view id, std::string_view home, std::vector<Permission>& out,
                                          int depth = 0) const {
    // The outermost call has depth 0, so depth 8 still resolves and depth 9 ends the recursion
    // with an error.
    if (depth > max_set_depth) return std::unexpected("permission sets nest too deep at " + std::string(id));
    std::string_view manifest_name = home;
    std::string_view local = id;
    // Splitting at the last colon keeps manifest names that contain one whole:
    // "core:window:default" gives "core:window" and "default".
    if (auto colon = id.rfind(':'); colon != std::string_view::npos) {
      manifest_name = id.substr(0, colon);
      local = id.substr(colon + 1);
    }
    auto manifest = by_name_.find(manifest_name);
    if (manifest == by_name_.end()) return std::unexpected("unknown permission manifest " + std::string(manifest_name));
    const json& doc = *manifest->second;
    // Members are expanded with this manifest as their home, so an unprefixed member means a
    // permission here and not one of the application's. Without a "default" list, the name is
    // looked up like an ordinary permission.
    if (local == default_set && doc.contains("default")) {
      for (const auto& member : doc.at("default")) {
        if (auto expanded = expand(member.get<std::string>(), manifest_name, out, depth + 1); !expanded) return expanded;
      }
      return {};
    }
    const json& permissions = doc.at("permissions");
    auto permission = permissions.find(local);
    if (permission == permissions.end()) return std::unexpected("unknown permission " + std::string(id));
    // Both parts are borrowed, the name from the index and the body from the manifest, so the
    // results must not outlive the resolver or the manifests.
    out.push_back({manifest->first, &*permission});
    return {};
  }

 private:
  std::map<std::string, const json*, std::less<>> by_name_;
};

std::unexpected<std::string> refusal(std::string_view command) {
  return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
}

// Whether a page's call would send one of the events that only the native half sends.
bool sends_native_event(std::string_view command, const json& args) {
  if (command != "plugin:event|emit" && command != "plugin:event|emit_to") return false;
  if (!args.is_object()) return false;
  auto event = args.find("event");
  if (event == args.end() || !event->is_string()) return false;
  return std::ranges::find(native_events, event->get_ref<const std::string&>()) != native_events.end();
}

bool label_matches(const std::vector<std::string>& patterns, std::string_view label) {
  // fnmatch needs a terminated string, which a string_view does not promise. With flags 0, "*"
  // also matches slashes and leading full stops.
  const std::string subject(label);
  return std::ranges::any_of(patterns, [&](const std::string& pattern) {
    return fnmatch(pattern.c_str(), subject.c_str(), 0) == 0;
  });
}

template <class Entries>
bool any_entry_matches(const Entries& table, std::string_view command, std::string_view label) {
  auto found = table.find(command);
  if (found == table.end()) return false;
  return std::ranges::any_of(found->second, [&](const auto& patterns) { return label_matches(patterns, label); });
}

}  // namespace

std::expected<PermissionTable, std::string> PermissionTable::resolve(const std::vector<json>& manifests,
                                                                     const json& window_groups) {
  // The at() and get() calls throw on missing members or wrong types; the handler below turns that
  // into an error value, so no partly filled table is returned.
  try {
    Resolver resolver(manifests);
    PermissionTable table;
    for (const auto& group : window_groups) {
      const auto patterns = group.at("windows").get<std::vector<std::string>>();
      for (const auto& grant : group.at("permissions")) {
        std::vector<Permission> permissions;
        if (auto expanded = resolver.expand(grant.get<std::string>(), app_manifest, permissions); !expanded) {
          return std::unexpected(expanded.error());
        }
        for (const auto& permission : permissions) {
          // A missing "allow" or "deny" counts as an empty list. Each entry keeps the patterns of
          // the whole group, so several groups can add to one command.
          for (const auto& command : permission.body->value("allow", json::array())) {
            table.allowed_[command_key(permission.manifest, command.get<std::string>())].push_back(patterns);
          }
          for (const auto& command : permission.body->value("deny", json::array())) {
            table.denied_[command_key(permission.manifest, command.get<std::string>())].push_back(patterns);
          }
        }
      }
    }
    return table;
  } catch (const json::exception& error) {
    return std::unexpected(std::string("malformed permission data: ") + error.what());
  }
}

Status PermissionTable::check(std::string_view window_label, std::string_view command) const {
  // A denial wins over a grant, even when the two come from different groups whose patterns both
  // match the label. A command absent from both maps is refused.
  if (any_entry_matches(allowed_, command, window_label) && !any_entry_matches(denied_, command, window_label)) {
    return {};
  }
  return refusal(command);
}

Status PermissionTable::check_call(std::string_view window_label, std::string_view command,
                                   const json& args) const {
  if (auto granted = check(window_label, command); !granted) return granted;
  if (sends_native_event(command, args)) return refusal(command);
  return {};
}

std::vector<std::string> PermissionTable::granted_commands() const {
  std::vector<std::string> names;
  for (const auto& [name, entries] : allowed_) names.push_back(name);
  return names;
}

const PermissionTable& application_permissions() {
  // Initialisation of a local static runs once even with several threads. If it throws, the table
  // stays unset and the next call tries again.
  static const PermissionTable table = [] {
    std::vector<json> manifests;
    for (auto document : permission_manifest_documents()) manifests.push_back(json::parse(document));
    auto resolved = PermissionTable::resolve(manifests, json::parse(window_group_document()));
    if (!resolved) throw std::runtime_error("permission model: " + resolved.error());
    return *std::move(resolved);
  }();
  return table;
}

Status check_permission(std::string_view window_label, std::string_view command, const json& args) {
  return application_permissions().check_call(window_label, command, args);
}

}  // namespace brevant::context
