#pragma once
// One alarm as the interface hands it over, and how it is read from JSON.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brevant::schedule_alarm {

struct ScheduleAlarm {
  std::string id;
  std::int64_t fire_at_ms = 0;  // milliseconds since the Unix epoch
  std::string title;
  std::string body;

  bool operator==(const ScheduleAlarm&) const = default;
};

// An object with the keys id, fireAtMs, title and body (others ignored), or an array of the four values in
// that order. The error is the reader's description of the first value it cannot take.
std::expected<ScheduleAlarm, std::string> decode_schedule_alarm(const nlohmann::json& value);

// A JSON array of alarms.
std::expected<std::vector<ScheduleAlarm>, std::string> decode_schedule_alarms(const nlohmann::json& value);

}  // namespace brevant::schedule_alarm
