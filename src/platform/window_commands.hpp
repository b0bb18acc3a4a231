#pragma once
// The window and web-view plugins' commands as pages call them. A window that may create web-view windows (the
// control window) names any window by its label; every other window acts on itself, whatever label it sends.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/backend.hpp"
#include "platform/result.hpp"
#include "platform/window.hpp"

namespace brevant::platform {

class App;

// The event a window's page receives when its size or its maximised state changed; the payload says
// {"maximized": bool}.
inline constexpr std::string_view window_resized_event = "window-resized";
// Sent to the managing windows once per destroyed window, with {"label"}.
inline constexpr std::string_view window_destroyed_event = "window-destroyed";
inline constexpr std::string_view create_window_command = "plugin:webview|create_webview_window";

// Runs "plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|is_maximized" or
// "plugin:window|close" (a close request, which the window's close hook may turn down) on the window; nothing
// for any other command.
std::optional<CommandReply> run_window_command(Window& window, const std::string& command);

// Sends the resized event to the window's own page.
Status send_window_resized(Window& window, bool maximized);

// Whether the window may create windows, and so name others by label and hear of their destruction.
bool manages_windows(const App& app, std::string_view label);

// The commands above on the window the call names, "plugin:webview|create_webview_window", and "plugin:window|"
// get_all_windows, set_ignore_cursor_events, set_size and set_position (logical pixels), outer_position
// (physical pixels) and scale_factor; nothing for any other command.
std::optional<CommandReply> run_window_plugin_command(App& app, const std::string& caller, const std::string& command,
                                                      const nlohmann::json& args);

// "plugin:window|start_dragging" and "|start_resize_dragging", answered once the drag has ended; false for any
// other command.
bool start_drag_command(App& app, const std::string& caller, const std::string& command,
                        const nlohmann::json& args, const PageReply& reply);

}  // namespace brevant::platform
