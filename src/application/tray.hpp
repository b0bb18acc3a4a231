#pragma once
// The tray icon: a green cross with the menu Open, "Settings…" and Quit.

#include "platform/app.hpp"

namespace brevant::application {

// The 32 × 32 icon, drawn here: a green plus sign with softened edges on a transparent ground.
platform::RgbaImage tray_icon_image();

// The icon with its tooltip (the product name), menu and handlers.
platform::TrayDefinition tray_definition(platform::App& app);

// A left click released on the icon shows the control window; every other icon event is ignored.
void on_tray_icon_event(platform::App& app, const platform::TrayIconEvent& event);

// "open", "settings" and "quit"; any other id does nothing.
void on_tray_menu_event(platform::App& app, std::string_view item_id);

}  // namespace brevant::application
