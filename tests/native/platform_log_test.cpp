#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/log_file.hpp"
#include "test_support.hpp"

namespace brevant::platform {
namespace {

using brevant::test::ScopedEnv;
using brevant::test::TempDir;
using namespace std::chrono;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

sys_seconds at(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  return sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute) + seconds(second);
}

TEST(LogLine, IsUtcWithTargetLevelAndMessage) {
  // 23:30 in Tokyo is still the previous UTC day's 14:30.
  ScopedEnv tz("TZ", "Asia/Tokyo");
  ::tzset();
  EXPECT_EQ(format_log_line(at(2024, 3, 1, 14, 30, 5), LogLevel::info, "brevant_lib", "startup: launching"),
            "[2024-03-01][14:30:05][brevant_lib][INFO] startup: launching\n");
  EXPECT_EQ(format_log_line(at(2024, 12, 31, 23, 59, 59), LogLevel::warn, "t", "m"),
            "[2024-12-31][23:59:59][t][WARN] m\n");
  EXPECT_EQ(format_log_line(at(2024, 1, 2, 3, 4, 5), LogLevel::error, "t", ""),
            "[2024-01-02][03:04:05][t][ERROR] \n");
}

TEST(LogLine, LineBreaksCannotForgeRecords) {
  std::string line = format_log_line(at(2024, 1, 1, 0, 0, 0), LogLevel::info, "webview::a\nb",
                                     "first\n[2024-01-01][00:00:00][x][ERROR] forged\r\nend");
  EXPECT_EQ(line,
            "[2024-01-01][00:00:00][webview::a\\nb][INFO] first\\n[2024-01-01][00:00:00][x][ERROR] "
            "forged\\r\\nend\n");
}

// A backslash is written doubled, so an escaped line break and the two characters "\n" read apart.
TEST(LogLine, EscapedLineBreakAndLiteralBackslashNDiffer) {
  auto message = [](std::string_view text) {
    std::string line = format_log_line(at(2024, 1, 1, 0, 0, 0), LogLevel::info, "t", text);
    return line.substr(std::string_view("[2024-01-01][00:00:00][t][INFO] ").size());
  };
  EXPECT_EQ(message("a\\nb"), "a\\\\nb\n");
  EXPECT_EQ(message("a\nb"), "a\\nb\n");
  EXPECT_NE(message("a\nb"), message("a\\nb"));
  EXPECT_EQ(message("C:\\logs\\"), "C:\\\\logs\\\\\n");
  EXPECT_EQ(format_log_line(at(2024, 1, 1, 0, 0, 0), LogLevel::info, "a\\b", "m"),
            "[2024-01-01][00:00:00][a\\\\b][INFO] m\n");
}

// Control characters and the Unicode line and paragraph separators are written as escapes, so a text from
// the service or a page can neither drive a terminal that shows the log nor split a line in a viewer.
TEST(LogLine, ControlCharactersAndSeparatorsAreEscaped) {
  auto message = [](std::string_view text) {
    std::string line = format_log_line(at(2024, 1, 1, 0, 0, 0), LogLevel::info, "t", text);
    return line.substr(std::string_view("[2024-01-01][00:00:00][t][INFO] ").size());
  };
  const std::pair<std::string_view, std::string_view> cases[] = {
      {std::string_view("a\0b", 3), "a\\x00b\n"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m\n"},
      {"bell\a, tab\t, form\f, unit\x1f", "bell\\x07, tab\\t, form\\x0c, unit\\x1f\n"},
      {"del\x7f", "del\\x7f\n"},
      {"next\xc2\x85line", "next\\u0085line\n"},
      {"csi\xc2\x9b" "2J", "csi\\u009b2J\n"},
      {"line\xe2\x80\xa8sep\xe2\x80\xa9para", "line\\u2028sep\\u2029para\n"},
      // Bidirectional controls reorder what a terminal shows; the byte order mark hides.
      {"\xe2\x80\xae" "evil\xe2\x80\xac", "\\u202eevil\\u202c\n"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xad", "\\u202a\\u202b\\u202d\n"},
      {"\xe2\x81\xa6" "a\xe2\x81\xa7" "b\xe2\x81\xa8" "c\xe2\x81\xa9", "\\u2066a\\u2067b\\u2068c\\u2069\n"},
      {"lrm\xe2\x80\x8e rlm\xe2\x80\x8f bom\xef\xbb\xbf", "lrm\\u200e rlm\\u200f bom\\ufeff\n"},
      {"alm\xd8\x9c \xd8\xb9", "alm\\u061c \xd8\xb9\n"},
      {"zwj\xe2\x80\x8d \xe2\x81\xa5", "zwj\xe2\x80\x8d \xe2\x81\xa5\n"},
      {"caf\xc3\xa9 \xe2\x80\xa6 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xa4", "caf\xc3\xa9 \xe2\x80\xa6 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xa4\n"},
      {"broken \xc2 and \x85 bytes", "broken \xc2 and \x85 bytes\n"},
  };
  for (const auto& [text, written] : cases) EXPECT_EQ(message(text), written) << text;
  EXPECT_EQ(format_log_line(at(2024, 1, 1, 0, 0, 0), LogLevel::info, "a\x1b" "b", "m"),
            "[2024-01-01][00:00:00][a\\x1bb][INFO] m\n");
}

class LogFileTest : public ::testing::Test {
 protected:
  std::shared_ptr<LogFile> open(std::uint64_t max_size) {
    LogFileSettings settings;
    settings.path = path;
    settings.max_file_size = max_size;
    settings.clock = [] { return at(2024, 5, 6, 7, 8, 9); };
    auto file = LogFile::open(settings);
    EXPECT_TRUE(file) << file.error();
    return *file;
  }
  // Each record of message length n makes a line of 36 + n bytes with target "t" and level INFO.
  static std::string line(const std::string& message) {
    return "[2024-05-06][07:08:09][t][INFO] " + message + "\n";
  }

  TempDir dir;
  std::filesystem::path path = dir.path() / "Brevant Overlay.log";
};

TEST_F(LogFileTest, DropsDebugAndTraceKeepsTheRest) {
  auto file = open(10'485'760);
  file->write(LogLevel::debug, "t", "debug");
  file->write(LogLevel::trace, "t", "trace");
  file->write(LogLevel::warn, "t", "careful");
  file->write(LogLevel::info, "t", "fine");
  file->write(LogLevel::error, "t", "broken");
  EXPECT_EQ(read_file(path), "[2024-05-06][07:08:09][t][WARN] careful\n" + line("fine") +
                                 "[2024-05-06][07:08:09][t][ERROR] broken\n");
}

TEST_F(LogFileTest, StartsAnewBeforeARecordThatWouldPassTheLimit) {
  const std::string first = line("aaaa");
  auto file = open(2 * first.size());
  file->write(LogLevel::info, "t", "aaaa");
  file->write(LogLevel::info, "t", "aaaa");  // exactly at the limit now
  EXPECT_EQ(read_file(path), first + first);
  file->write(LogLevel::info, "t", "b");
  EXPECT_EQ(read_file(path), line("b"));
}

TEST_F(LogFileTest, FileAtTheLimitIsReplacedWhenOpened) {
  std::ofstream(path) << std::string(64, 'x');
  auto file = open(64);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  file->write(LogLevel::info, "t", "new");
  EXPECT_EQ(read_file(path), line("new"));
}

TEST_F(LogFileTest, FileBelowTheLimitIsAppendedTo) {
  std::ofstream(path) << "earlier\n";
  auto file = open(1024);
  file->write(LogLevel::info, "t", "later");
  EXPECT_EQ(read_file(path), "earlier\n" + line("later"));
}

TEST_F(LogFileTest, OversizedRecordIsWrittenWholeIntoAnEmptyFile) {
  const std::string big(100, 'z');
  auto file = open(50);
  file->write(LogLevel::info, "t", big);
  EXPECT_EQ(read_file(path), line(big));
  file->write(LogLevel::info, "t", "next");
  EXPECT_EQ(read_file(path), line("next"));
}

TEST_F(LogFileTest, FollowsAFileThatAnotherProcessStartedAnew) {
  auto file = open(1024);
  file->write(LogLevel::info, "t", "one");
  std::filesystem::remove(path);
  std::ofstream(path) << "other\n";
  file->write(LogLevel::info, "t", "two");
  EXPECT_EQ(read_file(path), "other\n" + line("two"));
}

TEST_F(LogFileTest, UnopenableFileIsAnError) {
  LogFileSettings settings;
  settings.path = dir.path() / "missing" / "x.log";
  auto file = LogFile::open(settings);
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().find("cannot open log file"), std::string::npos) << file.error();
}

}  // namespace
}  // namespace brevant::platform
