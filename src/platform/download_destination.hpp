#pragma once
// Where a download the page started is saved: the suggested file name, kept to its last component, in the
// given directory, with " (1)", " (2)" … before the extension while a file of that name exists.

#include <filesystem>
#include <string_view>

namespace brevant::platform {

std::filesystem::path unique_download_path(const std::filesystem::path& directory, std::string_view suggested_name);

}  // namespace brevant::platform
