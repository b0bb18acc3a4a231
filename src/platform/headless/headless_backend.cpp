/*
 * Imitates a desktop in memory. Window operations pass through one gate that refuses them on a
 * closed window or when a failure is scripted, and otherwise change the public state at once.
 * Closing asks the window's hook first, then marks the window destroyed and tells the hook and the
 * back end. Work posted from other threads goes through a locked queue and runs on the thread that
 * calls run() or run_pending(), while the windows' state and the records have no lock of their
 * own.
 */
#include "platform/headless/headless_backend.hpp"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <tuple>
#include <utility>

#include "platform/concat.hpp"

namespace brevant::platform::headless {
namespace {

// The back end's counterpart of HeadlessWindow::apply(): a scripted failure returns before the
// change, so the record stays as it was.
Status checked(const FailureScript& failures, std::string_view operation,
               const std::function<void()>& change) {
  if (auto allowed = failures.check(operation); !allowed) return allowed;
  change();
  return {};
}

}  // namespace

void FailureScript::succeed(std::string_view operation) {
  if (auto found = failures_.find(operation); found != failures_.end()) failures_.erase(found);
}

// A failure is not used up by being reported: it comes back at each check until succeed() removes
// it.
Status FailureScript::check(std::string_view operation) const {
  if (auto found = failures_.find(operation); found != failures_.end()) return std::unexpected(found->second);
  return {};
}

HeadlessWindow::HeadlessWindow(WindowConfig config, std::function<void(const std::string&)> on_destroyed)
    : config_(std::move(config)),
      on_destroyed_(std::move(on_destroyed)),
      page_events_([this](std::uint64_t ticket, std::vector<PageEvent> events) {
        // The events count as given to the page at once, even while it is busy; only the answer
        // that they were run, taken(), is held back with the ticket.
        state.events.insert(state.events.end(), std::make_move_iterator(events.begin()),
                            std::make_move_iterator(events.end()));
        ++state.deliveries;
        if (page_busy) {
          held_delivery_ = ticket;
        } else {
          page_events_.taken(ticket);
        }
      }) {
  state.visible = config_.visible;
  // A window that starts hidden has no focus, even if its configuration asks for it.
  state.focused = config_.visible && config_.focus;
  state.maximized = config_.maximized;
  state.skip_taskbar = config_.skip_taskbar;
  state.always_on_top = config_.always_on_top;
  state.width = config_.width;
  state.height = config_.height;
  state.position = {config_.x.value_or(0), config_.y.value_or(0)};
}

Status HeadlessWindow::set_size(int width, int height) {
  return apply("set_size", [&] {
    state.width = width;
    state.height = height;
  });
}

Status HeadlessWindow::set_position(int x, int y) {
  return apply("set_position", [&] {
    // Callers give logical pixels but the state holds physical ones: at scale 1.5 an x of 101
    // becomes 151.5, which lround turns into 152.
    state.position = {static_cast<int>(std::lround(x * state.scale)), static_cast<int>(std::lround(y * state.scale))};
  });
}

std::expected<PhysicalPosition, std::string> HeadlessWindow::outer_position() const {
  // The same two checks as apply(), in the same order, repeated because this method returns a
  // position and not a Status.
  if (state.destroyed) return std::unexpected(concat("window ", config_.label, " is closed"));
  if (auto allowed = failures.check("outer_position"); !allowed) return std::unexpected(allowed.error());
  return state.position;
}

// Calls done at once with an error when the window is closed, the operation is scripted to fail or
// no press came first. Otherwise done is kept until end_drag(), another start_drag() or the
// closing of the window.
void HeadlessWindow::start_drag(std::optional<ResizeCorner> corner, std::function<void(Status)> done) {
  // The empty change uses apply() for its checks alone.
  if (auto open = apply("start_drag", [] {}); !open) return done(open);
  if (!last_press_) return done(std::unexpected(concat("window ", config_.label, ": no mouse button is pressed")));
  if (drag_) std::exchange(drag_, std::nullopt)->done({});
  drag_ = Drag{corner, std::move(done)};
}

std::optional<std::optional<ResizeCorner>> HeadlessWindow::dragging() const {
  if (!drag_) return std::nullopt;
  return drag_->corner;
}

void HeadlessWindow::end_drag(PhysicalPosition at, std::optional<std::pair<int, int>> size) {
  // The press is spent even when no drag was running, so the next start_drag() needs a new
  // press().
  last_press_.reset();
  if (!drag_) return;
  state.position = at;
  if (size) std::tie(state.width, state.height) = *size;
  // The exchange empties drag_ before done runs, so dragging() already answers none inside the
  // callback, while the temporary keeps the callback alive during the call.
  std::exchange(drag_, std::nullopt)->done({});
}

// A closed window reports that it is closed even if the operation is also scripted to fail. The
// change runs before this returns, which is why callers may capture their locals by reference.
Status HeadlessWindow::apply(std::string_view name, const std::function<void()>& change) {
  if (state.destroyed) return std::unexpected(concat("window ", config_.label, " is closed"));
  if (auto allowed = failures.check(name); !allowed) return allowed;
  change();
  return {};
}

Status HeadlessWindow::show() {
  return apply("show", [&] { state.visible = true; });
}

Status HeadlessWindow::hide() {
  // Hiding takes the focus away, and show() does not give it back; that needs set_focus().
  // Minimising and unminimising behave the same way.
  return apply("hide", [&] {
    state.visible = false;
    state.focused = false;
  });
}

Status HeadlessWindow::set_focus() {
  return apply("set_focus", [&] { state.focused = true; });
}

Status HeadlessWindow::minimize() {
  return apply("minimize", [&] {
    state.minimized = true;
    state.focused = false;
  });
}

Status HeadlessWindow::unminimize() {
  return apply("unminimize", [&] { state.minimized = false; });
}

Status HeadlessWindow::maximize() { return set_maximized("maximize", true); }

Status HeadlessWindow::set_maximized(std::string_view name, bool maximized) {
  bool changed = false;
  Status status = apply(name, [&] {
    changed = state.maximized != maximized;
    state.maximized = maximized;
  });
  // Only a real change is noted: calling maximize() twice on a normal window leaves one notice,
  // true, and a following unmaximize() adds false.
  if (status && changed) state.resize_notices.push_back(maximized);
  return status;
}

Status HeadlessWindow::unmaximize() { return set_maximized("unmaximize", false); }

Status HeadlessWindow::close() {
  // Success means that the request was made, not that the window closed: the answer of
  // request_close() is dropped, so a hook that keeps the window open still gives success here.
  return apply("close", [&] { request_close(); });
}

Status HeadlessWindow::set_skip_taskbar(bool skip) {
  return apply("set_skip_taskbar", [&] { state.skip_taskbar = skip; });
}

Status HeadlessWindow::set_always_on_top(bool on_top) {
  return apply("set_always_on_top", [&] { state.always_on_top = on_top; });
}

Status HeadlessWindow::request_user_attention() {
  return apply("request_user_attention", [&] { ++state.attention_requests; });
}

Status HeadlessWindow::set_ignore_cursor_events(bool ignore) {
  return apply("set_ignore_cursor_events", [&] { state.ignore_cursor_events = ignore; });
}

Status HeadlessWindow::deliver_event(std::string_view event, const nlohmann::json& payload) {
  return apply("deliver_event", [&] { page_events_.push(event, payload); });
}

void HeadlessWindow::run_page() {
  // The ticket is cleared before taken() is called, so a delivery arriving during that call can
  // store its own.
  if (auto ticket = std::exchange(held_delivery_, std::nullopt)) page_events_.taken(*ticket);
}

bool HeadlessWindow::request_close() {
  if (state.destroyed) return true;
  bool kept_open = false;
  // The hook calls this function to keep the window open; it must do so before it returns, since
  // the flag is a local read right afterwards.
  WindowEvent request{WindowEventKind::close_requested, [&kept_open] { kept_open = true; }};
  if (hook_) hook_(request);
  if (kept_open) return false;
  // The state is set before any callback runs, so the drag's done, the hook and on_destroyed_ all
  // find the window closed. The back end hears last.
  state.destroyed = true;
  state.visible = false;
  state.focused = false;
  if (drag_) std::exchange(drag_, std::nullopt)->done(std::unexpected(concat("window ", config_.label, " is closed")));
  fire(WindowEventKind::destroyed);
  if (on_destroyed_) on_destroyed_(config_.label);
  return true;
}

void HeadlessWindow::fire(WindowEventKind kind) {
  WindowEvent event{kind, {}};
  if (hook_) hook_(event);
}

Status HeadlessBackend::start_notifications(std::string_view app_name) {
  return checked(failures, "start_notifications", [&] { notification_app_name = std::string(app_name); });
}

Status HeadlessBackend::initialise(BackendSettings backend_settings) {
  return checked(failures, "initialise", [&] { settings = std::move(backend_settings); });
}

std::expected<std::shared_ptr<Window>, std::string> HeadlessBackend::create_window(
    const WindowConfig& config) {
  if (auto allowed = failures.check("create_window"); !allowed) return std::unexpected(allowed.error());
  // The settings are looked up when the window closes, not when it is created. The lambda holds a
  // raw pointer to this back end, which must still exist at that moment.
  auto on_destroyed = [this](const std::string& label) {
    if (settings && settings->on_window_destroyed) settings->on_window_destroyed(label);
  };
  auto window = std::make_shared<HeadlessWindow>(config, on_destroyed);
  windows.push_back(window);
  return window;
}

void HeadlessBackend::run(std::function<void()> on_ready) {
  {
    // Resetting the flag lets the loop run again after an earlier quit(). Work queued before the
    // call stays and runs after on_ready.
    std::lock_guard lock(queue_mutex_);
    quit_ = false;
  }
  // Called without the lock, so it may post work or quit; a quit() here ends the loop before any
  // queued work runs.
  on_ready();
  while (auto work = next_work(true)) (*work)();
}

void HeadlessBackend::quit() {
  std::lock_guard lock(queue_mutex_);
  quit_ = true;
  queue_changed_.notify_all();
}

void HeadlessBackend::post(std::function<void()> work) {
  std::lock_guard lock(queue_mutex_);
  queue_.push_back(std::move(work));
  queue_changed_.notify_all();
}

// One piece of work that posts two more gives 3. After quit() this runs nothing and answers 0
// until run() resets the flag.
std::size_t HeadlessBackend::run_pending() {
  std::size_t count = 0;
  while (auto work = next_work(false)) {
    (*work)();
    ++count;
  }
  return count;
}

std::optional<std::function<void()>> HeadlessBackend::next_work(bool wait) {
  std::unique_lock lock(queue_mutex_);
  // The limit starts afresh with each wait, so time spent inside a piece of work does not count
  // towards it.
  if (wait && !queue_changed_.wait_for(lock, idle_limit, [&] { return quit_ || !queue_.empty(); })) {
    std::cerr << "headless event loop: nothing to do for " << idle_limit.count()
              << " ms and no exit; aborting\n";
    std::abort();
  }
  // Quitting wins over queued work, which stays in the queue.
  if (quit_ || queue_.empty()) return std::nullopt;
  // Moved out and returned, so the work runs after the lock is released and can itself call post()
  // or quit() without a deadlock.
  auto work = std::move(queue_.front());
  queue_.pop_front();
  return work;
}

Status HeadlessBackend::set_tray(TrayDefinition definition) {
  return checked(failures, "set_tray", [&] { tray = std::move(definition); });
}

Status HeadlessBackend::notify(std::string_view title, std::string_view body) {
  return checked(failures, "notify", [&] {
    notifications.push_back({std::string(title), std::string(body)});
  });
}

Status HeadlessBackend::open_uri(std::string_view uri) {
  return checked(failures, "open_uri", [&] { opened_uris.emplace_back(uri); });
}

std::shared_ptr<HeadlessWindow> HeadlessBackend::window(std::string_view label) const {
  // Searched from the newest, so when a label was used again after a close, the later window is
  // found.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if ((*it)->label() == label) return *it;
  }
  return nullptr;
}

