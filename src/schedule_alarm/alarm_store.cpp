#include "schedule_alarm/alarm_store.hpp"

#include <algorithm>

#include "platform/log.hpp"

namespace brevant::schedule_alarm {

namespace {

constexpr std::string_view log_target = "velorin_lib::schedule_alarm";

// Splits one group's list into the due alarms and the pending ones, both in list order.
std::pair<std::vector<ScheduleAlarm>, std::vector<ScheduleAlarm>> split_due_alarms(
    std::vector<ScheduleAlarm> alarms, std::int64_t now_ms) {
  std::vector<ScheduleAlarm> due;
  std::vector<ScheduleAlarm> pending;
  for (auto& alarm : alarms) (alarm.fire_at_ms <= now_ms ? due : pending).push_back(std::move(alarm));
  return {std::move(due), std::move(pending)};
}

void tag_due_alarms_with_group(std::vector<ScheduleAlarm> due, const std::string& group,
                               std::vector<DueAlarm>& result) {
  for (auto& alarm : due) result.push_back({group, std::move(alarm)});
}

void drop_empty_alarm_groups(AlarmGroups& groups) {
  std::erase_if(groups, [](const auto& group) { return group.second.empty(); });
}

}  // namespace

std::vector<DueAlarm> take_due_alarms(AlarmGroups& groups, std::int64_t now_ms) {
  std::vector<DueAlarm> result;
  for (auto& [group, alarms] : groups) {
    auto [due, pending] = split_due_alarms(std::move(alarms), now_ms);
    alarms = std::move(pending);
    tag_due_alarms_with_group(std::move(due), group, result);
  }
  drop_empty_alarm_groups(groups);
  return result;
}

std::chrono::milliseconds alarm_wait(const AlarmGroups& groups, std::int64_t now_ms) {
  auto wait = static_cast<std::uint64_t>(max_alarm_wait.count());
  for (const auto& [group, alarms] : groups) {
    for (const auto& alarm : alarms) {
      if (alarm.fire_at_ms <= now_ms) return std::chrono::milliseconds(0);
      // The distance between any two signed 64-bit instants fits an unsigned one.
      wait = std::min(wait, static_cast<std::uint64_t>(alarm.fire_at_ms) - static_cast<std::uint64_t>(now_ms));
    }
  }
  return std::chrono::milliseconds(static_cast<std::int64_t>(wait));
}

void ScheduleAlarmState::replace_group(const std::string& group, std::vector<ScheduleAlarm> alarms) {
  {
    std::lock_guard guard(lock_);
    if (alarms.empty()) {
      groups_.erase(group);
    } else {
      groups_.insert_or_assign(group, std::move(alarms));
    }
  }
  changed_.notify_all();
}

void ScheduleAlarmState::run_alarm_loop(AlarmClock& clock, const FireAlarm& fire) {
  std::unique_lock lock(lock_);
  for (;;) {
    const std::int64_t now = clock.now_ms();
    auto due = take_due_alarms(groups_, now);
    if (!due.empty()) {
      lock.unlock();
      for (const auto& alarm : due) fire(alarm);
      lock.lock();
      continue;
    }
    clock.wait(changed_, lock, alarm_wait(groups_, now));
  }
}

void set_schedule_alarms(ScheduleAlarmState& state, const std::string& group, std::vector<ScheduleAlarm> alarms) {
  platform::log_info(log_target,
                     "set_schedule_alarms: " + group + ": " + std::to_string(alarms.size()) + " pending");
  state.replace_group(group, std::move(alarms));
}

}  // namespace brevant::schedule_alarm
