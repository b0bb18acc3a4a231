#include "context/asset_lookup.hpp"
#include "shell/alarm_firing.hpp"
#include "shell/setup.hpp"
#include "schedule_alarm/alarm_thread.hpp"

namespace brevant::shell {

SetupServices application_setup_services() {
  return {
      .spawn_alarm_thread =
          [](std::shared_ptr<schedule_alarm::ScheduleAlarmState> store, platform::App& app) {
            schedule_alarm::spawn_alarm_thread(
                std::move(store), [&app](const schedule_alarm::DueAlarm& due) { fire_schedule_alarm(app, due); });
          },
      .start_obs_server = overlay_server::start_obs_server,
      .load_overlay_asset =
          [](std::string_view path) { return context::load_overlay_asset(context::embedded_asset_table(), path); },
  };
}

}  // namespace brevant::shell
