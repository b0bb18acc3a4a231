#pragma once
// The alarm store: the alarms of each group, and the loop of the alarm thread that fires them when due.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "schedule_alarm/schedule_alarm.hpp"

namespace brevant::schedule_alarm {

// Group name to its alarms in the order the interface sent them; no list is empty.
using AlarmGroups = std::map<std::string, std::vector<ScheduleAlarm>>;

struct DueAlarm {
  std::string group;
  ScheduleAlarm alarm;
};

// The alarm thread wakes at least this often, so a change of the system clock is seen.
constexpr std::chrono::milliseconds max_alarm_wait{30'000};

// Takes every alarm with fireAtMs <= now out of the groups, ordered by group name, then by list position,
// and drops the groups left empty.
std::vector<DueAlarm> take_due_alarms(AlarmGroups& groups, std::int64_t now_ms);

// How long to sleep until the earliest alarm: 0 to max_alarm_wait.
std::chrono::milliseconds alarm_wait(const AlarmGroups& groups, std::int64_t now_ms);

// What the alarm loop reads the time from and sleeps with.
class AlarmClock {
 public:
  virtual ~AlarmClock() = default;
  virtual std::int64_t now_ms() = 0;  // milliseconds since the Unix epoch
  // Waits on `changed` (whose mutex `lock` holds) until notified, woken spuriously or `timeout` passed.
  virtual void wait(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                    std::chrono::milliseconds timeout) = 0;
};

// Runs without the store's lock held; may call back into the store.
using FireAlarm = std::function<void(const DueAlarm&)>;

class ScheduleAlarmState {
 public:
  // Files the list under the group, replacing its earlier alarms, or removes the group when the list is
  // empty; then wakes the alarm loop.
  void replace_group(const std::string& group, std::vector<ScheduleAlarm> alarms);

  // The alarm thread's loop: fires every alarm once it is due, one after the other. Never returns.
  [[noreturn]] void run_alarm_loop(AlarmClock& clock, const FireAlarm& fire);

 private:
  std::mutex lock_;  // the "schedule alarm lock"; guards groups_
  std::condition_variable changed_;
  AlarmGroups groups_;
};

// The command's body: logs the new count and replaces the group.
void set_schedule_alarms(ScheduleAlarmState& state, const std::string& group, std::vector<ScheduleAlarm> alarms);

}  // namespace brevant::schedule_alarm
