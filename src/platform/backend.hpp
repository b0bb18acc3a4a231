#pragma once
// The operating-system services under the shell: the GTK back end on the desktop, the headless one in tests.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"
#include "platform/shell_context.hpp"
#include "platform/window.hpp"

namespace brevant::platform {

// A page's call over the command bridge; the label comes from the window, never from the page.
using PageCallHandler = std::function<CommandReply(const std::string& window_label,
                                                   const std::string& command, const nlohmann::json& args)>;
// The same call where the answer may come later: `reply` runs once, on the main thread.
using PageReply = std::function<void(CommandReply)>;
using DeferredPageCallHandler = std::function<void(const std::string& window_label, const std::string& command,
                                                   const nlohmann::json& args, PageReply reply)>;

struct TrayMenuItem {
  std::string id;
  std::string text;
};

enum class MouseButton { left, right, middle };
enum class MouseButtonState { pressed, released };
enum class TrayIconEventKind { click, double_click, enter, move, leave };

struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::click;
  MouseButton button = MouseButton::left;
  MouseButtonState state = MouseButtonState::released;
};

struct TrayDefinition {
  RgbaImage icon;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  std::function<void(const std::string& item_id)> on_menu_event;
  std::function<void(const TrayIconEvent&)> on_icon_event;
};

struct BackendSettings {
  std::string product_name;
  std::string identifier;  // names the web-view data directory
  AssetResolver assets;    // served under the embedded-asset scheme
  PageCallHandler on_page_call;
  DeferredPageCallHandler on_deferred_page_call;
  // A window is gone (closed and not kept open by its close hook).
  std::function<void(const std::string& label)> on_window_destroyed;
  RgbaImage default_window_icon;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // The notification plugin: makes desktop notifications available under the application's name.
  virtual Status start_notifications(std::string_view app_name) = 0;

  // Called once, after the plugins and before any window exists.
  virtual Status initialise(BackendSettings settings) = 0;

  virtual std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowConfig& config) = 0;

  // Runs the event loop on the calling thread, which becomes the main thread: on_ready first, then until
  // quit().
  virtual void run(std::function<void()> on_ready) = 0;
  // Leaves the event loop (main thread only).
  virtual void quit() = 0;
  // Queues work for the main thread, behind what is queued already; safe from any thread.
  virtual void post(std::function<void()> work) = 0;

  // Shows the tray icon with its menu, replacing an earlier one.
  virtual Status set_tray(TrayDefinition tray) = 0;
  virtual Status notify(std::string_view title, std::string_view body) = 0;
  // Opens the address with the desktop's default handler.
  virtual Status open_uri(std::string_view uri) = 0;
};

}  // namespace brevant::platform
