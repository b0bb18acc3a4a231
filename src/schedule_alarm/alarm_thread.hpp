#pragma once
// The "schedule-alarms" thread.

#include <memory>

#include "schedule_alarm/alarm_store.hpp"

namespace brevant::schedule_alarm {

// The system clock, in whole milliseconds since the Unix epoch (0 before it), sleeping on the store's
// condition variable.
std::shared_ptr<AlarmClock> system_alarm_clock();

// Starts the detached thread "schedule-alarms" running the store's alarm loop; it ends with the process.
// When no thread can be created the program stops.
void spawn_alarm_thread(std::shared_ptr<ScheduleAlarmState> state, FireAlarm fire,
                        std::shared_ptr<AlarmClock> clock = system_alarm_clock());

}  // namespace brevant::schedule_alarm
