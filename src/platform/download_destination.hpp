#pragma once
// Where a download the page started is saved: the suggested file name, kept to its last component and to the
// file system's length limit, in the given directory, with " (1)", " (2)" … before the extension while a file
// of that name exists.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brevant::platform {

// The file name of a download's try number `copy` (0 for the first): the last component of the suggested name,
// or "download" with the image's extension when that is empty, "." or "..", holds a control character, or is
// the data address's own last piece (what the browser suggests when the page gave no usable name); then
// " (copy)" before the extension from the first copy on, the name cut to at most `name_max` bytes on a UTF-8
// character boundary, keeping its extension and that suffix.
std::string download_file_name(std::string_view suggested_name, std::string_view uri, std::size_t name_max,
                               unsigned copy);

// The first name of download_file_name that no file in the directory holds; an error that says why when the
// directory cannot be looked into or every name up to a bound is taken.
std::expected<std::filesystem::path, std::string> unique_download_path(const std::filesystem::path& directory,
                                                                       std::string_view suggested_name,
                                                                       std::string_view uri);

}  // namespace brevant::platform
