/*
 * Tests alarms from their JSON form to their firing. Decoding turns JSON into alarms or a precise
 * error, the store functions pick what is due and how long to sleep, and the alarm thread repeats
 * these two steps until woken. For the thread tests ManualClock replaces real time: a test waits
 * until the loop sleeps for the expected span, then moves the time or changes the alarms, and
 * Fired collects what went off. That order keeps the tests free of real delays.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "schedule_alarm/alarm_store.hpp"
#include "schedule_alarm/alarm_thread.hpp"
#include "schedule_alarm/schedule_alarm.hpp"

namespace {

using namespace brevant::schedule_alarm;
using namespace std::chrono_literals;
using nlohmann::json;

ScheduleAlarm alarm(std::string id, std::int64_t at) { return {std::move(id), at, "Title " + id, "Body"}; }

// Flattens to "group/id", which keeps the order and leaves out the other fields.
std::vector<std::string> ids(const std::vector<DueAlarm>& due) {
  std::vector<std::string> out;
  for (const auto& d : due) out.push_back(d.group + "/" + d.alarm.id);
  return out;
}

TEST(ScheduleAlarmDecoding, ReadsObjectsAndArrays) {
  // The unknown key is skipped, and an instant before the epoch is accepted.
  auto from_object = decode_schedule_alarm(
      json::parse(R"({"id":"a","fireAtMs":-5,"title":"T","body":"B","extra":1,"id":"b"})"));
  ASSERT_TRUE(from_object) << from_object.error();
  EXPECT_EQ(*from_object, (ScheduleAlarm{"b", -5, "T", "B"}));  // a repeated key counts with its last value

  // The array form goes by position: id, instant, title, body. The instant here is the largest
  // that fits 64 signed bits.
  auto from_array = decode_schedule_alarm(json::parse(R"(["a", 9223372036854775807, "", ""])"));
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(*from_array, (ScheduleAlarm{"a", 9223372036854775807, "", ""}));
}

TEST(ScheduleAlarmDecoding, ReportsTheFirstUnreadableValue) {
  // The list covers precedence too: an array of three with an unreadable 5.5 reports its length,
  // and an object without id and instant reports the id.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"id":"a","fireAtMs":1000.0,"title":"T","body":"B"})",
       "invalid type: floating point `1000.0`, expected i64"},
      {R"({"id":"a","fireAtMs":1e3,"title":"T","body":"B"})", "invalid type: floating point `1000.0`, expected i64"},
      {R"({"id":"a","fireAtMs":9223372036854775808,"title":"T","body":"B"})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id":"a","fireAtMs":"5","title":"T","body":"B"})", R"(invalid type: string "5", expected i64)"},
      {R"({"id":1,"fireAtMs":5,"title":"T","body":"B"})", "invalid type: integer `1`, expected a string"},
      {R"({"id":"a","fireAtMs":5,"title":null,"body":"B"})", "invalid type: null, expected a string"},
      // Values are examined in key order (body first), before any missing field is reported.
      {R"({"title":true,"body":false})", "invalid type: boolean `false`, expected a string"},
      {R"({"title":"T","body":"B"})", "missing field `id`"},
      {R"({"id":"a","fireAtMs":5,"title":"T"})", "missing field `body`"},
      {R"({"id":"a","title":"T","body":"B"})", "missing field `fireAtMs`"},
      {R"(["a", 5, "T"])", "invalid length 3, expected struct ScheduleAlarm with 4 elements"},
      {R"(["a", 5, "T", "B", "x"])", "invalid length 5, expected fewer elements in array"},
      {R"(["a", 5.5, "T"])", "invalid length 3, expected struct ScheduleAlarm with 4 elements"},
      {R"("a")", R"(invalid type: string "a", expected struct ScheduleAlarm)"},
  };
  for (const auto& [input, expected] : cases) {
    auto decoded = decode_schedule_alarm(json::parse(input));
    ASSERT_FALSE(decoded) << input;
    EXPECT_EQ(decoded.error(), expected) << input;
  }
  // A list fails as a whole with the error of its unreadable element, even when the one before it
  // was fine.
  EXPECT_EQ(decode_schedule_alarms(json::object()).error(), "invalid type: map, expected a sequence");
  EXPECT_EQ(decode_schedule_alarms(json::parse(R"([["a",1,"T","B"],{"id":"b"}])")).error(),
            "missing field `fireAtMs`");
}

TEST(ScheduleAlarmStore, TakesDueAlarmsByGroupThenListOrder) {
  AlarmGroups groups = {
      {"session-deadline", {alarm("d1", 10), alarm("d2", 500)}},
      {"schedule-start", {alarm("s1", 100), alarm("s2", 5), alarm("s3", 101)}},
  };
  // At 100, "s1" (100) and "s2" (5) are due and "s3" (101) is not; "d1" (10) comes after both
  // although it is earlier than "s1".
  auto due = take_due_alarms(groups, 100);
  // Every schedule-start alarm before any session-deadline one; list order wins over instants; due at == now.
  EXPECT_EQ(ids(due), (std::vector<std::string>{"schedule-start/s1", "schedule-start/s2", "session-deadline/d1"}));
  ASSERT_EQ(groups.size(), 2u);
  // What was taken is gone from the groups, and what was not due stays.
  EXPECT_EQ(groups["schedule-start"], std::vector<ScheduleAlarm>{alarm("s3", 101)});

  EXPECT_EQ(ids(take_due_alarms(groups, 1000)),
            (std::vector<std::string>{"schedule-start/s3", "session-deadline/d2"}));
  // A group whose last alarm was taken is removed, not left empty.
  EXPECT_TRUE(groups.empty());
}

TEST(ScheduleAlarmStore, WaitsUntilTheEarliestAlarmAtMostThirtySeconds) {
  const std::int64_t now = 1'700'000'000'000;
  EXPECT_EQ(alarm_wait({}, now), 30s);
  EXPECT_EQ(alarm_wait({{"g", {alarm("far", now + 600'000)}}}, now), 30s);
  // The smallest of 900, 250 and 20,000 ms wins, across groups and whatever the order.
  EXPECT_EQ(alarm_wait({{"a", {alarm("x", now + 900)}}, {"b", {alarm("y", now + 250), alarm("z", now + 20'000)}}}, now),
            250ms);
  // The difference is 2^64 - 2, more than 64 signed bits hold, so a plain subtraction would
  // overflow; the longest wait has to come out all the same.
  EXPECT_EQ(alarm_wait({{"g", {alarm("max", INT64_MAX)}}}, INT64_MIN + 1), 30s);
}

// A clock whose time only moves when the test says so; a wait lasts until the store or the test wakes it.
class ManualClock final : public AlarmClock {
 public:
  std::int64_t now_ms() override { return now_.load(); }

  void wait(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
            std::chrono::milliseconds timeout) override {
    {
      std::lock_guard guard(mutex_);
      // The loop calls this with the store's lock held. Mutex and condition are noted so that
      // advance() can wake the loop from outside.
      store_lock_ = lock.mutex();
      store_changed_ = &changed;
      waits_.push_back(timeout);
    }
    observed_.notify_all();
    // Ignores the timeout and has no condition to check: after any wake-up the loop looks at its
    // alarms again and comes back if none is due.
    changed.wait(lock);
  }

  // Moves the time on and wakes the loop as the end of its wait would.
  void advance(std::chrono::milliseconds by) {
    // Needs a wait already noted, so call sleeps_for first. The pointers are copied and `mutex_`
    // released before the store's lock is taken: wait() takes the two in the other order, and
    // holding both here could deadlock.
    std::mutex* store_lock;
    std::condition_variable* store_changed;
    {
      std::lock_guard guard(mutex_);
      store_lock = store_lock_;
      store_changed = store_changed_;
    }
    {
      // Once the store's lock is ours, the loop sits in its wait and cannot miss the wake-up.
      std::lock_guard guard(*store_lock);
      now_ += by.count();
    }
    store_changed->notify_all();
  }

  // Waits (bounded) until the loop sleeps with this timeout.
  bool sleeps_for(std::chrono::milliseconds timeout) {
    std::unique_lock guard(mutex_);
    // Looks at the latest wait only.
    return observed_.wait_for(guard, 5s, [&] { return !waits_.empty() && waits_.back() == timeout; });
  }

 private:
  std::atomic<std::int64_t> now_{1'700'000'000'000};
  std::mutex mutex_;
  std::condition_variable observed_;
  std::vector<std::chrono::milliseconds> waits_;
  std::mutex* store_lock_ = nullptr;
  std::condition_variable* store_changed_ = nullptr;
};

// Filled on the alarm thread and read by the test, hence the lock; reaches() waits up to five
// seconds for the count.
class Fired {
 public:
  void add(const DueAlarm& due) {
    {
      std::lock_guard guard(mutex_);
      fired_.push_back(due.group + "/" + due.alarm.id);
    }
    changed_.notify_all();
  }
  bool reaches(std::size_t count) {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, 5s, [&] { return fired_.size() >= count; });
  }
  std::vector<std::string> list() {
    std::lock_guard guard(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> fired_;
};

TEST(ScheduleAlarmThread, FiresDueAlarmsInTimeOrder) {
  // Clock, state and list are shared pointers and captured by value, so they stay valid should the
  // thread outlive the test.
  auto clock = std::make_shared<ManualClock>();
  auto state = std::make_shared<ScheduleAlarmState>();
  auto fired = std::make_shared<Fired>();
  spawn_alarm_thread(state, [fired](const DueAlarm& due) { fired->add(due); }, clock);
  ASSERT_TRUE(clock->sleeps_for(30s));  // nothing to do: the longest sleep

  const std::int64_t now = clock->now_ms();
  set_schedule_alarms(*state, "schedule-start", {alarm("late", now + 200), alarm("early", now + 50)});
  ASSERT_TRUE(clock->sleeps_for(50ms));
  clock->advance(50ms);
  ASSERT_TRUE(fired->reaches(1));
  // 200 - 50 = 150 ms are left for "late".
  ASSERT_TRUE(clock->sleeps_for(150ms));
  EXPECT_EQ(fired->list(), std::vector<std::string>{"schedule-start/early"});

  // A past alarm fires at once; replacing the group drops "late", an empty list removes the group.
  set_schedule_alarms(*state, "session-deadline", {alarm("past", now - 1)});
  ASSERT_TRUE(fired->reaches(2));
  set_schedule_alarms(*state, "schedule-start", {alarm("replaced", clock->now_ms() + 10'000)});
  // Had "late" survived the replacement, the loop would sleep 150 ms and not ten seconds.
  ASSERT_TRUE(clock->sleeps_for(10'000ms));
  set_schedule_alarms(*state, "schedule-start", {});
  ASSERT_TRUE(clock->sleeps_for(30s));
  // Far beyond the instants of "late" and "replaced"; neither may show up in the list.
  clock->advance(60s);
  ASSERT_TRUE(clock->sleeps_for(30s));
  EXPECT_EQ(fired->list(), (std::vector<std::string>{"schedule-start/early", "session-deadline/past"}));
}

TEST(ScheduleAlarmThread, FiresWithoutHoldingTheStoreLock) {
  auto clock = std::make_shared<ManualClock>();
  auto state = std::make_shared<ScheduleAlarmState>();
  auto fired = std::make_shared<Fired>();
  // Setting alarms from inside the fire callback would deadlock if the loop held its lock.
  spawn_alarm_thread(state, [state, fired](const DueAlarm& due) {
    // "second" is already due but can fire only after this callback returns, so "first" is added
    // before it.
    if (due.alarm.id == "first") set_schedule_alarms(*state, "g", {alarm("second", 0)});
    fired->add(due);
  }, clock);
  set_schedule_alarms(*state, "g", {alarm("first", 0)});
  ASSERT_TRUE(fired->reaches(2));
  EXPECT_EQ(fired->list(), (std::vector<std::string>{"g/first", "g/second"}));
}

TEST(ScheduleAlarmThread, SystemClockCountsMillisecondsSinceTheEpoch) {
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  auto read = system_alarm_clock()->now_ms();
  EXPECT_GE(read, before);
  // The margin is wide enough for a slow machine, yet a clock counting microseconds would be far
  // beyond it, and one counting seconds would fail the check above.
  EXPECT_LT(read - before, 60'000);
}

}  // namespace
