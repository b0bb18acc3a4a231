#include "platform/download_destination.hpp"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "platform/concat.hpp"

namespace brevant::platform {
namespace {

constexpr std::string_view default_stem = "download";
constexpr std::size_t default_name_max = 255;
// More copies of one name than anyone keeps; the search ends there instead of running on.
constexpr unsigned max_copies = 10'000;

bool has_control_character(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F;
  });
}

// "download" with the extension of the data address's image type ("data:image/png;…" gives ".png").
std::string default_name(std::string_view uri) {
  constexpr std::string_view image = "data:image/";
  if (!uri.starts_with(image)) return std::string(default_stem);
  std::string_view type = uri.substr(image.size());
  type = type.substr(0, type.find_first_of(";,+"));
  const bool plain = !type.empty() && type.size() <= 8 && std::all_of(type.begin(), type.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
  return plain ? concat(default_stem, ".", type) : std::string(default_stem);
}

// What the browser suggests when the page gave no usable name: the data address's last piece, to which it may
// have added an extension ("png;base64,iVBOR…==.png").
bool taken_from_address(std::string_view name, std::string_view uri) {
  if (!uri.starts_with("data:")) return false;
  const std::size_t point = name.find_last_of('.');
  return uri.ends_with(name) || (point != std::string_view::npos && point > 0 && uri.ends_with(name.substr(0, point)));
}

// Only the last component of the suggestion counts, so a name can never leave the directory.
std::string usable_name(std::string_view suggested, std::string_view uri) {
  std::string_view name = suggested.substr(suggested.find_last_of('/') + 1);
  if (name.empty() || name == "." || name == ".." || has_control_character(name) || taken_from_address(name, uri)) {
    return default_name(uri);
  }
  return std::string(name);
}

// The text cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
  return text.substr(0, limit);
}

std::size_t name_max_of(const std::filesystem::path& directory) {
  const long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : default_name_max;
}

}  // namespace

std::string download_file_name(std::string_view suggested_name, std::string_view uri, std::size_t name_max,
                               unsigned copy) {
  const std::string name = usable_name(suggested_name, uri);
  // A leading point is a hidden file's name, not an extension.
  const std::size_t point = name.find_last_of('.');
  const bool has_extension = point != std::string::npos && point > 0;
  const std::string_view stem = std::string_view(name).substr(0, has_extension ? point : name.size());
  std::string_view extension = has_extension ? std::string_view(name).substr(point) : std::string_view();
  const std::string suffix = copy == 0 ? std::string() : concat(" (", copy, ")");
  // An extension is kept when it leaves room for at least one character of the stem (four bytes at most).
  if (extension.size() + suffix.size() + 4 > name_max) extension = {};
  const std::string_view base = extension.empty() ? std::string_view(name) : stem;
  const std::size_t room = name_max > extension.size() + suffix.size() ? name_max - extension.size() - suffix.size() : 0;
  return concat(cut(base, room), suffix, extension);
}

std::expected<std::filesystem::path, std::string> unique_download_path(const std::filesystem::path& directory,
                                                                       std::string_view suggested_name,
                                                                       std::string_view uri) {
  const std::size_t name_max = name_max_of(directory);
  for (unsigned copy = 0; copy <= max_copies; ++copy) {
    const std::filesystem::path candidate = directory / download_file_name(suggested_name, uri, name_max, copy);
    std::error_code error;
    const auto type = std::filesystem::symlink_status(candidate, error).type();
    if (type == std::filesystem::file_type::not_found) return candidate;
    if (error) return std::unexpected(concat("cannot look for ", candidate.string(), ": ", error.message()));
  }
  return std::unexpected(concat("no free file name for ", download_file_name(suggested_name, uri, name_max, 0),
                                " in ", directory.string()));
}

}  // namespace brevant::platform
