#include "schedule_alarm/alarm_thread.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace brevant::schedule_alarm {

namespace {

class SystemAlarmClock final : public AlarmClock {
 public:
  std::int64_t now_ms() override {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  }

  void wait(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
            std::chrono::milliseconds timeout) override {
    changed.wait_for(lock, timeout);
  }
};

}  // namespace

std::shared_ptr<AlarmClock> system_alarm_clock() {
  static const auto clock = std::make_shared<SystemAlarmClock>();
  return clock;
}

void spawn_alarm_thread(std::shared_ptr<ScheduleAlarmState> state, FireAlarm fire,
                        std::shared_ptr<AlarmClock> clock) {
  try {
    std::thread([state = std::move(state), fire = std::move(fire), clock = std::move(clock)] {
      pthread_setname_np(pthread_self(), "schedule-alarms");
      state->run_alarm_loop(*clock, fire);
    }).detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "spawn schedule alarm thread: %s\n", error.what());
    std::abort();
  }
}

}  // namespace brevant::schedule_alarm
