#pragma once
// The tray icon through an AppIndicator (StatusNotifierItem). An indicator has a menu and a title: it delivers
// no clicks on the icon, so `on_icon_event` goes unused here, and it has no tooltip, so `tooltip` becomes the
// title, which some desktops show on hovering over the icon.

#include <filesystem>
#include <string>

#include "platform/backend.hpp"

struct _AppIndicator;

namespace brevant::platform::gtk {

class Tray {
 public:
  // The icon is handed to the indicator as a PNG file in `icon_dir`.
  Tray(std::string id, std::filesystem::path icon_dir) : id_(std::move(id)), icon_dir_(std::move(icon_dir)) {}
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;
  ~Tray();

  Status set(TrayDefinition definition);

 private:
  std::expected<std::string, std::string> write_icon(const RgbaImage& icon);

  std::string id_;
  std::filesystem::path icon_dir_;
  _AppIndicator* indicator_ = nullptr;
  std::filesystem::path icon_file_;
  int icon_generation_ = 0;
  TrayDefinition definition_;
};

}  // namespace brevant::platform::gtk
