/*
 * Pins the exact text that reading, normalising and writing overlay frames and topic registrations
 * must give, for good and for malformed JSON. The frame and registration tests are tables run
 * through the same chain: parse, read, normalise, then compare either the result or the error
 * message. An error at reading ends the chain, so one expected value per row is enough. Other
 * tests check separately the wording used to describe JSON values, the key order of written frames
 * and the trimming of optional text.
 */
#include <gtest/gtest.h>

#include "overlay_server/feed.hpp"
#include "overlay_server/records.hpp"
#include "platform/json_reader.hpp"

namespace brevant::overlay_server {
namespace {

using nlohmann::json;

struct FrameCase {
  const char* name;
  const char* input;
  // Either the normalised frame's text or the error of reading or normalising.
  const char* expected;
};

// Folds success and both kinds of failure into one string, so a table row needs a single expected
// value. The "error: " prefix keeps a failure from being mistaken for frame text, and the frame is
// moved into normalisation because it isn't used again here.
std::string read_and_normalize(const json& value) {
  auto frame = read_frame(value);
  if (!frame) return "error: " + frame.error();
  auto normalized = normalize_frame(std::move(*frame));
  if (!normalized) return "error: " + normalized.error();
  return *frame_to_text(*normalized);
}

TEST(OverlayRecords, FramesAreReadAndNormalised) {
  // Two orders are fixed here. A wrong type wins over a missing field, so {"overlayId":-3} reports
  // the -3 although both required keys are absent. Keys are visited in the sorted order of
  // nlohmann::json, so {"type":true,"tabId":1.5} reports 1.5. Lowercasing touches ASCII letters
  // only: the two bytes of U+0130 survive between "cl" and "ar". That literal is split because a
  // hex escape would otherwise swallow the following "a".
  const FrameCase cases[] = {
      {"trimmed ids and type", R"({"tabId":" t1 ","type":" Translation ","overlayId":"  "})",
       R"({"tabId":"t1","type":"translation"})"},
      {"unicode blanks trimmed", "{\"tabId\":\"\\u3000t1\\u00a0\",\"overlayId\":\"\\u2003o1\",\"type\":\"CONFIG\"}",
       R"({"tabId":"t1","overlayId":"o1","type":"config"})"},
      {"null overlay id", R"({"tabId":"t1","overlayId":null,"type":"clear"})", R"({"tabId":"t1","type":"clear"})"},
      {"TabId is an ordinary key", R"({"TabId":"x","tabId":"t1","type":"background"})",
       R"({"tabId":"t1","type":"background","TabId":"x"})"},
      {"missing type", R"({"tabId":"t1"})", "error: missing field `type`"},
      {"missing tab id", R"({"type":"config"})", "error: missing field `tabId`"},
      {"only TabId", R"({"TabId":"t1","type":"config"})", "error: missing field `tabId`"},
      {"numeric tab id", R"({"tabId":5,"type":"config"})", "error: invalid type: integer `5`, expected a string"},
      {"type error before missing field", R"({"overlayId":-3})",
       "error: invalid type: integer `-3`, expected a string"},
      {"first offending key in order", R"({"type":true,"tabId":1.5})",
       "error: invalid type: floating point `1.5`, expected a string"},
      {"string described", R"({"tabId":"t1","type":["x"],"overlayId":"a\"b\n"})",
       "error: invalid type: sequence, expected a string"},
      {"array", R"([1,2])", "error: invalid type: sequence, expected struct ObsFrame"},
      {"text", R"("frame")", "error: invalid type: string \"frame\", expected struct ObsFrame"},
      {"null", "null", "error: invalid type: null, expected struct ObsFrame"},
      {"blank tab id", R"({"tabId":"   ","type":"config"})", "error: frame.tabId is required"},
      {"unsupported type", R"({"tabId":"t1","type":" Caption "})", "error: unsupported frame type 'caption'"},
      {"blank type", R"({"tabId":"t1","type":"  "})", "error: unsupported frame type ''"},
      {"non-ASCII capital kept", "{\"tabId\":\"t1\",\"type\":\"CL\\u0130AR\"}",
       "error: unsupported frame type 'cl\xC4\xB0" "ar'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_and_normalize(json::parse(c.input)), c.expected) << c.name;
  }
}

TEST(OverlayRecords, DescribedValuesFollowTheReader) {
  EXPECT_EQ(brevant::json_reader::describe(json::parse(R"("a\"b\\c\n\u0001")")), R"(string "a\"b\\c\n\u{1}")");
  EXPECT_EQ(brevant::json_reader::describe(json(false)), "boolean `false`");
  EXPECT_EQ(brevant::json_reader::describe(json::parse("2.0")), "floating point `2.0`");
  // This is 2^64 - 1, which doesn't fit a signed 64-bit integer, so the description must keep the
  // unsigned value.
  EXPECT_EQ(brevant::json_reader::describe(json::parse("18446744073709551615")), "integer `18446744073709551615`");
  EXPECT_EQ(brevant::json_reader::describe(json::object()), "map");
}

TEST(OverlayRecords, FrameTextKeepsKeyOrderAndValues) {
  auto frame = read_frame(json::parse(
      R"({"z":1,"type":"config","a":{"y":true,"b":[1.5,-2,3]},"tabId":"t1","overlayId":"o1","s":"\u0007\u007f\u00e9"})"));
  ASSERT_TRUE(frame);
  // The tabId, overlayId and type keys lead whatever their place in the input; the rest follow
  // sorted, here a, s, z, and nested objects are sorted too. U+0007 is written as an escape, but
  // U+007F and the two UTF-8 bytes of U+00E9 stay raw.
  EXPECT_EQ(*frame_to_text(*frame),
            "{\"tabId\":\"t1\",\"overlayId\":\"o1\",\"type\":\"config\",\"a\":{\"b\":[1.5,-2,3],\"y\":true},"
            "\"s\":\"\\u0007\x7f\xC3\xA9\",\"z\":1}");

  auto example = read_frame(json::parse(
      R"({"tabId":"t1","overlayId":"o1","type":"config","sessionId":"s1","locked":true,"geometry":{"width":1280,"height":360}})"));
  EXPECT_EQ(*frame_to_text(*example),
            R"({"tabId":"t1","overlayId":"o1","type":"config","geometry":{"height":360,"width":1280},"locked":true,"sessionId":"s1"})");
}

struct RegistrationCase {
  const char* name;
  const char* input;
  // Decides which way a row is checked: with a value the normalised registration must equal it,
  // and with nullopt the error text is compared instead, so such rows must set error.
  std::optional<TopicRegistration> expected;
  const char* error;
};

TEST(OverlayRecords, RegistrationsAreReadAndNormalised) {
  // An array is read by position and needs exactly seven elements, with null for an absent
  // optional one. Types are checked before length: ["t1",4] reports the 4, whereas ["t1"] reports
  // length 1.
  const RegistrationCase cases[] = {
      {"object trimmed, blanks absent, extra ignored",
       R"({"tabId":" t1 ","overlayId":"o1","sessionName":"  ","venueName":"","language":" de ","extra":1})",
       TopicRegistration{"t1", "o1", {}, {}, {}, {}, "de"}, nullptr},
      {"array of seven", R"(["t1",null,"s1",null,null,null,null])",
       TopicRegistration{"t1", {}, "s1", {}, {}, {}, {}}, nullptr},
      {"array of one", R"(["t1"])", std::nullopt,
       "invalid length 1, expected struct TopicRegistration with 7 elements"},
      {"array of eight", R"(["t1",null,null,null,null,null,null,null])", std::nullopt,
       "invalid length 8, expected fewer elements in array"},
      {"type error inside short array", R"(["t1",4])", std::nullopt, "invalid type: integer `4`, expected a string"},
      {"null tab id", R"({"tabId":null})", std::nullopt, "invalid type: null, expected a string"},
      {"missing tab id", R"({"overlayId":"o1"})", std::nullopt, "missing field `tabId`"},
      {"type error before missing field", R"({"venueName":7})", std::nullopt,
       "invalid type: integer `7`, expected a string"},
      {"first key in order", R"({"tabId":1,"language":false})", std::nullopt,
       "invalid type: boolean `false`, expected a string"},
      {"neither object nor array", "12", std::nullopt, "invalid type: integer `12`, expected struct TopicRegistration"},
      {"blank tab id", R"({"tabId":"  "})", std::nullopt, "tabId is required"},
  };
  for (const auto& c : cases) {
    auto read = read_registration(json::parse(c.input));
    // A reading error is carried over unchanged and normalisation is skipped, so result holds the
    // first failure of either step.
    auto result = read ? normalize_registration(*read) : std::unexpected(read.error());
    if (c.expected) {
      // The assertion must stop the test here, because the next line dereferences result.
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(*result, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
  }
}

TEST(OverlayRecords, TrimOptional) {
  EXPECT_EQ(trim_optional(std::nullopt), std::nullopt);
  EXPECT_EQ(trim_optional(" \t\n "), std::nullopt);
  // The ends hold U+2028 and U+0085 in UTF-8 beside ordinary spaces; all of them go, while the
  // space between a and b stays.
  EXPECT_EQ(trim_optional("\xE2\x80\xA8 a b \xC2\x85"), "a b");
}

}  // namespace
}  // namespace brevant::overlay_server
