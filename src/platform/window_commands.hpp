#pragma once
// The window plugin's commands that act on the calling window; the label is the caller's, never the page's.

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/window.hpp"

namespace brevant::platform {

// The event a window's page receives when its size or its maximised state changed; the payload says
// {"maximized": bool}.
inline constexpr std::string_view window_resized_event = "window-resized";

// Runs "plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|is_maximized" or
// "plugin:window|close" (a close request, which the window's close hook may turn down) on the window; nothing
// for any other command.
std::optional<CommandReply> run_window_command(Window& window, const std::string& command);

// Sends the resized event to the window's own page.
Status send_window_resized(Window& window, bool maximized);

}  // namespace brevant::platform
