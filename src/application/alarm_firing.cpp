#include "application/alarm_firing.hpp"

#include "application/control_window.hpp"
#include "application/log_target.hpp"
#include "context/permissions.hpp"

namespace brevant::application {

namespace {

void warn_on_failure(std::string_view step, const Status& status) {
  if (!status) platform::log_warn(log_target, "schedule alarm: " + std::string(step) + " failed: " + status.error());
}

void bring_alarm_forward(platform::App& app, const schedule_alarm::DueAlarm& due) {
  show_control(app);
  if (auto window = control_window(app)) warn_on_failure("request_user_attention", window->request_user_attention());
  warn_on_failure("notification", app.notify(due.alarm.title, due.alarm.body));
  // Keys in byte order, which is also the event's order: group, then id.
  const nlohmann::json payload = {{"group", due.group}, {"id", due.alarm.id}};
  warn_on_failure("emit", app.emit_to(control_label, context::schedule_alarm_event, payload));
}

}  // namespace

void fire_schedule_alarm(platform::App& app, const schedule_alarm::DueAlarm& due) {
  platform::log_info(log_target, "schedule alarm: " + due.group + "/" + due.alarm.id);
  app.post([&app, due] { bring_alarm_forward(app, due); });
}

void spawn_alarm_firing(std::shared_ptr<schedule_alarm::ScheduleAlarmState> store, platform::App& app,
                        std::shared_ptr<schedule_alarm::AlarmClock> clock) {
  schedule_alarm::spawn_alarm_thread(
      std::move(store), [&app](const schedule_alarm::DueAlarm& due) { fire_schedule_alarm(app, due); },
      std::move(clock));
}

}  // namespace brevant::application
