/*
 * Feeds hand-built texts to read_page_call and checks which come back as a command with its
 * arguments and which as a refusal, then checks the way back through page_answer_text and the
 * short descriptions of strings by json_reader. Refusals are compared word for word, so a change
 * of wording in the code under test has to be made here too. Long texts are shortened by a count
 * of bytes but between characters, which the last two tests probe with two-byte letters.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/json_reader.hpp"
#include "platform/page_message.hpp"

namespace brevant::platform {
namespace {

using nlohmann::json;

// `depth` arrays, one inside the other.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Pastes both parts in unescaped, so `args` may be unclosed or broken JSON, as some of the refused
// cases need.
std::string message(std::string_view command, std::string_view args) {
  return "{\"command\":\"" + std::string(command) + "\",\"args\":" + std::string(args) + "}";
}

// Whether the text is valid UTF-8 (the JSON parser refuses it otherwise).
bool valid_utf8(const std::string& text) {
  // The text goes between quotes unescaped, so a quote, a backslash or a control character in it
  // can fail the parse too; use it on plain text only.
  return !json::parse("\"" + text + "\"", nullptr, false).is_discarded();
}

TEST(PageMessage, ADeepOrHugeMessageIsRefusedWhateverItsCommand) {
  // The unclosed cases expect this refusal and not the one for broken JSON: the depth has to be
  // noticed before the parser reaches the missing brackets.
  const std::string too_deep = "the bridge message nests deeper than 128 levels";
  struct Case {
    std::string name;
    std::string text;
    std::string refusal;
  };
  const Case cases[] = {
      {"300,000 arrays under a command's argument", message("exit_app", "{\"x\":" + nested(300'000) + "}"),
       too_deep},
      {"1,000,000 arrays, unclosed, under an unknown command",
       message("no_such_command", std::string(1'000'000, '[')), too_deep},
      {"arrays as the arguments, unclosed", message("set_click_through", std::string(200'000, '[')),
       too_deep},
      {"objects in objects",
       message("obs_publish_frame",
               [] {
                 std::string text;
                 for (int level = 0; level < 200; ++level) text += "{\"a\":";
                 return text + "1" + std::string(200, '}');
               }()),
       too_deep},
      {"one level past the bound", message("exit_app", "{\"x\":" + nested(127) + "}"), too_deep},
      {"deep before the command", "{\"pad\":" + nested(500) + ",\"command\":\"exit_app\"}", too_deep},
      {"a text past the size bound",
       message("exit_app", "{\"x\":\"" + std::string(page_message_max_bytes, 'a') + "\"}"),
       "the bridge message is too large: 1048614 bytes, at most 1048576"},
      {"not JSON", "{\"command\":\"exit_app\"", "the bridge message is not a command call"},
      {"not an object", "[\"exit_app\"]", "the bridge message is not a command call"},
      {"no command name", "{\"command\":5,\"args\":{}}", "the bridge message is not a command call"},
  };
  for (const auto& c : cases) {
    // The assertion has to come before error(), which may not be read from a result that holds a
    // value.
    auto call = read_page_call(c.text);
    ASSERT_FALSE(call) << c.name;
    EXPECT_EQ(call.error(), c.refusal) << c.name;
  }
}

TEST(PageMessage, ACallWithinTheBoundsIsReadWhole) {
  // The message object and the arguments object are two levels, so 126 arrays make exactly 128;
  // the 127 of the refused case make 129.
  auto deepest = read_page_call(message("exit_app", "{\"x\":" + nested(126) + "}"));
  ASSERT_TRUE(deepest) << deepest.error();
  EXPECT_EQ(deepest->command, "exit_app");
  std::size_t depth = 0;
  // The innermost array is empty and ends the walk, but is still counted: "[[]]" gives 2.
  for (const json* value = &deepest->args.at("x"); value != nullptr && value->is_array(); ++depth) {
    value = value->empty() ? nullptr : &value->front();
  }
  EXPECT_EQ(depth, 126u);

  // A call without "args" reads as one with an empty object.
  auto bare = read_page_call("{\"command\":\"system_clock_format\"}");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args, json::object());

  // The text around the value takes 57 bytes, so the whole message stays 43 bytes below the bound.
  const std::string big(page_message_max_bytes - 100, 'b');
  auto large = read_page_call(message("set_quit_protection", "{\"protected\":\"" + big + "\"}"));
  ASSERT_TRUE(large) << large.error();
  EXPECT_EQ(large->args.at("protected"), big);
}

TEST(PageMessage, AnAnswersLongErrorKeepsItsHeadAndTailOnly) {
  EXPECT_EQ(page_answer_text(std::unexpected(std::string("Command x not allowed by ACL"))),
            R"({"error":"Command x not allowed by ACL"})");
  // ordered_json keeps "b" before "a"; a plain json object would sort its keys.
  EXPECT_EQ(page_answer_text(nlohmann::ordered_json{{"b", 1}, {"a", 2}}), R"({"value":{"b":1,"a":2}})");

  // Two-byte characters all through, so that a cut at a fixed offset would split one.
  const std::string label(5'000'001, 'x');
  const std::string accented = "\xC3\xA9" + std::string(3'000, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9";
  for (const std::string& error : {"no window with the label " + label, "k\xC3\xA9" + accented + accented}) {
    json answer = json::parse(page_answer_text(std::unexpected(error)));
    const std::string text = answer.at("error");
    // The 40 bytes are room for the note on how much was left out, which stands between head and
    // tail.
    EXPECT_LE(text.size(), page_error_max_bytes + 40) << text;
    EXPECT_EQ(text.substr(0, 20), error.substr(0, 20));
    EXPECT_EQ(text.substr(text.size() - 6), error.substr(error.size() - 6));
    EXPECT_NE(text.find(" bytes left out) "), std::string::npos) << text;
    EXPECT_TRUE(valid_utf8(text)) << "a character was cut in two";
  }
}

TEST(PageMessage, AStringIsDescribedByItsHead) {
  EXPECT_EQ(json_reader::describe(json(std::string(64, 'a'))), "string \"" + std::string(64, 'a') + "\"");
  EXPECT_EQ(json_reader::describe(json(std::string(10'000'000, 'a'))),
            "string \"" + std::string(64, 'a') + "\"… (10000000 bytes)");
  // The 64th byte begins a two-byte character: the head stops before it.
  const std::string split = std::string(63, 'a') + "\xC3\xA9" + std::string(100, 'a');
  // 63 + 2 + 100 = 165: the size told is that of the whole string in bytes, not in characters.
  EXPECT_EQ(json_reader::describe(json(split)), "string \"" + std::string(63, 'a') + "\"… (165 bytes)");
}

}  // namespace
}  // namespace brevant::platform
