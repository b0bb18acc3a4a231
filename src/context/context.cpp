/*
 * Fills one shell context from the built-in configuration and the window icon, plus two callbacks
 * that resolve asset paths and check each page call against the permission table.
 */
#include "context/context.hpp"

#include "context/asset_lookup.hpp"
#include "context/built_in_config.hpp"
#include "context/permissions.hpp"
#include "context/window_icon.hpp"

namespace brevant::context {

platform::ShellContext build_context(const AssetTable& table) {
  const BuiltInConfig& config = built_in_config();
  platform::ShellContext context;
  context.product_name = config.product_name;
  context.identifier = config.identifier;
  context.content_security_policy = config.content_security_policy;
  context.windows = config.windows;
  context.open_pattern = config.open_pattern;
  context.package = config.package;
  context.default_window_icon = default_window_icon();
  // The table is captured by reference and must outlive the context; the policy is copied into the
  // callback.
  context.assets = [&table, policy = config.content_security_policy](std::string_view path) {
    return resolve_asset(table, path, policy);
  };
  // The permission table is resolved while this lambda is being made, so faulty permission data
  // throws here, not on a page's first call.
  context.authority = [&permissions = application_permissions()](std::string_view label, std::string_view command,
                                                                  const nlohmann::json& args) {
    return permissions.check_call(label, command, args);
  };
  return context;
}

platform::ShellContext context_creation_thread(const AssetTable& table) { return build_context(table); }

}  // namespace brevant::context
