#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "application/log_pruning.hpp"
#include "application_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using brevant::application::LOG_MAX_AGE;
using brevant::application::prune_old_logs;

// Sets the entry's own last-write time (a link's, not its target's).
void set_written(const fs::path& path, fs::file_time_type when) {
  const auto since_epoch = std::chrono::file_clock::to_sys(when).time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  const timespec written{static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
  const timespec times[2] = {written, written};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void write_file(const fs::path& path, fs::file_time_type when) {
  std::ofstream(path) << "line\n";
  set_written(path, when);
}

TEST(LogPruning, DeletesOnlyRegularFilesOlderThanSevenDays) {
  brevant::test::TempDir logs;
  brevant::test::TempDir elsewhere;
  brevant::test::LogCapture log;
  const auto now = fs::file_time_type::clock::now();
  const auto& dir = logs.path();

  write_file(dir / "eight-days.log", now - 8 * 24h);
  write_file(dir / "six-days.log", now - 6 * 24h);
  write_file(dir / "exactly-seven-days.log", now - LOG_MAX_AGE);
  write_file(dir / "seven-days-and-a-nanosecond.log", now - LOG_MAX_AGE - 1ns);
  write_file(dir / "future.log", now + 24h);
  // The file being written is kept, however old the listing says it is.
  write_file(dir / "Brevant Overlay.log", now - 30 * 24h);
  // Nothing descends into subdirectories, and a link is neither deleted nor followed.
  fs::create_directory(dir / "old-dir");
  write_file(dir / "old-dir" / "inside.log", now - 30 * 24h);
  set_written(dir / "old-dir", now - 30 * 24h);
  write_file(elsewhere.path() / "target.log", now - 30 * 24h);
  fs::create_symlink(elsewhere.path() / "target.log", dir / "link.log");
  set_written(dir / "link.log", now - 30 * 24h);

  prune_old_logs(dir, "Brevant Overlay.log", now);

  EXPECT_FALSE(fs::exists(dir / "eight-days.log"));
  EXPECT_FALSE(fs::exists(dir / "seven-days-and-a-nanosecond.log"));
  for (auto kept : {"six-days.log", "exactly-seven-days.log", "future.log", "Brevant Overlay.log",
                    "old-dir/inside.log", "link.log"}) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / kept))) << kept;
  }
  EXPECT_TRUE(fs::exists(elsewhere.path() / "target.log"));
  EXPECT_TRUE(log.lines().empty());
}

TEST(LogPruning, ARefusedDeletionGivesOneWarningAndTheRestGoOn) {
  brevant::test::TempDir logs;
  brevant::test::LogCapture log;
  const auto now = fs::file_time_type::clock::now();
  const auto& dir = logs.path();
  write_file(dir / "a-refused.log", now - 8 * 24h);
  write_file(dir / "b-old.log", now - 8 * 24h);
  std::vector<fs::path> asked;
  prune_old_logs(dir, "Brevant Overlay.log", now, [&](const fs::path& file) {
    asked.push_back(file.filename());
    if (file.filename() == "a-refused.log") return std::make_error_code(std::errc::permission_denied);
    return brevant::application::remove_file(file);
  });
  std::ranges::sort(asked);
  EXPECT_EQ(asked, (std::vector<fs::path>{"a-refused.log", "b-old.log"}));
  EXPECT_TRUE(fs::exists(dir / "a-refused.log"));
  EXPECT_FALSE(fs::exists(dir / "b-old.log"));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN velorin_lib: prune_old_logs: remove_file(" +
                                                  (dir / "a-refused.log").string() + ") failed: Permission denied"});
}

TEST(LogPruning, DirectoryThatCannotBeListedGivesOneWarning) {
  brevant::test::LogCapture log;
  const fs::path missing = "/nonexistent/brevant-logs";
  prune_old_logs(missing, "Brevant Overlay.log");
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "WARN velorin_lib: prune_old_logs: read_dir(/nonexistent/brevant-logs) failed: No such "
                             "file or directory"});
}

}  // namespace
