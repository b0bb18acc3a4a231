#pragma once
// Removes log files older than seven days from the top level of the log directory.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

namespace brevant::application {

inline constexpr std::chrono::seconds LOG_MAX_AGE{604'800};

// Deletes one file; answers why it could not (no error when it is gone).
using FileRemover = std::function<std::error_code(const std::filesystem::path& file)>;

// The file system's own removal.
std::error_code remove_file(const std::filesystem::path& file);

// Deletes every regular file (no directory, no symbolic link) in `directory` whose last write lies more
// than LOG_MAX_AGE before `now`, except the log file that is being written (`current_log`, a file name).
// Failures are logged and skipped.
void prune_old_logs(const std::filesystem::path& directory, std::string_view current_log,
                    std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now(),
                    const FileRemover& remover = remove_file);

}  // namespace brevant::application
