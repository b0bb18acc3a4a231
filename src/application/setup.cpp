/*
 * Runs the start-up steps in a fixed order: logs, tray, control window, alarms, overlay server. A
 * tray failure is returned at once, so the three steps after it do not run. Failures in the log,
 * window and server steps are reported where they happen, and setup carries on.
 */
#include "application/setup.hpp"

#include "application/control_window.hpp"
#include "application/log_pruning.hpp"
#include "application/log_target.hpp"
#include "application/report.hpp"
#include "application/tray.hpp"
#include "platform/xdg.hpp"

namespace brevant::application {

namespace {

void prune_logs(platform::App& app) {
  auto directory = app.log_dir();
  if (!directory) {
    platform::log_warn(log_target, "setup: app_log_dir failed: " + directory.error());
    return;
  }
  // This name has to equal the file name the logger writes, or the current log loses its exemption
  // from pruning.
  prune_old_logs(*directory, app.context().product_name + ".log");
}

void prepare_control_window(platform::App& app) {
  auto window = control_window(app);
  if (!window) {
    report("setup: control window not found");
    return;
  }
  report_failure("setup: window.maximize failed: ", window->maximize());
  // The handler holds the window weakly, so registering it does not prolong the window's life.
  // Once the window is gone, lock() gives null and the event is dropped.
  window->on_window_event([handle = std::weak_ptr(window)](platform::WindowEvent& event) {
    if (auto control = handle.lock()) on_control_window_event(*control, event);
  });
}

void start_alarms(platform::App& app, const SetupServices& services) {
  auto store = std::make_shared<schedule_alarm::ScheduleAlarmState>();
  services.spawn_alarm_thread(store, app);
  // The alarm thread and the application share this one store.
  app.manage(store);
}

// The file in the application's state directory that keeps the overlay server's bind mode.
std::optional<std::filesystem::path> bind_mode_file(const platform::App& app) {
  // Without a state directory the server is still started, with nullopt in place of the file.
  auto state = platform::state_home();
  if (!state) {
    report("setup: the OBS server's bind mode cannot be kept: " + state.error());
    return std::nullopt;
  }
  return *state / app.context().identifier / "obs-server-mode";
}

void start_overlay_server(platform::App& app, const SetupServices& services) {
  auto provider = std::make_shared<const overlay_server::AssetFunction>(services.load_overlay_asset);
  auto port = services.start_obs_server(std::move(provider), obs_server_port, bind_mode_file(app));
  if (!port) report("setup: OBS server start failed: " + port.error());
}

}  // namespace

Status setup(platform::App& app, const SetupServices& services) {
  platform::log_info(log_target, "startup: " + app.context().product_name + " launching");
  prune_logs(app);
  if (auto tray = app.set_tray(tray_definition(app)); !tray) return tray;
  prepare_control_window(app);
  start_alarms(app, services);
  start_overlay_server(app, services);
  return {};
}

}  // namespace brevant::application
