#pragma once
// The desktop's preferred languages, as the web views announce them to pages.

#include <string>
#include <string_view>
#include <vector>

namespace brevant::platform {

struct LocaleEnvironment {
  std::string_view language;  // LANGUAGE: a colon-separated list, most wanted first
  std::string_view lc_all;
  std::string_view lc_messages;
  std::string_view lang;
};

// The environment of this process.
LocaleEnvironment locale_environment();

// Language tags, most wanted first: the entries of LANGUAGE, then the first set of LC_ALL, LC_MESSAGES and
// LANG. Codeset and modifier are dropped and "_" becomes "-" ("de_AT.UTF-8@euro" gives "de-AT"); "C" and
// "POSIX" name no language; repeats are left out.
std::vector<std::string> preferred_languages(const LocaleEnvironment& environment);

}  // namespace brevant::platform
