#pragma once
// The per-user base directories of the desktop (XDG base directories).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brevant::platform {

// $XDG_STATE_HOME, else ~/.local/state.
std::expected<std::filesystem::path, std::string> state_home();
// $XDG_DATA_HOME, else ~/.local/share.
std::expected<std::filesystem::path, std::string> data_home();
// $XDG_RUNTIME_DIR, else the directory /tmp/<name>-<uid>, created private to this user and checked to be so.
std::expected<std::filesystem::path, std::string> runtime_dir(std::string_view fallback_name);

}  // namespace brevant::platform
