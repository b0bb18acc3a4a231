#include "platform/log.hpp"

#include <mutex>

namespace brevant::platform {
namespace {

std::mutex sink_mutex;
std::shared_ptr<LogSink> current_sink;

std::shared_ptr<LogSink> sink() {
  std::lock_guard lock(sink_mutex);
  return current_sink;
}

}  // namespace

void set_log_sink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(sink_mutex);
  current_sink = std::move(sink);
}

void log(LogLevel level, std::string_view target, std::string_view message) {
  if (auto target_sink = sink()) target_sink->write(level, target, message);
}

}  // namespace brevant::platform
