// The program's end as the executable reaches it: the event loop ends, then the process, while the alarm
// thread keeps firing into the application. Each case runs in a process of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

#include "application/alarm_firing.hpp"
#include "application/quit_protection.hpp"
#include "application/setup.hpp"
#include "application_test_support.hpp"
#include "platform/headless/headless_backend.hpp"
#include "platform/log.hpp"
#include "platform/process_end.hpp"

namespace {

using namespace brevant;
using namespace std::chrono_literals;

constexpr int alarm_count = 50'000;
constexpr int fired_before_exit = 100;

// Time stands still until the exit is under way; then every alarm is due at once.
class QuittingClock final : public schedule_alarm::AlarmClock {
 public:
  std::int64_t now_ms() override { return quitting ? 1 : 0; }
  void wait(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
            std::chrono::milliseconds) override {
    changed.wait_for(lock, 1ms);
  }
  std::atomic<bool> quitting{false};
};

// Counts the alarm thread's "schedule alarm: <group>/<id>" records.
class FiringCount final : public platform::LogSink {
 public:
  void write(platform::LogLevel, std::string_view, std::string_view message) override {
    if (message.starts_with("schedule alarm: ")) ++fired;
  }
  std::atomic<int> fired{0};
};

platform::ShellContext control_only() {
  platform::ShellContext context;
  context.product_name = "Brevant Overlay";
  context.identifier = "com.linquora.overlay.test";
  platform::WindowConfig control;
  control.label = "control";
  control.url = "index.html";
  context.windows = {control};
  return context;
}

application::SetupServices services(std::shared_ptr<QuittingClock> clock) {
  return {
      .spawn_alarm_thread =
          [clock](std::shared_ptr<schedule_alarm::ScheduleAlarmState> store, platform::App& app) {
            std::vector<schedule_alarm::ScheduleAlarm> alarms;
            for (int i = 0; i < alarm_count; ++i) alarms.push_back({std::to_string(i), 1, "Alarm", "due"});
            store->replace_group("quitting", std::move(alarms));
            application::spawn_alarm_firing(std::move(store), app, clock);
          },
      .start_obs_server = [](overlay_server::AssetProvider, std::uint16_t port,
                             std::optional<std::filesystem::path>)
          -> std::expected<std::uint16_t, std::string> { return port; },
      .load_overlay_asset = [](std::string_view) { return std::nullopt; },
  };
}

std::unique_ptr<platform::App> build(std::unique_ptr<platform::headless::HeadlessBackend> backend,
                                     std::shared_ptr<QuittingClock> clock) {
  auto built = platform::Builder(std::move(backend))
                   .setup([clock](platform::App& app) { return application::setup(app, services(clock)); })
                   .build(control_only());
  if (!built) {
    std::fprintf(stderr, "build failed: %s\n", built.error().c_str());
    std::_Exit(3);
  }
  return std::move(*built);
}

// The tray's Quit once the loop is ready; the exit event lets the alarms fire and goes on only once the
// alarm thread is posting into the application.
[[noreturn]] void quit_while_alarms_fire(int code) {
  ::alarm(120);  // a hang at exit (as a torn-down application can cause) ends the child with SIGALRM
  auto count = std::make_shared<FiringCount>();
  platform::set_log_sink(count);
  auto clock = std::make_shared<QuittingClock>();
  auto app = build(std::make_unique<platform::headless::HeadlessBackend>(), clock);
  platform::run_to_end(std::move(app), [clock, count, code](platform::App& app, platform::RunEvent& event) {
    application::on_run_event(app, event);
    if (event.kind == platform::RunEventKind::ready) app.request_exit(code);
    if (event.kind != platform::RunEventKind::exit) return;
    clock->quitting = true;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (count->fired < fired_before_exit) {
      if (std::chrono::steady_clock::now() > deadline) std::_Exit(4);
      std::this_thread::sleep_for(1ms);
    }
  });
}

// The child processes re-run this binary with the environment as the fixture leaves it.
class ProcessEndDeathTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  test::TempDir state_home;
  test::ScopedEnv xdg{"XDG_STATE_HOME", state_home.path().string()};
};

TEST_F(ProcessEndDeathTest, AlarmsDueWhileQuittingFindTheApplicationUntilTheProcessEnds) {
  for (int code : {0, 7}) {
    EXPECT_EXIT(quit_while_alarms_fire(code), testing::ExitedWithCode(code), "") << "exit code " << code;
  }
}

TEST_F(ProcessEndDeathTest, FailedSetupEndsWithOneAndItsError) {
  auto failing_tray = [] {
    auto backend = std::make_unique<platform::headless::HeadlessBackend>();
    backend->failures.fail("set_tray", "no tray service");
    platform::run_to_end(build(std::move(backend), std::make_shared<QuittingClock>()), {});
  };
  EXPECT_EXIT(failing_tray(), testing::ExitedWithCode(1), "Failed to setup app: no tray service");
}

}  // namespace
