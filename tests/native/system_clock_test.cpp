// The clock format from the locale environment and the installed locale data.

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "system_clock/clock_format.hpp"
#include "test_support.hpp"

namespace brevant::system_clock {
namespace {

struct LocaleEnvironment {
  const char* lc_all;  // nullptr: unset
  const char* lc_time;
  const char* lang;
  std::optional<ClockFormat> expected;
};

std::optional<std::string> value_of(const char* value) {
  return value ? std::optional<std::string>(value) : std::nullopt;
}

std::string describe(const LocaleEnvironment& row) {
  auto show = [](const char* value) {
    return value ? "\"" + std::string(value) + "\"" : std::string("unset");
  };
  return "LC_ALL=" + show(row.lc_all) + " LC_TIME=" + show(row.lc_time) + " LANG=" + show(row.lang);
}

TEST(ReadClockFormat, FollowsTheLocaleEnvironment) {
  const std::vector<LocaleEnvironment> table = {
      {nullptr, nullptr, "en_US.UTF-8", ClockFormat{"en-US", true}},
      {nullptr, nullptr, "de_DE.UTF-8@euro", ClockFormat{"de-DE", false}},
      {nullptr, nullptr, "de_DE@euro", ClockFormat{"de-DE", false}},
      {nullptr, nullptr, "pt_BR", ClockFormat{"pt-BR", false}},
      {nullptr, nullptr, "en_GB.UTF-8", ClockFormat{"en-GB", false}},
      {nullptr, nullptr, "hi_IN", ClockFormat{"hi-IN", true}},
      {nullptr, nullptr, "ko_KR.UTF-8", ClockFormat{"ko-KR", false}},
      {nullptr, nullptr, "sr_RS@latin", ClockFormat{"sr-RS", false}},
      {nullptr, nullptr, "C", std::nullopt},
      {nullptr, nullptr, "C.UTF-8", std::nullopt},
      {nullptr, nullptr, "POSIX", std::nullopt},
      {nullptr, nullptr, nullptr, std::nullopt},
      {"", "", "", std::nullopt},
      {nullptr, nullptr, "xx_YY.UTF-8", std::nullopt},  // well-formed, not installed
      // LC_ALL before LC_TIME before LANG; an empty one counts as unset.
      {"de_DE.UTF-8", "en_US.UTF-8", "pt_BR", ClockFormat{"de-DE", false}},
      {nullptr, "en_US.UTF-8", "de_DE.UTF-8", ClockFormat{"en-US", true}},
      {"", "", "en_US.UTF-8", ClockFormat{"en-US", true}},
      {"C", nullptr, "en_US.UTF-8", std::nullopt},
  };
  for (const LocaleEnvironment& row : table) {
    SCOPED_TRACE(describe(row));
    test::ScopedEnv lc_all("LC_ALL", value_of(row.lc_all));
    test::ScopedEnv lc_time("LC_TIME", value_of(row.lc_time));
    test::ScopedEnv lang("LANG", value_of(row.lang));
    EXPECT_EQ(read_clock_format(), row.expected);
  }
}

TEST(SystemClockFormat, AnswersTheRecordWithLocaleFirstOrNull) {
  {
    test::ScopedEnv lc_all("LC_ALL", "en_US.UTF-8");
    EXPECT_EQ(system_clock_format()->dump(), R"({"locale":"en-US","hour12":true})");
  }
  test::ScopedEnv lc_all("LC_ALL", "POSIX");
  EXPECT_EQ(system_clock_format(), nlohmann::json(nullptr));
}

TEST(LocaleTag, KeepsOnlyWellFormedTags) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> table = {
      {"en_US", "en-US"},
      {"en_US.ISO-8859-1", "en-US"},
      {"ca_ES.UTF-8@valencia", "ca-ES"},
      {"ast_ES", "ast-ES"},
      {"es_419", "es-419"},
      {"zh_Hant_TW", "zh-Hant-TW"},
      {"eo", "eo"},
      {"@euro", std::nullopt},
      {"", std::nullopt},
      {"C", std::nullopt},
      {"POSIX", std::nullopt},
      {"e", std::nullopt},
      {"en_", std::nullopt},
      {"en__US", std::nullopt},
      {"en_US_", std::nullopt},
      {"en_US_overlongvariant", std::nullopt},
      {"/usr/share/locale/en", std::nullopt},
      {"en_U1", std::nullopt},
  };
  for (const auto& [name, tag] : table) {
    EXPECT_EQ(locale_tag(name), tag) << '"' << name << '"';
  }
}

TEST(Uses12HourClock, ReadsTheStrftimeConversions) {
  const std::vector<std::pair<const char*, bool>> table = {
      {"%r", true},        {"%I:%M:%S %p", true},
      {"%l:%M %P", true},  {"%OI:%M", true},
      {"%-I:%M", true},    {"%_2l:%M", true},
      {"%H:%M:%S", false}, {"%T", false},
      {"%k:%M:%S", false}, {"%H時%M分%S秒", false},
      {"%%I %H", false},  // %% is a literal percent sign, the I after it plain text
      {"I p r", false},    {"", false},
      {"%", false},
  };
  for (const auto& [format, twelve] : table) {
    EXPECT_EQ(uses_12_hour_clock(format), twelve) << '"' << format << '"';
  }
}

}  // namespace
}  // namespace brevant::system_clock
