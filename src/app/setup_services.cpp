#include "context/asset_lookup.hpp"
#include "shell/alarm_firing.hpp"
#include "shell/setup.hpp"

namespace brevant::shell {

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

}  // namespace brevant::shell
