/*
 * Turns the POSIX locale environment into a language tag and a 12-hour flag. read_clock_format
 * takes one locale name and uses it twice: locale_tag cuts and checks it, and time_format looks
 * the uncut name up in the installed locale data, whose format uses_12_hour_clock then scans. If
 * either half yields nothing, the whole result is nothing, which system_clock_format answers as
 * JSON null. The process's own locale is neither used nor changed.
 */
#include "system_clock/clock_format.hpp"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace brevant::system_clock {
namespace {

// Plain ranges instead of <cctype>, whose answers depend on the locale and which is undefined for
// negative char values.
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }

template <typename Predicate>
bool all_of(std::string_view text, Predicate predicate) {
  return std::all_of(text.begin(), text.end(), predicate);
}

// Empty pieces are kept: "de--DE" gives "de", "" and "DE", so the size checks in is_language_tag
// reject it.
std::vector<std::string_view> split_subtags(std::string_view tag) {
  std::vector<std::string_view> subtags;
  for (std::size_t start = 0;;) {
    const std::size_t end = tag.find('-', start);
    // At the last piece end is npos, and substr clamps the huge count to the rest of the tag.
    subtags.push_back(tag.substr(start, end - start));
    if (end == std::string_view::npos) return subtags;
    start = end + 1;
  }
}

// language ["-" script] ["-" region] *("-" variant), as locale names come; what the web view's date
// formatting accepts as a locale.
bool is_language_tag(std::string_view tag) {
  const auto subtags = split_subtags(tag);
  auto next = subtags.begin();
  // Steps forward only on a match, so an absent optional part leaves its subtag for the next test.
  const auto has = [&](auto predicate) {
    if (next == subtags.end() || !predicate(*next)) return false;
    ++next;
    return true;
  };
  const bool language = has([](std::string_view s) {
    return ((s.size() >= 2 && s.size() <= 3) || (s.size() >= 5 && s.size() <= 8)) &&
           all_of(s, is_ascii_alpha);
  });
  if (!language) return false;
  has([](std::string_view s) { return s.size() == 4 && all_of(s, is_ascii_alpha); });
  has([](std::string_view s) {
    return (s.size() == 2 && all_of(s, is_ascii_alpha)) || (s.size() == 3 && all_of(s, is_ascii_digit));
  });
  while (has([](std::string_view s) {
    return ((s.size() >= 5 && s.size() <= 8) || (s.size() == 4 && is_ascii_digit(s[0]))) &&
           all_of(s, is_ascii_alnum);
  })) {
  }
  // Leftovers are misplaced or malformed: "en-US-Latn" stops at "Latn".
  return next == subtags.end();
}

std::optional<std::string> locale_name() {
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return std::string(value);
  }
  return std::nullopt;
}

// The time format of the first installed locale among the name itself, the name without its modifier,
// and the name without codeset and modifier ("de_DE.UTF-8@euro", "de_DE.UTF-8", "de_DE").
std::optional<std::string> time_format(const std::string& name) {
  // Without a "." or "@" the find gives npos and substr keeps the whole name; the repeated
  // candidate is harmless.
  for (const std::string& candidate :
       {name, name.substr(0, name.find('@')), name.substr(0, name.find_first_of(".@"))}) {
    locale_t locale = newlocale(LC_TIME_MASK, candidate.c_str(), static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) continue;
    // Copied before freelocale, because the returned text belongs to the locale object.
    std::string format = nl_langinfo_l(T_FMT, locale);
    freelocale(locale);
    return format;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> locale_tag(std::string_view locale_name) {
  std::string tag(locale_name.substr(0, locale_name.find_first_of(".@")));
  std::replace(tag.begin(), tag.end(), '_', '-');
  // "POSIX" has to be named here, as its five letters would pass for a language.
  if (tag.empty() || tag == "C" || tag == "POSIX" || !is_language_tag(tag)) return std::nullopt;
  return tag;
}

// Walks conversion by conversion: in "%-I:%M" the "-" is skipped and "I" matches, while in "%%I"
// the second "%" is consumed as the conversion and "I" is plain text.
bool uses_12_hour_clock(std::string_view time_format) {
  for (std::size_t at = 0; at < time_format.size(); ++at) {
    if (time_format[at] != '%') continue;
    ++at;
    // Flags and field width, then the E or O modifier, then the conversion itself.
    while (at < time_format.size() &&
           (std::string_view("_-0^#").find(time_format[at]) != std::string_view::npos ||
            is_ascii_digit(time_format[at]))) {
      ++at;
    }
    if (at < time_format.size() && (time_format[at] == 'E' || time_format[at] == 'O')) ++at;
    if (at < time_format.size() &&
        std::string_view("IlpPr").find(time_format[at]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

std::optional<ClockFormat> read_clock_format() {
  const auto name = locale_name();
  if (!name) return std::nullopt;
  auto tag = locale_tag(*name);
  if (!tag) return std::nullopt;
  const auto format = time_format(*name);
  if (!format || format->empty()) return std::nullopt;
  return ClockFormat{.locale = std::move(*tag), .hour12 = uses_12_hour_clock(*format)};
}

CommandReply system_clock_format() {
  const auto format = read_clock_format();
  if (!format) return nlohmann::json(nullptr);
  // A plain nlohmann::json object sorts its keys and would put hour12 first.
  return nlohmann::ordered_json{{"locale", format->locale}, {"hour12", format->hour12}};
}

}  // namespace brevant::system_clock
