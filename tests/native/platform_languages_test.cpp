#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/languages.hpp"

namespace brevant::platform {
namespace {

using ::testing::ElementsAreArray;

TEST(PreferredLanguages, FollowTheLocaleEnvironment) {
  struct Case {
    LocaleEnvironment environment;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"", "", "", "de_AT.UTF-8"}, {"de-AT"}},
      {{"", "fr_CA.UTF-8@euro", "", "de_DE.UTF-8"}, {"fr-CA"}},
      {{"", "", "pt_BR", "de_DE.UTF-8"}, {"pt-BR"}},
      {{"uk:ru_RU:en", "", "", "en_US.UTF-8"}, {"uk", "ru-RU", "en", "en-US"}},
      {{"es::es", "", "", "es.UTF-8"}, {"es"}},
      {{"", "C.UTF-8", "", "de_DE"}, {}},
      {{"", "", "", "POSIX"}, {}},
      {{"", "", "", ""}, {}},
  };
  for (const auto& [environment, expected] : cases) {
    EXPECT_THAT(preferred_languages(environment), ElementsAreArray(expected))
        << environment.language << "|" << environment.lc_all << "|" << environment.lang;
  }
}

}  // namespace
}  // namespace brevant::platform
