#pragma once
// What the application's tests share: the log lines written meanwhile, and the application on the headless
// back end.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "application/dispatcher.hpp"
#include "application/quit_protection.hpp"
#include "application/setup.hpp"
#include "context/permissions.hpp"
#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"
#include "platform/log.hpp"
#include "test_support.hpp"

namespace brevant::test {

// Installs itself as the process's log sink for its lifetime and keeps "LEVEL target: message" lines.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) { platform::set_log_sink(sink_); }
  ~LogCapture() { platform::set_log_sink(nullptr); }

  std::vector<std::string> lines() const {
    std::lock_guard guard(sink_->mutex);
    return sink_->lines;
  }

 private:
  struct Sink final : platform::LogSink {
    void write(platform::LogLevel level, std::string_view target, std::string_view message) override {
      static constexpr const char* names[] = {"ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
      std::lock_guard guard(mutex);
      lines.push_back(std::string(names[static_cast<int>(level)]) + " " + std::string(target) + ": " +
                      std::string(message));
    }
    mutable std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Sink> sink_;
};

// Setup's services as records: the alarm store it started and the overlay-server starts it asked for.
struct SetupRecord {
  std::vector<std::string> steps;  // "alarms", "obs:4984"
  std::shared_ptr<schedule_alarm::ScheduleAlarmState> alarm_store;
  std::shared_ptr<const overlay_server::AssetFunction> overlay_assets;
  std::optional<std::string> obs_failure;  // answered instead of a port
  std::function<void()> on_alarms = [] {};  // called when setup starts the alarm thread
  std::function<void()> on_obs = [] {};     // and the overlay server
  std::optional<std::filesystem::path> bind_mode_file;  // where the server was told to keep its bind mode
};

inline application::SetupServices recording_services(const std::shared_ptr<SetupRecord>& record) {
  return {
      .spawn_alarm_thread =
          [record](std::shared_ptr<schedule_alarm::ScheduleAlarmState> store, platform::App&) {
            record->steps.push_back("alarms");
            record->on_alarms();
            record->alarm_store = std::move(store);
          },
      .start_obs_server = [record](overlay_server::AssetProvider provider, std::uint16_t port,
                                   std::optional<std::filesystem::path> mode_file)
          -> std::expected<std::uint16_t, std::string> {
        record->steps.push_back("obs:" + std::to_string(port));
        record->bind_mode_file = std::move(mode_file);
        record->on_obs();
        record->overlay_assets = std::move(provider);
        if (record->obs_failure) return std::unexpected(*record->obs_failure);
        return port;
      },
      .load_overlay_asset = [](std::string_view path) -> std::optional<std::vector<std::uint8_t>> {
        if (path != "index.html") return std::nullopt;
        return std::vector<std::uint8_t>{'o', 'k'};
      },
  };
}

inline platform::ShellContext test_context() {
  platform::ShellContext context;
  context.product_name = "Brevant Overlay";
  context.identifier = "com.linquora.overlay.test";
  platform::WindowConfig control;
  control.label = "control";
  control.url = "index.html";
  control.title = "Brevant Overlay";
  context.windows = {control};
  context.authority = context::check_permission;
  return context;
}

// The application's command table with the rows of the areas beyond the application's own (keychain, overlay
// server, wake lock, clock) recorded instead of run: a call whose arguments the row reads is kept as a JSON
// array of the command's name and its arguments, and answered with that array (set_wake_lock: with nothing),
// or with `failure` when it is set. The application's own rows and the schedule alarms' run as in the
// application.
struct CommandRecord {
  std::vector<nlohmann::json> calls;
  std::optional<std::string> failure;
};

inline application::CommandTable recording_commands(const std::shared_ptr<CommandRecord>& record) {
  using nlohmann::json;
  auto table = application::application_commands();
  for (auto& row : table) {
    const std::string_view name = row.name;
    if (!name.starts_with("keychain_") && !name.starts_with("obs_") && name != "set_wake_lock" &&
        name != "system_clock_format")
      continue;
    row.route.run = [record, check = row.route.check, name](platform::Invoke& call,
                                                            const platform::CommandArgs& args) -> CommandReply {
      if (auto read = check(args); !read) return std::unexpected(read.error());
      auto kept = json::array({name, call.args});
      record->calls.push_back(kept);
      if (record->failure) return std::unexpected(*record->failure);
      return name == "set_wake_lock" ? json(nullptr) : kept;
    };
  }
  return table;
}

// The application on the headless back end: the real dispatcher (over recorded services unless a test puts
// others in `commands`), setup (over recorded services) and run-event handler. Quit protection is off at
// the start of each test. It runs its event loop once.
class ShellApp {
 public:
  explicit ShellApp(platform::ShellContext context = test_context())
      : record(std::make_shared<SetupRecord>()),
        command_record(std::make_shared<CommandRecord>()),
        commands(recording_commands(command_record)),
        backend_owner_(std::make_unique<platform::headless::HeadlessBackend>()),
        backend(*backend_owner_) {
    application::store_quit_protection(false);
    backend.idle_limit = std::chrono::seconds(5);
    auto built = platform::Builder(std::move(backend_owner_))
                     .invoke_handler([this](platform::Invoke& call) {
                       return application::invoke_handler(call, commands);
                     })
                     .setup([record = record](platform::App& app) {
                       return application::setup(app, recording_services(record));
                     })
                     .build(std::move(context));
    app = std::move(*built);
  }

  // Runs the event loop: setup, then `steps` on the main thread, then whatever they queued. Answers the run
  // events the application saw. The test fails when the start-up failed or the steps never ran.
  std::vector<platform::RunEventKind> run(std::function<void()> steps = [] {}) {
    bool ran = false;
    auto seen = run_loop([&] {
      ran = true;
      steps();
    });
    EXPECT_TRUE(outcome.has_value()) << "the start-up failed: " << outcome.error();
    EXPECT_TRUE(ran) << "the event loop ended before the test's steps ran";
    return seen;
  }

  // Runs the event loop for a start-up that is to fail; answers its error. The test fails when it succeeds.
  std::string failed_start() {
    run_loop([] {});
    EXPECT_FALSE(outcome.has_value()) << "the start-up succeeded";
    return outcome ? std::string() : outcome.error();
  }

  std::shared_ptr<platform::headless::HeadlessWindow> control() const { return backend.window("control"); }

  std::shared_ptr<SetupRecord> record;
  std::shared_ptr<CommandRecord> command_record;
  application::CommandTable commands;

 private:
  std::vector<platform::RunEventKind> run_loop(std::function<void()> steps) {
    std::vector<platform::RunEventKind> seen;
    if (used_) {
      ADD_FAILURE() << "ShellApp runs its event loop once; make a new one for another run";
      return seen;
    }
    used_ = true;
    backend.post([this, steps] {
      steps();
      backend.post([this] { backend.quit(); });
    });
    outcome = app->run([&seen](platform::App& app, platform::RunEvent& event) {
      seen.push_back(event.kind);
      application::on_run_event(app, event);
    });
    return seen;
  }

  bool used_ = false;
  std::unique_ptr<platform::headless::HeadlessBackend> backend_owner_;

 public:
  platform::headless::HeadlessBackend& backend;
  std::unique_ptr<platform::App> app;
  std::expected<int, std::string> outcome = 0;
};

}  // namespace brevant::test
