#include "application/alarm_firing.hpp"
#include "application/setup.hpp"
#include "context/asset_lookup.hpp"

namespace brevant::application {

SetupServices application_setup_services() {
  return {
      .spawn_alarm_thread =
          [](std::shared_ptr<schedule_alarm::ScheduleAlarmState> store, platform::App& app) {
            spawn_alarm_firing(std::move(store), app);
          },
      .start_obs_server = overlay_server::start_obs_server,
      .load_overlay_asset =
          [](std::string_view path) { return context::load_overlay_asset(context::embedded_asset_table(), path); },
  };
}

}  // namespace brevant::application
