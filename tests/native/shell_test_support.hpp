#pragma once
// What the shell's tests share: the log lines written meanwhile, and the shell on the headless back end.

#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "context/permissions.hpp"
#include "shell/dispatcher.hpp"
#include "shell/quit_protection.hpp"
#include "shell/setup.hpp"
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
};

inline shell::SetupServices recording_services(const std::shared_ptr<SetupRecord>& record) {
  return {
      .spawn_alarm_thread =
          [record](std::shared_ptr<schedule_alarm::ScheduleAlarmState> store, platform::App&) {
            record->steps.push_back("alarms");
            record->on_alarms();
            record->alarm_store = std::move(store);
          },
      .start_obs_server = [record](overlay_server::AssetProvider provider,
                                   std::uint16_t port) -> std::expected<std::uint16_t, std::string> {
        record->steps.push_back("obs:" + std::to_string(port));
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

// The shell on the headless back end: the real dispatcher, setup (over recorded services) and run-event
// handler. Quit protection is off at the start of each test.
class ShellApp {
 public:
  explicit ShellApp(platform::ShellContext context = test_context())
      : record(std::make_shared<SetupRecord>()), backend_owner_(std::make_unique<platform::headless::HeadlessBackend>()),
        backend(*backend_owner_) {
    shell::store_quit_protection(false);
    backend.idle_limit = std::chrono::seconds(5);
    auto built = platform::Builder(std::move(backend_owner_))
                     .invoke_handler(shell::invoke_handler)
                     .setup([record = record](platform::App& app) { return shell::setup(app, recording_services(record)); })
                     .build(std::move(context));
    app = std::move(*built);
  }

  // Runs the event loop: setup, then `steps` on the main thread, then whatever they queued. Answers the run
  // events the shell saw.
  std::vector<platform::RunEventKind> run(std::function<void()> steps = [] {}) {
    std::vector<platform::RunEventKind> seen;
    backend.post([this, steps] {
      steps();
      backend.post([this] { backend.quit(); });
    });
    outcome = app->run([&seen](platform::App& app, platform::RunEvent& event) {
      seen.push_back(event.kind);
      shell::on_run_event(app, event);
    });
    return seen;
  }

  std::shared_ptr<platform::headless::HeadlessWindow> control() const { return backend.window("control"); }

  std::shared_ptr<SetupRecord> record;

 private:
  std::unique_ptr<platform::headless::HeadlessBackend> backend_owner_;

 public:
  platform::headless::HeadlessBackend& backend;
  std::unique_ptr<platform::App> app;
  std::expected<int, std::string> outcome = 0;
};

}  // namespace brevant::test