CommandReply HeadlessBackend::page_call(const std::string& label, const std::string& command,
                                        const nlohmann::json& args) {
  // The label goes to the handler as given; it is not checked against the created windows.
  if (!settings || !settings->on_page_call)
    return std::unexpected(std::string("the back end is not initialised"));
  return settings->on_page_call(label, command, args);
}

std::shared_ptr<std::optional<CommandReply>> HeadlessBackend::deferred_page_call(const std::string& label,
                                                                                const std::string& command,
                                                                                const nlohmann::json& args) {
  auto answer = std::make_shared<std::optional<CommandReply>>();
  if (!settings || !settings->on_deferred_page_call) {
    *answer = std::unexpected(std::string("the back end is not initialised"));
    return answer;
  }
  // The callback shares ownership of the answer, so a late reply has somewhere to go even if the
  // caller has dropped its pointer.
  settings->on_deferred_page_call(label, command, args, [answer](CommandReply reply) { *answer = std::move(reply); });
  return answer;
}

void HeadlessBackend::fire_tray_menu(const std::string& item_id) {
  // Does nothing without a tray or a handler; the id is passed on without a look at the tray's
  // menu.
  if (tray && tray->on_menu_event) tray->on_menu_event(item_id);
}

void HeadlessBackend::fire_tray_icon(const TrayIconEvent& event) {
  if (tray && tray->on_icon_event) tray->on_icon_event(event);
}

}  // namespace brevant::platform::headless
