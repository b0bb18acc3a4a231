#pragma once
// The setup step: run once on the main thread when the event loop starts, after the control window
// exists. Announces the start, prunes old logs, shows the tray icon, maximizes the control window and
// hooks its close request, starts the alarm thread and the overlay server.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "overlay_server/commands.hpp"
#include "platform/app.hpp"
#include "schedule_alarm/alarm_store.hpp"

namespace brevant::application {

inline constexpr std::uint16_t obs_server_port = 4984;

// What setup starts beyond the application's own steps.
struct SetupServices {
  // Starts the alarm thread over the store, firing into the application.
  std::function<void(std::shared_ptr<schedule_alarm::ScheduleAlarmState>, platform::App&)> spawn_alarm_thread;
  // Starts the overlay server on the preferred port (or the next), in the bind mode the file keeps; answers
  // the bound port.
  std::function<std::expected<std::uint16_t, std::string>(overlay_server::AssetProvider, std::uint16_t,
                                                          std::optional<std::filesystem::path>)>
      start_obs_server;
  // The embedded asset the overlay server may serve for a path.
  overlay_server::AssetFunction load_overlay_asset;
};

// The real ones: the "schedule-alarms" thread, the process's overlay server and the embedded assets.
SetupServices application_setup_services();

// Fails only when the tray icon cannot be shown; every other failure is reported and skipped.
Status setup(platform::App& app, const SetupServices& services);

}  // namespace brevant::application
