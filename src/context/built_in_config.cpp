/*
 * Turns the configuration document into a BuiltInConfig and derives the content-security policy
 * and the open pattern from it. parse_config reads required fields through field and text, which
 * throw with the key's name, and optional window fields through value_or. The domains must be read
 * before the two derived strings, which are built from them. built_in_config runs this once on the
 * compiled-in text and shares the result.
 */
#include "context/built_in_config.hpp"

#include <charconv>
#include <stdexcept>

namespace brevant::context {

namespace {

// The result refers into `object`, so it is valid only while the document lives.
const nlohmann::json& field(const nlohmann::json& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) {
    throw std::runtime_error(std::string("built-in configuration: missing \"") + key + "\"");
  }
  return object.at(key);
}

std::string text(const nlohmann::json& object, const char* key) {
  const auto& value = field(object, key);
  if (!value.is_string()) throw std::runtime_error(std::string("built-in configuration: \"") + key + "\" is not a text");
  return value.get<std::string>();
}

// An absent key gives the fallback; a key that is present with an unsuitable type makes get throw
// instead.
template <class T>
T value_or(const nlohmann::json& object, const char* key, T fallback) {
  return object.contains(key) ? object.at(key).get<T>() : fallback;
}

platform::WindowConfig parse_window(const nlohmann::json& window) {
  platform::WindowConfig config;
  config.label = text(window, "label");
  config.url = text(window, "url");
  config.title = text(window, "title");
  // Passing the member's current value as the fallback keeps WindowConfig's own default when the
  // key is absent.
  config.width = value_or(window, "width", config.width);
  config.height = value_or(window, "height", config.height);
  if (window.contains("minWidth")) config.min_width = window.at("minWidth").get<int>();
  if (window.contains("minHeight")) config.min_height = window.at("minHeight").get<int>();
  config.centered = value_or(window, "center", config.centered);
  config.transparent = value_or(window, "transparent", config.transparent);
  config.maximized = value_or(window, "maximized", config.maximized);
  config.decorations = value_or(window, "decorations", config.decorations);
  return config;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains `from` is not
  // replaced again and the loop ends. `from` must not be empty, since an empty text matches at
  // every position.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string escape_for_pattern(std::string_view domain) {
  std::string escaped;
  for (char c : domain) {
    // An unescaped dot would match any character: "p.example" becomes "p\.example". Other
    // characters pass unchanged, so the input has to be a plain domain name.
    if (c == '.') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::string render_content_security_policy(const nlohmann::json& directives, const ServiceDomains& domains) {
  std::string policy;
  for (const auto& directive : directives) {
    if (!policy.empty()) policy += "; ";
    bool first = true;
    for (const auto& source : directive) {
      if (!first) policy += ' ';
      first = false;
      policy += replace_all(replace_all(replace_all(source.get<std::string>(), "{product}", domains.product),
                                        "{maker}", domains.maker),
                            "{cloud}", domains.cloud);
    }
  }
  return policy;
}

std::string open_pattern_for(const ServiceDomains& domains) {
  return "https://([a-z0-9-]+\\.)+(" + escape_for_pattern(domains.product) + "|" +
         escape_for_pattern(domains.maker) + ")(/[^\\n]*)?";
}

void check_version(std::string_view version) {
  std::string_view rest = version;
  for (int part = 0; part < 3; ++part) {
    unsigned number = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    // from_chars takes no sign or leading space for an unsigned number, and a number too large for
    // it sets an error; both end in the throw below.
    if (error != std::errc() || end == rest.data()) break;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    if (part == 2 && rest.empty()) return;
    if (rest.empty() || rest.front() != '.') break;
    rest.remove_prefix(1);
  }
  throw std::runtime_error("built-in configuration: version \"" + std::string(version) +
                           "\" is not a plain major.minor.patch version");
}

BuiltInConfig parse_config(const nlohmann::json& document) {
  BuiltInConfig config;
  config.product_name = text(document, "productName");
  config.version = text(document, "version");
  check_version(config.version);
  config.identifier = text(document, "identifier");
  const auto& domains = field(document, "domains");
  config.domains = {text(domains, "product"), text(domains, "maker"), text(domains, "cloud")};
  const auto& package = field(document, "package");
  // The values are positional, so their order must follow the fields of PackageInfo.
  config.package = {config.product_name, config.version, text(package, "authors"), text(package, "description"),
                    text(package, "programName")};
  for (const auto& window : field(document, "windows")) config.windows.push_back(parse_window(window));
  config.content_security_policy =
      render_content_security_policy(field(document, "contentSecurityPolicy"), config.domains);
  config.open_pattern = open_pattern_for(config.domains);
  return config;
}

const BuiltInConfig& built_in_config() {
  // A local static is initialized on the first call, and concurrent callers wait for it. If
  // parsing throws, nothing is stored and the next call tries again.
  static const BuiltInConfig config = parse_config(nlohmann::json::parse(built_in_config_text()));
  return config;
}

}  // namespace brevant::context
