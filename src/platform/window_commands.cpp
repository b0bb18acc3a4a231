#include "platform/window_commands.hpp"

#include <nlohmann/json.hpp>

namespace brevant::platform {
namespace {

CommandReply null_or_error(const Status& status) {
  if (!status) return std::unexpected(status.error());
  return nlohmann::json(nullptr);
}

}  // namespace

std::optional<CommandReply> run_window_command(Window& window, const std::string& command) {
  if (command == "plugin:window|minimize") return null_or_error(window.minimize());
  if (command == "plugin:window|toggle_maximize")
    return null_or_error(window.is_maximized() ? window.unmaximize() : window.maximize());
  if (command == "plugin:window|is_maximized") return nlohmann::json(window.is_maximized());
  // A close request like the title bar's own: the window's close hook decides (the control window hides).
  if (command == "plugin:window|close") return null_or_error(window.close());
  return std::nullopt;
}

Status send_window_resized(Window& window, bool maximized) {
  return window.deliver_event(window_resized_event, nlohmann::json{{"maximized", maximized}});
}

}  // namespace brevant::platform
