#pragma once
// Removes log files older than seven days from the top level of the log directory.

#include <chrono>
#include <filesystem>
#include <string_view>

namespace brevant::shell {

inline constexpr std::chrono::seconds LOG_MAX_AGE{604'800};

// Deletes every regular file (no directory, no symbolic link) in `directory` whose last write lies more
// than LOG_MAX_AGE before `now`, except the log file that is being written (`current_log`, a file name).
// Failures are logged and skipped.
void prune_old_logs(const std::filesystem::path& directory, std::string_view current_log,
                    std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

}  // namespace brevant::shell
