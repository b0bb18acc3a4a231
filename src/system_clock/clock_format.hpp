#pragma once
// The user's clock format from the C library's locale: the language tag for date formatting and whether
// the locale's time format runs on 12 hours.

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace brevant::system_clock {

struct ClockFormat {
  std::string locale;  // a language tag with hyphens, such as en-US
  bool hour12 = false;

  bool operator==(const ClockFormat&) const = default;
};

// The locale of LC_ALL, else LC_TIME, else LANG (the first one set and not empty), with its time format
// read from the installed locale data; nothing when there is no such locale, it is C or POSIX, or it is
// not installed.
std::optional<ClockFormat> read_clock_format();

// The command's answer: {"locale":…,"hour12":…} (in that order) or null. Never fails.
CommandReply system_clock_format();

// "de_DE.UTF-8@euro" → "de-DE": codeset and modifier dropped, "_" written as "-". Nothing for C, POSIX,
// an empty name, or a name that is no well-formed language tag then.
std::optional<std::string> locale_tag(std::string_view locale_name);

// Whether a strftime time format shows a 12-hour clock: it uses %I, %l, %p, %P or %r.
bool uses_12_hour_clock(std::string_view time_format);

}  // namespace brevant::system_clock
