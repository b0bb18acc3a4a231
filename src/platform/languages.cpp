#include "platform/languages.hpp"

#include <algorithm>
#include <cstdlib>

namespace brevant::platform {
namespace {

std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

std::string language_tag(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale == "C" || locale == "POSIX") return {};
  std::string tag(locale);
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

void add(std::vector<std::string>& tags, std::string_view locale) {
  std::string tag = language_tag(locale);
  if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
}

}  // namespace

LocaleEnvironment locale_environment() {
  return {env("LANGUAGE"), env("LC_ALL"), env("LC_MESSAGES"), env("LANG")};
}

std::vector<std::string> preferred_languages(const LocaleEnvironment& environment) {
  std::vector<std::string> tags;
  for (std::string_view rest = environment.language; !rest.empty();) {
    std::size_t colon = rest.find(':');
    add(tags, rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  for (std::string_view locale : {environment.lc_all, environment.lc_messages, environment.lang}) {
    if (!locale.empty()) {
      add(tags, locale);
      break;
    }
  }
  return tags;
}

}  // namespace brevant::platform
