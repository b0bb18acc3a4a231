#pragma once
// Process-wide logging: every native module logs through here, the log plugin decides where it goes.

#include <memory>
#include <string_view>

namespace brevant::platform {

enum class LogLevel { error, warn, info, debug, trace };

// Where records go once the log plugin is installed.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(LogLevel level, std::string_view target, std::string_view message) = 0;
};

// Installs the process-wide sink (the log plugin does this while the application is built).
void set_log_sink(std::shared_ptr<LogSink> sink);

// Writes one record; without a sink the record is dropped. Safe from any thread.
void log(LogLevel level, std::string_view target, std::string_view message);

inline void log_error(std::string_view target, std::string_view message) {
  log(LogLevel::error, target, message);
}
inline void log_info(std::string_view target, std::string_view message) {
  log(LogLevel::info, target, message);
}
inline void log_warn(std::string_view target, std::string_view message) {
  log(LogLevel::warn, target, message);
}

}  // namespace brevant::platform
