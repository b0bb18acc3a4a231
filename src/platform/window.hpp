#pragma once
// A top-level window with one web view, as the shell code sees it.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace brevant::platform {

struct WindowConfig {
  std::string label;
  std::string url;  // a path into the embedded assets, with an optional query ("index.html?window=overlay")
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  std::optional<int> x;
  std::optional<int> y;
  bool centered = false;
  bool transparent = false;
  bool maximized = false;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool resizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool skip_pager = false;
  // A caption window, opened by the control window's page: it shares the caption windows' web process.
  bool caption_window = false;
};

struct PhysicalPosition {
  int x = 0;
  int y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

// The corner a resize drag moves.
enum class ResizeCorner { north_west, north_east, south_west, south_east };

// page_loaded: a new document was committed in the window's web view (the first load and every reload), or
// the page was lost with its web process (the window then loads it anew).
enum class WindowEventKind { close_requested, focused, blurred, moved, resized, destroyed, page_loaded };

struct WindowEvent {
  WindowEventKind kind;
  // Only meaningful for close_requested: keeps the window open.
  std::function<void()> prevent_close;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  // Asks the window to close: its close hook sees a close request and may keep it open.
  virtual Status close() = 0;
  virtual Status set_skip_taskbar(bool skip) = 0;
  virtual Status set_always_on_top(bool on_top) = 0;
  // The informational kind of attention request (the urgency hint on Linux).
  virtual Status request_user_attention() = 0;
  // True lets mouse input pass through the window to whatever lies beneath.
  virtual Status set_ignore_cursor_events(bool ignore) = 0;
  virtual bool is_visible() const = 0;
  // The size of the window's content in logical pixels.
  virtual Status set_size(int width, int height) = 0;
  // Moves the outer frame's top-left corner to this place, in logical pixels.
  virtual Status set_position(int x, int y) = 0;
  // The outer frame's top-left corner in physical pixels.
  virtual std::expected<PhysicalPosition, std::string> outer_position() const = 0;
  // Physical pixels per logical pixel.
  virtual double scale_factor() const = 0;
  // A move drag (no corner) or a resize drag from the window's last mouse-button press; `done` runs once, when
  // the drag has ended and the window stands at its new place and size.
  virtual void start_drag(std::optional<ResizeCorner> corner, std::function<void(Status)> done) = 0;
  virtual bool is_maximized() const = 0;

  // Hands an event to the page; the page's bridge dispatches it to its listeners.
  virtual Status deliver_event(std::string_view event, const nlohmann::json& payload) = 0;

  // One hook per window; a later call replaces the earlier one.
  virtual void on_window_event(std::function<void(WindowEvent&)> hook) = 0;
};

}  // namespace brevant::platform
