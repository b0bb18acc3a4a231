#pragma once
// What a due alarm does: bring the control window forward, ask for attention, show a desktop
// notification and tell the control window "schedule-alarm".

#include <memory>

#include "platform/app.hpp"
#include "schedule_alarm/alarm_store.hpp"
#include "schedule_alarm/alarm_thread.hpp"

namespace brevant::application {

// Called on the alarm thread; the window, notification and event steps are posted to the main thread.
void fire_schedule_alarm(platform::App& app, const schedule_alarm::DueAlarm& due);

// Starts the "schedule-alarms" thread over the store, firing into the application. The thread ends with the
// process, so the application must live until then (it is never torn down).
void spawn_alarm_firing(std::shared_ptr<schedule_alarm::ScheduleAlarmState> store, platform::App& app,
                        std::shared_ptr<schedule_alarm::AlarmClock> clock = schedule_alarm::system_alarm_clock());

}  // namespace brevant::application
