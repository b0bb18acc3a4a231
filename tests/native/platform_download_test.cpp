#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/download_destination.hpp"

namespace {

using brevant::platform::unique_download_path;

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

  std::filesystem::path directory;
};

TEST_F(DownloadDestination, KeepsTheSuggestedNameAndNeverAnExistingFile) {
  EXPECT_EQ(unique_download_path(directory, "session-abc-qr.png"), directory / "session-abc-qr.png");
  touch("session-abc-qr.png");
  touch("session-abc-qr (1).png");
  EXPECT_EQ(unique_download_path(directory, "session-abc-qr.png"), directory / "session-abc-qr (2).png");
  touch(".hidden");
  EXPECT_EQ(unique_download_path(directory, ".hidden"), directory / ".hidden (1)");
}

TEST_F(DownloadDestination, ANameCannotLeaveTheDirectory) {
  EXPECT_EQ(unique_download_path(directory, "../../etc/passwd"), directory / "passwd");
  EXPECT_EQ(unique_download_path(directory, "a/.."), directory / "download");
  EXPECT_EQ(unique_download_path(directory, ""), directory / "download");
}

}  // namespace
