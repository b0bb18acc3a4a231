#include "schedule_alarm/schedule_alarm.hpp"

#include <array>
#include <limits>

#include "platform/json_reader.hpp"

namespace brevant::schedule_alarm {

namespace {

using nlohmann::json;

constexpr std::string_view struct_name = "struct ScheduleAlarm";

std::expected<std::int64_t, std::string> read_instant(const json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto magnitude = value.get<std::uint64_t>();
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected("invalid value: " + json_reader::describe(value) + ", expected i64");
    }
    return static_cast<std::int64_t>(magnitude);
  }
  return std::unexpected(json_reader::invalid_type(value, "i64"));
}

template <class T>
std::expected<void, std::string> assign(T& target, std::expected<T, std::string> read) {
  if (!read) return std::unexpected(read.error());
  target = *std::move(read);
  return {};
}

// The fields in declared order: id, fireAtMs, title, body.
constexpr std::array<std::string_view, 4> field_keys = {"id", "fireAtMs", "title", "body"};

std::expected<void, std::string> read_field(std::size_t field, const json& value, ScheduleAlarm& alarm) {
  switch (field) {
    case 0:
      return assign(alarm.id, json_reader::read_text(value));
    case 1:
      return assign(alarm.fire_at_ms, read_instant(value));
    case 2:
      return assign(alarm.title, json_reader::read_text(value));
    default:
      return assign(alarm.body, json_reader::read_text(value));
  }
}

std::expected<ScheduleAlarm, std::string> decode_object(const json& object) {
  ScheduleAlarm alarm;
  std::array<bool, 4> seen{};
  // The object's keys come in byte order, so the first unreadable value is found in that order.
  for (const auto& [key, value] : object.items()) {
    for (std::size_t field = 0; field < field_keys.size(); ++field) {
      if (key != field_keys[field]) continue;
      if (auto read = read_field(field, value, alarm); !read) return std::unexpected(read.error());
      seen[field] = true;
    }
  }
  for (std::size_t field = 0; field < field_keys.size(); ++field) {
    if (!seen[field]) return std::unexpected("missing field `" + std::string(field_keys[field]) + "`");
  }
  return alarm;
}

std::expected<ScheduleAlarm, std::string> decode_array(const json& array) {
  if (array.size() < field_keys.size()) {
    return std::unexpected("invalid length " + std::to_string(array.size()) + ", expected " +
                           std::string(struct_name) + " with 4 elements");
  }
  ScheduleAlarm alarm;
  for (std::size_t field = 0; field < field_keys.size(); ++field) {
    if (auto read = read_field(field, array[field], alarm); !read) return std::unexpected(read.error());
  }
  if (array.size() > field_keys.size()) {
    return std::unexpected("invalid length " + std::to_string(array.size()) + ", expected fewer elements in array");
  }
  return alarm;
}

}  // namespace

std::expected<ScheduleAlarm, std::string> decode_schedule_alarm(const json& value) {
  if (value.is_object()) return decode_object(value);
  if (value.is_array()) return decode_array(value);
  return std::unexpected(json_reader::invalid_type(value, struct_name));
}

std::expected<std::vector<ScheduleAlarm>, std::string> decode_schedule_alarms(const json& value) {
  if (!value.is_array()) return std::unexpected(json_reader::invalid_type(value, "a sequence"));
  std::vector<ScheduleAlarm> alarms;
  alarms.reserve(value.size());
  for (const auto& element : value) {
    auto alarm = decode_schedule_alarm(element);
    if (!alarm) return std::unexpected(alarm.error());
    alarms.push_back(*std::move(alarm));
  }
  return alarms;
}

}  // namespace brevant::schedule_alarm
