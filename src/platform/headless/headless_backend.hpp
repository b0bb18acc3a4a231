#pragma once
// The in-memory back end: windows, tray and notifications as records that tests inspect, scripted failures
// of each operation, and an event loop driven by a queue.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/page_events.hpp"

namespace brevant::platform::headless {

// Operations that fail from now on with the given error text, by name ("show", "create_window", ...).
class FailureScript {
 public:
  void fail(std::string operation, std::string error) { failures_[std::move(operation)] = std::move(error); }
  void succeed(std::string_view operation);
  Status check(std::string_view operation) const;

 private:
  std::map<std::string, std::string, std::less<>> failures_;
};

using DeliveredEvent = PageEvent;

class HeadlessWindow final : public Window {
 public:
  struct State {
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool maximized = false;
    bool skip_taskbar = false;
    bool always_on_top = false;
    bool ignore_cursor_events = false;
    bool destroyed = false;
    int attention_requests = 0;
    // The events the page has been given, in order, and in how many deliveries.
    std::vector<DeliveredEvent> events;
    std::size_t deliveries = 0;
    // The resize notices the page was sent (window_resized_event), each with the maximised state; kept apart
    // from the events so that tests of the shell's own events need not skip them.
    std::vector<bool> resize_notices;
    int width = 0;   // logical
    int height = 0;  // logical
    PhysicalPosition position;
    double scale = 1.0;
  };

  // The last mouse-button press on the window, which a drag starts from.
  struct Press {
    int button = 1;
    PhysicalPosition at;
  };

  HeadlessWindow(WindowConfig config, std::function<void(const std::string&)> on_destroyed);

  const std::string& label() const override { return config_.label; }
  const WindowConfig& config() const { return config_; }

  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status minimize() override;
  Status unminimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status close() override;
  Status set_skip_taskbar(bool skip) override;
  Status set_always_on_top(bool on_top) override;
  Status request_user_attention() override;
  Status set_ignore_cursor_events(bool ignore) override;
  bool is_visible() const override { return state.visible; }
  Status set_size(int width, int height) override;
  Status set_position(int x, int y) override;
  std::expected<PhysicalPosition, std::string> outer_position() const override;
  double scale_factor() const override { return state.scale; }
  void start_drag(std::optional<ResizeCorner> corner, std::function<void(Status)> done) override;
  bool is_maximized() const override { return state.maximized; }
  Status deliver_event(std::string_view event, const nlohmann::json& payload) override;
  void on_window_event(std::function<void(WindowEvent&)> hook) override { hook_ = std::move(hook); }

  // What the user does: asks to close the window (the hook may keep it open); answers whether it closed.
  bool request_close();
  // Hands any other window event to the hook.
  void fire(WindowEventKind kind);

  // While the page is busy (its process drawing) it runs no delivery of events: the one it was given stays with
  // it until run_page(), and what comes meanwhile waits in the window's queue.
  bool page_busy = false;
  void run_page();
  const PageEvents& page_events() const { return page_events_; }

  // The user presses a mouse button on the page.
  void press(Press pressed) { last_press_ = pressed; }
  // The drag in progress, if any: the corner of a resize drag, or none for a move.
  std::optional<std::optional<ResizeCorner>> dragging() const;
  // The user lets go: the window stands at `at` (physical pixels) with the given logical size, and the drag
  // answers.
  void end_drag(PhysicalPosition at, std::optional<std::pair<int, int>> size = std::nullopt);

  State state;
  FailureScript failures;

 private:
  // A change of the maximised state, noted as a resize notice to the page.
  Status set_maximized(std::string_view name, bool maximized);
  // Runs the change unless the window is closed or the operation is scripted to fail.
  Status apply(std::string_view name, const std::function<void()>& change);

  struct Drag {
    std::optional<ResizeCorner> corner;
    std::function<void(Status)> done;
  };

  WindowConfig config_;
  std::function<void(const std::string&)> on_destroyed_;
  std::function<void(WindowEvent&)> hook_;
  std::optional<Press> last_press_;
  std::optional<Drag> drag_;
  PageEvents page_events_;
  std::optional<std::uint64_t> held_delivery_;
};

struct Notification {
  std::string title;
  std::string body;
};

class HeadlessBackend final : public Backend {
 public:
  Status start_notifications(std::string_view app_name) override;
  Status initialise(BackendSettings settings) override;
  std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowConfig& config) override;
  void run(std::function<void()> on_ready) override;
  void quit() override;
  void post(std::function<void()> work) override;
  Status set_tray(TrayDefinition tray) override;
  Status notify(std::string_view title, std::string_view body) override;
  Status open_uri(std::string_view uri) override;

  // Runs the work queued so far (and what it queues in turn) without waiting; answers how many ran.
  std::size_t run_pending();

  std::shared_ptr<HeadlessWindow> window(std::string_view label) const;
  // A page's call over the bridge, as the window with this label would make it.
  CommandReply page_call(const std::string& label, const std::string& command, const nlohmann::json& args);
  // The same for a call that may answer later; the answer is set once it comes.
  std::shared_ptr<std::optional<CommandReply>> deferred_page_call(const std::string& label, const std::string& command,
                                                                 const nlohmann::json& args);
  // The user picks a tray menu item or acts on the tray icon.
  void fire_tray_menu(const std::string& item_id);
  void fire_tray_icon(const TrayIconEvent& event);

  FailureScript failures;
  std::optional<BackendSettings> settings;
  std::optional<std::string> notification_app_name;
  std::optional<TrayDefinition> tray;
  std::vector<Notification> notifications;
  std::vector<std::string> opened_uris;
  std::vector<std::shared_ptr<HeadlessWindow>> windows;  // every window created, closed ones included
  // A loop that has nothing queued for this long aborts the process, so a test that forgot to end it fails
  // instead of hanging.
  std::chrono::milliseconds idle_limit{10'000};

 private:
  std::optional<std::function<void()>> next_work(bool wait);

  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
};

}  // namespace brevant::platform::headless
