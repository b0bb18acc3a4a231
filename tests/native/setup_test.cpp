#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "application/setup.hpp"
#include "application_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using brevant::schedule_alarm::ScheduleAlarmState;
using brevant::test::LogCapture;
using brevant::test::ScopedEnv;
using brevant::test::ShellApp;
using brevant::test::TempDir;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

void write_old_file(const fs::path& path) {
  std::ofstream(path) << "old\n";
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * 8));
}

// Each service records what setup had done when it was called.
struct Observed {
  bool tray_when_alarms = false;
  bool maximized_when_alarms = false;
  bool store_managed_when_alarms = true;
  bool store_managed_when_obs = false;
};

class Setup : public testing::Test {
 protected:
  TempDir state_home;
  ScopedEnv xdg{"XDG_STATE_HOME", state_home.path().string()};
  fs::path log_dir = state_home.path() / "com.linquora.overlay.test" / "logs";
};

TEST_F(Setup, RunsItsStepsInOrder) {
  fs::create_directories(log_dir);
  write_old_file(log_dir / "2025-01-01.log");
  write_old_file(log_dir / "Brevant Overlay.log");
  LogCapture log;
  ShellApp shell;
  Observed observed;
  shell.record->on_alarms = [&] {
    observed.tray_when_alarms = shell.backend.tray.has_value();
    observed.maximized_when_alarms = shell.control()->state.maximized;
    observed.store_managed_when_alarms = shell.app->state<ScheduleAlarmState>() != nullptr;
  };
  shell.record->on_obs = [&] { observed.store_managed_when_obs = shell.app->state<ScheduleAlarmState>() != nullptr; };
  CaptureStderr();
  shell.run();
  EXPECT_EQ(GetCapturedStderr(), "");
  ASSERT_EQ(shell.outcome, 0);

  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "INFO velorin_lib: startup: Brevant Overlay launching");
  EXPECT_FALSE(fs::exists(log_dir / "2025-01-01.log"));
  EXPECT_TRUE(fs::exists(log_dir / "Brevant Overlay.log"));

  EXPECT_TRUE(observed.tray_when_alarms);
  EXPECT_TRUE(observed.maximized_when_alarms);
  EXPECT_FALSE(observed.store_managed_when_alarms);  // the thread starts before the store is registered
  EXPECT_TRUE(observed.store_managed_when_obs);
  EXPECT_EQ(shell.record->steps, (std::vector<std::string>{"alarms", "obs:4984"}));
  EXPECT_EQ(shell.record->bind_mode_file,
            state_home.path() / "com.linquora.overlay.test" / "obs-server-mode");
  EXPECT_EQ(shell.app->state<ScheduleAlarmState>(), shell.record->alarm_store);
  ASSERT_TRUE(shell.record->overlay_assets);
  EXPECT_EQ((*shell.record->overlay_assets)("index.html"), (std::vector<std::uint8_t>{'o', 'k'}));
}

TEST_F(Setup, TrayFailureEndsTheStartUp) {
  ShellApp shell;
  shell.backend.failures.fail("set_tray", "no status notifier host");
  EXPECT_EQ(shell.failed_start(), "no status notifier host");
  EXPECT_FALSE(shell.control()->state.maximized);
  EXPECT_TRUE(shell.record->steps.empty());
}

TEST_F(Setup, UnlistableLogDirectoryIsReportedAndSkipped) {
  LogCapture log;
  ShellApp shell;  // no log directory exists
  shell.run();
  EXPECT_EQ(shell.outcome, 0);
  const auto lines = log.lines();
  const std::string warning = "WARN velorin_lib: prune_old_logs: read_dir(" + log_dir.string() +
                              ") failed: No such file or directory";
  EXPECT_NE(std::ranges::find(lines, warning), lines.end());
  EXPECT_TRUE(shell.backend.tray.has_value());
}

TEST_F(Setup, MissingControlWindowIsReportedAndTheRestRuns) {
  auto context = brevant::test::test_context();
  context.windows.clear();
  ShellApp shell(context);
  CaptureStderr();
  shell.run();
  EXPECT_EQ(GetCapturedStderr(), "setup: control window not found\n");
  EXPECT_EQ(shell.outcome, 0);
  EXPECT_TRUE(shell.backend.tray.has_value());
  EXPECT_EQ(shell.record->steps, (std::vector<std::string>{"alarms", "obs:4984"}));
}

TEST_F(Setup, MaximizeFailureStillHooksTheCloseRequest) {
  auto context = brevant::test::test_context();
  auto control = context.windows.front();
  context.windows.clear();
  ShellApp shell(context);
  ASSERT_TRUE(shell.app->create_window(control));
  shell.control()->failures.fail("maximize", "not now");
  CaptureStderr();
  shell.run([&] { EXPECT_FALSE(shell.control()->request_close()); });
  EXPECT_EQ(GetCapturedStderr(), "setup: window.maximize failed: not now\n");
  EXPECT_FALSE(shell.control()->state.visible);
  EXPECT_EQ(shell.record->steps, (std::vector<std::string>{"alarms", "obs:4984"}));
}

TEST_F(Setup, OverlayServerFailureIsReportedAndSetupSucceeds) {
  ShellApp shell;
  shell.record->obs_failure = "failed to bind OBS server at 127.0.0.1:4984 or 4985: Address already in use";
  CaptureStderr();
  shell.run();
  EXPECT_EQ(GetCapturedStderr(),
            "setup: OBS server start failed: failed to bind OBS server at 127.0.0.1:4984 or 4985: Address already in "
            "use\n");
  EXPECT_EQ(shell.outcome, 0);
}

}  // namespace
