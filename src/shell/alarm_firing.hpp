#pragma once
// What a due alarm does: bring the control window forward, ask for attention, show a desktop
// notification and tell the control window "schedule-alarm".

#include "platform/app.hpp"
#include "schedule_alarm/alarm_store.hpp"

namespace brevant::shell {

// Called on the alarm thread; the window, notification and event steps are posted to the main thread.
void fire_schedule_alarm(platform::App& app, const schedule_alarm::DueAlarm& due);

}  // namespace brevant::shell
