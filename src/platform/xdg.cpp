#include "platform/xdg.hpp"

#include "platform/concat.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace brevant::platform {
namespace {

// An absolute path from the environment; relative and empty values are ignored, as the desktop does.
std::optional<std::filesystem::path> absolute_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::expected<std::filesystem::path, std::string> home() {
  if (auto from_env = absolute_from_env("HOME")) return *from_env;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return std::filesystem::path(entry->pw_dir);
  }
  return std::unexpected(std::string("the home directory is unknown (HOME is not set)"));
}

std::expected<std::filesystem::path, std::string> base_dir(const char* variable, const char* under_home) {
  if (auto from_env = absolute_from_env(variable)) return *from_env;
  auto dir = home();
  if (!dir) return dir;
  return *dir / under_home;
}

}  // namespace

std::expected<std::filesystem::path, std::string> state_home() {
  return base_dir("XDG_STATE_HOME", ".local/state");
}

std::expected<std::filesystem::path, std::string> data_home() {
  return base_dir("XDG_DATA_HOME", ".local/share");
}

std::expected<std::filesystem::path, std::string> runtime_dir(std::string_view fallback_name) {
  if (auto from_env = absolute_from_env("XDG_RUNTIME_DIR")) return *from_env;
  std::filesystem::path dir = concat("/tmp/", fallback_name, "-", ::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(concat("cannot create ", dir.string(), ": ", std::strerror(errno)));
  }
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) {
    return std::unexpected(concat("cannot inspect ", dir.string(), ": ", std::strerror(errno)));
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    return std::unexpected(concat(dir.string(), " is not a directory private to this user"));
  }
  return dir;
}

}  // namespace brevant::platform
