#pragma once
// The log plugin's file: one line per record, a size limit after which the file is started anew.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/log.hpp"
#include "platform/result.hpp"

namespace brevant::platform {

using LogClock = std::function<std::chrono::system_clock::time_point()>;

struct LogFileSettings {
  std::filesystem::path path;
  std::uint64_t max_file_size = 10'485'760;
  LogLevel level = LogLevel::info;  // records above this level (debug, trace) are dropped
  LogClock clock = [] { return std::chrono::system_clock::now(); };
};

// "[2024-05-01][21:30:00][target][INFO] message\n", date and time in UTC. In the target and the message, line
// breaks, tabs and every other control character (C0, DEL, C1) and the Unicode line and paragraph separators
// are written as escapes ("\n", "\r", "\t", "\x1b", "\u2028"), so that one record is always one line and none
// can drive a terminal; a backslash as "\\" so that an escape never reads like the same characters written.
std::string format_log_line(std::chrono::system_clock::time_point time, LogLevel level,
                            std::string_view target, std::string_view message);

class LogFile final : public LogSink {
 public:
  // Opens (or creates) the file for appending; a file already at the size limit is started anew.
  static std::expected<std::shared_ptr<LogFile>, std::string> open(LogFileSettings settings);

  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() override;

  // Before a record that would take a non-empty file past the limit, the file is deleted and started anew;
  // a record larger than the limit is still written whole into the empty file.
  void write(LogLevel level, std::string_view target, std::string_view message) override;

 private:
  LogFile(LogFileSettings settings, int fd) : settings_(std::move(settings)), fd_(fd) {}
  Status follow_path();
  Status start_anew();
  Status append(std::string_view line);

  LogFileSettings settings_;
  std::mutex mutex_;
  int fd_;
};

}  // namespace brevant::platform
