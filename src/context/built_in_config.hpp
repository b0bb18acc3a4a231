#pragma once
// The built-in configuration (config/app.json, compiled in) and the values derived from it.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell_context.hpp"

namespace brevant::context {

struct ServiceDomains {
  std::string product;
  std::string maker;
  std::string cloud;
};

struct BuiltInConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  ServiceDomains domains;
  platform::PackageInfo package;
  std::vector<platform::WindowConfig> windows;
  std::string content_security_policy;
  std::string open_pattern;
};

// The text of config/app.json as compiled into the program.
std::string_view built_in_config_text();

// Reads a configuration document; throws std::runtime_error naming the field that is wrong.
BuiltInConfig parse_config(const nlohmann::json& document);

// The configuration compiled into the program (parsed once).
const BuiltInConfig& built_in_config();

// "name source source; name source" with "{product}", "{maker}" and "{cloud}" replaced by the domains.
std::string render_content_security_policy(const nlohmann::json& directives, const ServiceDomains& domains);

// The unanchored whole-address pattern of what the shell may open in the user's browser.
std::string open_pattern_for(const ServiceDomains& domains);

// "major.minor.patch" with no pre-release or build part; throws on anything else.
void check_version(std::string_view version);

}  // namespace brevant::context
