/*
 * Checks the built-in configuration against literal values, then the parts derived from it: the
 * content security policy, the pattern for addresses that may be opened, the window icon and the
 * finished context. The service domains are read from the configuration, and the expected texts
 * are put together from them, so a changed domain moves both sides of those comparisons. The other
 * literals have to be changed together with the configuration.
 */
#include <gtest/gtest.h>

#include "context/built_in_config.hpp"
#include "context/context.hpp"
#include "context/window_icon.hpp"
#include "platform/open_scope.hpp"

namespace {

using brevant::context::built_in_config;

TEST(BuiltInConfig, NamesTheApplicationAndItsControlWindow) {
  const auto& config = built_in_config();
  EXPECT_EQ(config.product_name, "Brevant Overlay");
  EXPECT_EQ(config.version, "0.1.0");
  EXPECT_EQ(config.package.authors, "Linquora");
  EXPECT_EQ(config.package.description, "Live translation overlay");
  EXPECT_EQ(config.package.program_name, "velorin");

  // The identifier is the maker's service domain, reversed, with the application's own label.
  std::string reversed;
  // Takes labels off the end one at a time and puts a dot after each: "shop.example" gives
  // "example." and then "example.shop.". The final dot makes the prefix end at a label boundary,
  // so "example.shopping" would not match. Without a dot left, the whole rest is the last label
  // and the loop ends.
  for (std::string_view rest = config.domains.maker; !rest.empty();) {
    const auto dot = rest.rfind('.');
    reversed += std::string(dot == std::string_view::npos ? rest : rest.substr(dot + 1)) + ".";
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(0, dot);
  }
  EXPECT_TRUE(config.identifier.starts_with(reversed)) << config.identifier;

  // Fatal on a mismatch, because the next line indexes the first window.
  ASSERT_EQ(config.windows.size(), 1u);
  const auto& control = config.windows[0];
  EXPECT_EQ(control.label, "control");
  EXPECT_EQ(control.url, "index.html");
  EXPECT_EQ(control.title, "Brevant Overlay");
  EXPECT_EQ(std::tie(control.width, control.height), std::make_tuple(1280, 800));
  EXPECT_EQ(control.min_width, 1120);
  EXPECT_EQ(control.min_height, 700);
  EXPECT_TRUE(control.centered && control.transparent && control.maximized);
  EXPECT_FALSE(control.decorations);
}

TEST(BuiltInConfig, ContentSecurityPolicyListsTheDirectivesInOrder) {
  const auto& config = built_in_config();
  const std::string product = config.domains.product, maker = config.domains.maker, cloud = config.domains.cloud;
  // The comparison is on the whole text, so the order of directives and of the sources within them
  // counts, as do the spaces and semicolons.
  EXPECT_EQ(config.content_security_policy,
            "default-src 'self'; script-src 'self'; style-src 'self'; media-src 'self' https://*." + cloud +
                " blob:; img-src 'self' data: https://*." + cloud + "; font-src 'self' data:; connect-src 'self' https://*." +
                product + " wss://*." + product + " https://*." + maker + " wss://*." + maker + " https://*." + cloud +
                " ws://localhost:* wss://localhost:* http://localhost:* https://localhost:*");
}

TEST(BuiltInConfig, OpenPatternMatchesOnlyServiceAddresses) {
  const auto& config = built_in_config();
  const auto scope = brevant::platform::OpenScope::compile(config.open_pattern);
  // A pattern that does not compile ends the test here with the compiler's message; the scope is
  // dereferenced below.
  ASSERT_TRUE(scope.has_value()) << scope.error();
  const std::string maker = config.domains.maker, product = config.domains.product;
  const std::pair<std::string, bool> cases[] = {
      {"https://app." + maker + "/session-report/3f2a", true},
      {"https://app." + product, true},
      {"https://a-b.c1." + maker + "/x?y#z", true},
      {"https://" + maker, false},                      // no subdomain label
      {"http://app." + maker, false},                   // not HTTPS
      {"https://App." + maker, false},                  // upper case in a label
      {"https://app." + maker + ":8443/", false},       // a port
      {"https://app." + maker + "?q=1", false},         // query straight after the domain
      {"https://app." + maker + "#top", false},         // fragment straight after the domain
      {"https://app." + maker + ".evil.test/", false},  // the service domain must end the host
      {"xhttps://app." + maker, false},                 // text before the scheme
      {"https://app." + maker + "/a\nb", false},        // a line feed in the path
  };
  for (const auto& [address, allowed] : cases) {
    EXPECT_EQ(scope->allows(address), allowed) << address;
  }
}

TEST(BuiltInConfig, RejectsFaultyData) {
  // Two parts are too few and a suffix after the third is refused, while parts of several digits
  // pass.
  EXPECT_THROW(brevant::context::check_version("0.1"), std::runtime_error);
  EXPECT_THROW(brevant::context::check_version("0.1.0-beta"), std::runtime_error);
  EXPECT_NO_THROW(brevant::context::check_version("10.20.30"));
  // An empty object lacks the required fields and must throw instead of giving a configuration of
  // defaults.
  EXPECT_THROW(brevant::context::parse_config(nlohmann::json::object()), std::runtime_error);
}

TEST(DefaultWindowIcon, NavySquareWithSoftCornersAndGoldCentre) {
  const auto icon = brevant::context::default_window_icon();
  // 32 rows of 32 pixels at four bytes each.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Rows are stored one after another, so row 16, column 16 starts at byte (16 * 32 + 16) * 4 =
  // 2112. The fourth byte of a pixel is its alpha.
  auto pixel = [&](int row, int column) { return &icon.rgba[(row * 32 + column) * 4]; };
  // The four corner pixels are almost transparent, with alpha 4 of 255, while the edge pixels
  // eight places along are already opaque.
  for (auto [row, column] : {std::pair{0, 0}, {0, 31}, {31, 0}, {31, 31}}) EXPECT_EQ(pixel(row, column)[3], 4);
  for (auto [row, column] : {std::pair{0, 8}, {31, 8}, {8, 0}, {8, 31}}) {
    const auto* p = pixel(row, column);
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{15, 23, 42, 255}));
  }
  const auto* centre = pixel(16, 16);
  EXPECT_EQ(std::vector<int>(centre, centre + 4), (std::vector<int>{255, 209, 7, 255}));
}

TEST(ContextCreation, CarriesConfigurationIconAndAssets) {
  // Static storage keeps the table alive for as long as a resolver might refer to it.
  static const brevant::context::AssetTable empty{};
  const auto context = brevant::context::context_creation_thread(empty);
  EXPECT_EQ(context.product_name, "Brevant Overlay");
  EXPECT_EQ(context.windows.size(), 1u);
  EXPECT_EQ(context.default_window_icon.width, 32);
  // With no files in the table even the page fallback has nothing to serve, so the resolver
  // answers with no value.
  EXPECT_FALSE(context.assets("index.html").has_value());
}

}  // namespace
