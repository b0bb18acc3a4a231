/*
 * Walks one level of a directory and hands regular files that are old enough to a remover. The
 * checks go from type to name to age, and an entry that fails one, or whose status or write time
 * cannot be read, stays in place. A failed removal is logged and does not stop the walk.
 */
#include "application/log_pruning.hpp"

#include <system_error>

#include "application/log_target.hpp"
#include "platform/log.hpp"

namespace brevant::application {

namespace fs = std::filesystem;

std::error_code remove_file(const fs::path& file) {
  std::error_code error;
  fs::remove(file, error);
  return error;
}

void prune_old_logs(const fs::path& directory, std::string_view current_log, fs::file_time_type now,
                    const FileRemover& remover) {
  std::error_code error;
  fs::directory_iterator entries(directory, error);
  if (error) {
    platform::log_warn(log_target, "prune_old_logs: read_dir(" + directory.string() + ") failed: " + error.message());
    return;
  }
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    const fs::directory_entry& entry = *entries;
    // The entry itself, not what a link points to.
    std::error_code entry_error;
    const auto status = entry.symlink_status(entry_error);
    if (entry_error || !fs::is_regular_file(status)) continue;
    if (entry.path().filename() == current_log) continue;
    const auto written = entry.last_write_time(entry_error);
    // A write time later than `now` gives no usable age, so the file is kept.
    if (entry_error || written > now) continue;
    // An age of exactly 604800 seconds is still kept; 604801 seconds is pruned.
    if (now - written <= LOG_MAX_AGE) continue;
    if (const std::error_code removal = remover(entry.path())) {
      platform::log_warn(log_target,
                         "prune_old_logs: remove_file(" + entry.path().string() + ") failed: " + removal.message());
    }
  }
}

}  // namespace brevant::application
