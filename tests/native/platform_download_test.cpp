#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/download_destination.hpp"

namespace {

using brevant::platform::download_file_name;
using brevant::platform::unique_download_path;

constexpr std::string_view kQrImage = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk";

class DownloadDestination : public testing::Test {
 protected:
  void SetUp() override {
    directory = std::filesystem::temp_directory_path() /
                ("brevant-download-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
  }
  void TearDown() override { std::filesystem::remove_all(directory); }

  void touch(const std::string& name) { std::ofstream(directory / name) << "x"; }

  std::filesystem::path chosen(std::string_view suggested) {
    auto path = unique_download_path(directory, suggested, kQrImage);
    EXPECT_TRUE(path) << path.error();
    return path.value_or(std::filesystem::path());
  }

  std::filesystem::path directory;
};

TEST_F(DownloadDestination, KeepsTheSuggestedNameAndNeverAnExistingFile) {
  EXPECT_EQ(chosen("session-abc-qr.png"), directory / "session-abc-qr.png");
  touch("session-abc-qr.png");
  touch("session-abc-qr (1).png");
  EXPECT_EQ(chosen("session-abc-qr.png"), directory / "session-abc-qr (2).png");
  touch(".hidden");
  EXPECT_EQ(chosen(".hidden"), directory / ".hidden (1)");
}

TEST_F(DownloadDestination, ANameCannotLeaveTheDirectory) {
  EXPECT_EQ(chosen("../../etc/passwd"), directory / "passwd");
  EXPECT_EQ(chosen("a/.."), directory / "download.png");
}

// Names the page gave badly, or not at all (then the browser suggests a piece of the data address), get a
// plain name of the image's type.
TEST(DownloadFileName, UnusableNamesGetAPlainDefault) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "download.png"},
      {"..", "download.png"},
      {".", "download.png"},
      {"session-\x1b[2J-qr.png", "download.png"},
      {"session-\n-qr.png", "download.png"},
      {"session-\x7f-qr.png", "download.png"},
      {"png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk", "download.png"},
      {"png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk.png", "download.png"},
      {"AAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk", "download.png"},
      {"qr-AAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk.png", "qr-AAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk.png"},
      {"session-abc-qr.png", "session-abc-qr.png"},
  };
  for (const auto& [suggested, name] : cases) EXPECT_EQ(download_file_name(suggested, kQrImage, 255, 0), name) << suggested;
  EXPECT_EQ(download_file_name("", "data:image/svg+xml;utf8,<svg/>", 255, 0), "download.svg");
  EXPECT_EQ(download_file_name("", "data:image/x-weird;base64,AAAA", 255, 2), "download (2)");
}

// Long names are cut to the limit with their extension and copy number kept, never inside a character.
TEST(DownloadFileName, LongNamesAreCutToTheLimitKeepingTheExtension) {
  const std::string long_stem(300, 'a');
  EXPECT_EQ(download_file_name(long_stem + ".png", kQrImage, 255, 0), std::string(251, 'a') + ".png");
  EXPECT_EQ(download_file_name(long_stem + ".png", kQrImage, 255, 1), std::string(247, 'a') + " (1).png");
  const std::string at_limit(251, 'b');
  EXPECT_EQ(download_file_name(at_limit + ".png", kQrImage, 255, 0), at_limit + ".png");
  EXPECT_EQ(download_file_name(at_limit + ".png", kQrImage, 255, 12), std::string(246, 'b') + " (12).png");
  // "日" is three bytes: 84 of them fill 252 bytes, and a cut to 251 keeps 83 whole characters.
  std::string wide;
  for (int i = 0; i < 90; ++i) wide += "\xe6\x97\xa5";
  EXPECT_EQ(download_file_name(wide + ".png", kQrImage, 255, 0), wide.substr(0, 83 * 3) + ".png");
  // An extension too long to keep leaves the whole name to be cut.
  const std::string long_extension = "x." + std::string(300, 'e');
  EXPECT_EQ(download_file_name(long_extension, kQrImage, 255, 1), long_extension.substr(0, 251) + " (1)");
}

// Before, a name past the file system's limit was taken for a file that exists, and the search never ended.
TEST_F(DownloadDestination, LongNamesEndInAFreeNameOnTheFileSystem) {
  const std::string name = std::string(300, 'q') + ".png";
  const auto first = chosen(name);
  EXPECT_EQ(first.filename().string().size(), 255u);
  EXPECT_TRUE(first.string().ends_with(".png"));
  touch(first.filename().string());
  const auto second = chosen(name);
  EXPECT_EQ(second.filename().string(), std::string(247, 'q') + " (1).png");
  // A name of 252 to 255 bytes that is taken: its copy number must fit too.
  const std::string full = std::string(252, 'r') + ".pn";
  touch(full);
  EXPECT_EQ(chosen(full).filename().string(), std::string(248, 'r') + " (1).pn");
}

TEST_F(DownloadDestination, ADirectoryThatCannotBeLookedIntoEndsTheSearchWithItsReason) {
  std::filesystem::create_symlink("loop", directory / "loop");
  auto path = unique_download_path(directory / "loop", "session-abc-qr.png", kQrImage);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "cannot look for " + (directory / "loop" / "session-abc-qr.png").string() +
                              ": Too many levels of symbolic links");
}

}  // namespace
