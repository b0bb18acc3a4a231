#pragma once
// The control window: shown again from the tray, a second launch, a refused quit or an alarm; hidden to
// the tray instead of closed.

#include <memory>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace brevant::application {

inline constexpr std::string_view control_label = "control";

// The window labelled "control", looked up anew each time; null when there is none.
std::shared_ptr<platform::Window> control_window(platform::App& app);

// Puts the control window back on the taskbar, shows, unminimizes and focuses it; each failure is
// reported and the next step still runs.
void show_control(platform::App& app);

// Hides the window and takes it off the taskbar.
void hide_control(platform::Window& window);

// The control window's event hook: a close request hides the window instead.
void on_control_window_event(platform::Window& window, platform::WindowEvent& event);

// A second launch of the program brings the control window forward; its arguments are not used.
void on_second_instance(platform::App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace brevant::application
