#include "platform/log_file.hpp"

#include "platform/concat.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <iostream>

namespace brevant::platform {
namespace {

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::error:
      return "ERROR";
    case LogLevel::warn:
      return "WARN";
    case LogLevel::info:
      return "INFO";
    case LogLevel::debug:
      return "DEBUG";
    case LogLevel::trace:
      return "TRACE";
  }
  return "INFO";
}

void append_hex_escape(std::string& out, std::string_view prefix, unsigned value, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

// The code point of the well-formed two- or three-byte UTF-8 sequence at the start of the text, with its
// length; 0 and 0 for anything else (ASCII, stray bytes, and four-byte sequences, which hold nothing escaped).
std::pair<unsigned, std::size_t> leading_code_point(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto continues = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  if (byte(0) >= 0xC2 && byte(0) <= 0xDF && continues(1)) return {((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F), 2};
  if ((byte(0) & 0xF0) == 0xE0 && continues(1) && continues(2)) {
    unsigned code_point = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    if (code_point >= 0x800) return {code_point, 3};
  }
  return {0, 0};
}

// C1 controls (U+0085, the next line, among them), the line and paragraph separators, the bidirectional marks
// (the Arabic letter mark among them), embeddings, overrides and isolates (which reorder what a terminal
// shows) and the byte order mark.
bool is_escaped_code_point(unsigned code_point) {
  return (code_point >= 0x80 && code_point <= 0x9F) || code_point == 0x061C || code_point == 0x200E ||
         code_point == 0x200F || (code_point >= 0x2028 && code_point <= 0x202E) ||
         (code_point >= 0x2066 && code_point <= 0x2069) || code_point == 0xFEFF;
}

// One record is always one line, and nothing in it can drive a terminal: CR, LF and tab as "\r", "\n" and "\t",
// the other C0 controls and DEL as "\xHH", the characters above as "\uHHHH", and the backslash doubled so that
// none of these reads like the same characters written literally.
void append_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      append_hex_escape(out, "\\x", c, 2);
    } else if (auto [code_point, length] = leading_code_point(text.substr(i)); is_escaped_code_point(code_point)) {
      append_hex_escape(out, "\\u", code_point, 4);
      i += length;
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
}

std::string system_error(std::string_view what, const std::filesystem::path& path) {
  return concat(what, " ", path.string(), ": ", std::strerror(errno));
}

std::expected<int, std::string> open_for_append(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(system_error("cannot open log file", path));
  return fd;
}

}  // namespace

std::string format_log_line(std::chrono::system_clock::time_point time, LogLevel level,
                            std::string_view target, std::string_view message) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d][", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string line = stamp;
  append_escaped(line, target);
  line += "][";
  line += level_name(level);
  line += "] ";
  append_escaped(line, message);
  line += '\n';
  return line;
}

std::expected<std::shared_ptr<LogFile>, std::string> LogFile::open(LogFileSettings settings) {
  auto fd = open_for_append(settings.path);
  if (!fd) return std::unexpected(fd.error());
  std::shared_ptr<LogFile> file(new LogFile(std::move(settings), *fd));
  struct stat info {};
  if (::fstat(file->fd_, &info) != 0)
    return std::unexpected(system_error("cannot read the size of", file->settings_.path));
  if (static_cast<std::uint64_t>(info.st_size) >= file->settings_.max_file_size) {
    if (auto started = file->start_anew(); !started) return std::unexpected(started.error());
  }
  return file;
}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

void LogFile::write(LogLevel level, std::string_view target, std::string_view message) {
  if (level > settings_.level) return;
  std::string line = format_log_line(settings_.clock(), level, target, message);
  std::lock_guard lock(mutex_);
  if (auto appended = append(line); !appended) std::cerr << "log: " << appended.error() << '\n';
}

// Another process of the application (a second launch) may have started the file anew meanwhile: write to
// the file that the path names now, not to a deleted one.
Status LogFile::follow_path() {
  struct stat open_file {};
  struct stat named_file {};
  bool same = ::fstat(fd_, &open_file) == 0 && ::stat(settings_.path.c_str(), &named_file) == 0 &&
              open_file.st_dev == named_file.st_dev && open_file.st_ino == named_file.st_ino;
  if (same) return {};
  auto fd = open_for_append(settings_.path);
  if (!fd) return std::unexpected(fd.error());
  ::close(fd_);
  fd_ = *fd;
  return {};
}

Status LogFile::start_anew() {
  if (::unlink(settings_.path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(system_error("cannot delete log file", settings_.path));
  }
  auto fd = open_for_append(settings_.path);
  if (!fd) return std::unexpected(fd.error());
  ::close(fd_);
  fd_ = *fd;
  return {};
}

Status LogFile::append(std::string_view line) {
  if (auto followed = follow_path(); !followed) return followed;
  struct stat info {};
  if (::fstat(fd_, &info) != 0)
    return std::unexpected(system_error("cannot read the size of", settings_.path));
  auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > 0 && size + line.size() > settings_.max_file_size) {
    if (auto started = start_anew(); !started) return started;
  }
  while (!line.empty()) {
    ssize_t written = ::write(fd_, line.data(), line.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error("cannot write to log file", settings_.path));
    }
    line.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace brevant::platform
