#include "platform/download_destination.hpp"

#include <string>
#include <system_error>

namespace brevant::platform {
namespace {

constexpr std::string_view fallback_name = "download";

// Only the last component of the suggestion counts, so a name can never leave the directory.
std::string file_name_of(std::string_view suggested) {
  auto slash = suggested.find_last_of('/');
  std::string name(slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
  if (name.empty() || name == "." || name == "..") return std::string(fallback_name);
  return name;
}

bool taken(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

}  // namespace

std::filesystem::path unique_download_path(const std::filesystem::path& directory, std::string_view suggested_name) {
  const std::filesystem::path name = file_name_of(suggested_name);
  std::filesystem::path candidate = directory / name;
  // A leading point is a hidden file's name, not an extension.
  const bool hidden = name.string().front() == '.';
  const std::string stem = hidden ? name.string() : name.stem().string();
  const std::string extension = hidden ? std::string() : name.extension().string();
  for (int copy = 1; taken(candidate); ++copy) {
    candidate = directory / (stem + " (" + std::to_string(copy) + ")" + extension);
  }
  return candidate;
}

}  // namespace brevant::platform
