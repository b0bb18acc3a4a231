#include "platform/gtk/gtk_window.hpp"

#include <algorithm>
#include <utility>

#include "platform/concat.hpp"
#include "platform/gtk/asset_scheme.hpp"
#include "platform/gtk/automation.hpp"
#include "platform/gtk/bridge_script.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/log.hpp"
#include "platform/page_message.hpp"
#include "platform/window_commands.hpp"

namespace brevant::platform::gtk {
namespace {

using nlohmann::json;

constexpr std::string_view log_target = "shell::webview";

bool shows_app_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr && is_app_uri(uri);
}

// Microphone access and the device list are granted to the application's own pages; nothing else is.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  bool media =
      WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
  if (media && shows_app_page(view)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// The web views show the application's own pages only: any other address and any new window is refused.
gboolean on_decide_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (is_app_uri(uri) || uri == "about:blank") {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // An image handed to an anchor download by the application's own page is saved, never shown.
    if (is_data_image_uri(uri) && shows_app_page(web_view)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    log_warn(log_target, concat("navigation: refused ", uri));
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

std::string_view termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it exceeded the memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "it was terminated on request";
  }
  return "an unknown reason";
}

std::string take_error(GError* error) {
  std::string message = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

// A size no larger than all the monitors together, and at least a pixel each way: a page that asked for 40,000
// pixels a side held the main loop for seconds while its web view drew a surface that size.
std::pair<int, int> within_screen(GtkWidget* widget, int width, int height) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkRectangle screen{0, 0, 0, 0};
  for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
    GdkRectangle monitor{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, index), &monitor);
    gdk_rectangle_union(&screen, &monitor, &screen);
  }
  if (screen.width <= 0 || screen.height <= 0) return {std::max(width, 1), std::max(height, 1)};
  return {std::clamp(width, 1, screen.width), std::clamp(height, 1, screen.height)};
}

// How long a drag waits after the button went up and after the last configure event before it answers.
constexpr gint64 drag_settle_us = 60'000;
constexpr guint drag_poll_ms = 16;

GdkWindowEdge window_edge(ResizeCorner corner) {
  switch (corner) {
    case ResizeCorner::north_west:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeCorner::north_east:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeCorner::south_west:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeCorner::south_east:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// Whether the pointer's button is down now, wherever the pointer is and whoever grabbed it.
bool button_down(GtkWidget* widget, guint button) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk_screen_get_root_window(gtk_widget_get_screen(widget)), pointer, nullptr,
                                 nullptr, &mask);
  return button >= 1 && button <= 5 && (mask & (GDK_BUTTON1_MASK << (button - 1))) != 0;
}

// WebKit gives every scrollable box of a page (the control window's content, under its fixed title bar and
// status strip) a compositing layer of its own, to scroll it off the main thread. Through Mesa's software GL
// (llvmpipe, where there is no GPU) each such layer is another window-sized pass at every frame: the control
// window's one change a second (the elapsed time while live) cost about 40 ms/s in llvmpipe with it and about
// 24 without. A box scrolled by painting it again costs only while it scrolls.
void scroll_boxes_without_layers(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize index = 0; index < webkit_feature_list_get_length(features); ++index) {
    WebKitFeature* feature = webkit_feature_list_get(features, index);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "AsyncOverflowScrolling") {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
      break;
    }
  }
  webkit_feature_list_unref(features);
}

// A page's call kept until its command answers: the bridge's reply and the page's script context.
class BridgeReply {
 public:
  BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  BridgeReply(const BridgeReply&) = delete;
  BridgeReply& operator=(const BridgeReply&) = delete;
  ~BridgeReply() {
    if (reply_ != nullptr)
      answer(page_answer_text(std::unexpected(std::string("the command ended without an answer"))));
  }

  void answer(const std::string& text) {
    if (reply_ == nullptr) return;
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
    g_clear_object(&context_);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

}  // namespace

GtkShellWindow::GtkShellWindow(std::string label, const WindowServices& services)
    : label_(std::move(label)),
      services_(services),
      page_events_([this](std::uint64_t ticket, std::vector<PageEvent> events) { run_in_page(ticket, events); }) {}

std::shared_ptr<GtkShellWindow> GtkShellWindow::create(const WindowConfig& config,
                                                       const WindowServices& services) {
  std::shared_ptr<GtkShellWindow> window(new GtkShellWindow(config.label, services));
  window->build(config);
  return window;
}

void GtkShellWindow::build(const WindowConfig& config) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, config.title.c_str());
  auto [width, height] = within_screen(window_, config.width, config.height);
  gtk_window_set_default_size(window, width, height);
  if (config.min_width || config.min_height) {
    GdkGeometry hints{};
    hints.min_width = config.min_width.value_or(0);
    hints.min_height = config.min_height.value_or(0);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  if (config.centered) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  } else if (config.x && config.y) {
    gtk_window_move(window, *config.x, *config.y);
  }
  if (config.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
      gtk_widget_set_visual(window_, visual);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, config.skip_pager);
  gtk_window_set_focus_on_map(window, config.focus);
  if (config.maximized) gtk_window_maximize(window);

  content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, bridge_message_handler,
                                                                         nullptr);
  message_handler_ = g_signal_connect(content_, "script-message-with-reply-received::brevant",
                                      G_CALLBACK(on_script_message), this);
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);

  // Every view of the window has the same settings, made before the view: a related view shares its process
  // only with a view whose preferences match its own.
  settings_ = webkit_settings_new();
  webkit_settings_set_enable_media_stream(settings_, TRUE);
  webkit_settings_set_enable_mock_capture_devices(settings_, services_.mock_capture_devices);
  scroll_boxes_without_layers(settings_);
  transparent_ = config.transparent;
  if (config.caption_window) process_group_ = services_.caption_process;
  page_uri_ = app_page_uri(config.url);
  make_view(page_uri_);

  window_handlers_ = {
      g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this),
      g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this),
      g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this),
      g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this),
      g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this),
      g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this),
  };

  if (config.visible) gtk_widget_show(window_);
}

void GtkShellWindow::make_view(const std::string& uri) {
  WebKitWebView* related = process_group_ != nullptr ? process_group_->related_view() : nullptr;
  view_ = related != nullptr
              ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                             content_, "settings", settings_, nullptr))
              : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", services_.web_context,
                                             "user-content-manager", content_, "settings", settings_,
                                             "is-controlled-by-automation", services_.controlled_by_automation,
                                             nullptr));
  if (process_group_ != nullptr) process_group_->join(view_);
#ifdef BREVANT_TRUST_STANDIN_CERTIFICATE
  if (services_.controlled_by_automation) register_automation_view(label_, view_);
#endif
  if (transparent_) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  load_handler_ = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  press_handler_ = g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  terminated_handler_ =
      g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, uri.c_str());
}

// A crashed view no longer knows its address: the new one loads the page the window was made with, which a
// caption window never leaves.
void GtkShellWindow::renew_view() {
  disconnect_view();
  gtk_widget_destroy(GTK_WIDGET(view_));
  make_view(page_uri_);
  page_events_.forget_delivery();
}

GtkShellWindow::~GtkShellWindow() {
  if (window_ == nullptr) return;
  disconnect();
  gtk_widget_destroy(window_);
}

void GtkShellWindow::disconnect() {
  for (gulong handler : window_handlers_) g_signal_handler_disconnect(window_, handler);
  window_handlers_.clear();
  disconnect_view();
  g_signal_handler_disconnect(content_, message_handler_);
  g_clear_object(&content_);
  g_clear_object(&settings_);
}

void GtkShellWindow::disconnect_view() {
  g_signal_handler_disconnect(view_, load_handler_);
  g_signal_handler_disconnect(view_, press_handler_);
  g_signal_handler_disconnect(view_, terminated_handler_);
}

Status GtkShellWindow::alive() const {
  if (window_ == nullptr) return std::unexpected(concat("window ", label_, " is closed"));
  return {};
}

Status GtkShellWindow::apply(const std::function<void()>& change) {
  if (auto open = alive(); !open) return open;
  change();
  return {};
}

Status GtkShellWindow::with_window(void (*operation)(GtkWindow*)) {
  return apply([&] { operation(GTK_WINDOW(window_)); });
}

Status GtkShellWindow::show() {
  return apply([&] { gtk_widget_show(window_); });
}

Status GtkShellWindow::hide() {
  return apply([&] { gtk_widget_hide(window_); });
}

Status GtkShellWindow::set_focus() { return with_window(gtk_window_present); }
Status GtkShellWindow::minimize() { return with_window(gtk_window_iconify); }
Status GtkShellWindow::unminimize() { return with_window(gtk_window_deiconify); }
Status GtkShellWindow::maximize() { return with_window(gtk_window_maximize); }
Status GtkShellWindow::unmaximize() { return with_window(gtk_window_unmaximize); }
Status GtkShellWindow::close() { return with_window(gtk_window_close); }

Status GtkShellWindow::set_skip_taskbar(bool skip) {
  return apply([&] { gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), skip); });
}

Status GtkShellWindow::set_always_on_top(bool on_top) {
  return apply([&] { gtk_window_set_keep_above(GTK_WINDOW(window_), on_top); });
}

// The urgency hint; it is taken back when the window gets the focus.
Status GtkShellWindow::request_user_attention() {
  return apply([&] { gtk_window_set_urgency_hint(GTK_WINDOW(window_), TRUE); });
}

// An empty input shape lets every mouse event through to what lies beneath; no shape restores the default.
Status GtkShellWindow::set_ignore_cursor_events(bool ignore) {
  return apply([&] {
    if (ignore) {
      cairo_region_t* nothing = cairo_region_create();
      gtk_widget_input_shape_combine_region(window_, nothing);
      cairo_region_destroy(nothing);
    } else {
      gtk_widget_input_shape_combine_region(window_, nullptr);
    }
  });
}

bool GtkShellWindow::is_visible() const { return window_ != nullptr && gtk_widget_get_visible(window_); }

Status GtkShellWindow::set_size(int width, int height) {
  return apply([&] {
    auto [within_width, within_height] = within_screen(window_, width, height);
    gtk_window_resize(GTK_WINDOW(window_), within_width, within_height);
  });
}

Status GtkShellWindow::set_position(int x, int y) {
  return apply([&] { gtk_window_move(GTK_WINDOW(window_), x, y); });
}

// GTK places windows in logical pixels; the physical position is that times the scale factor.
std::expected<PhysicalPosition, std::string> GtkShellWindow::outer_position() const {
  if (auto open = alive(); !open) return std::unexpected(open.error());
  gint x = 0;
  gint y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  int scale = gtk_widget_get_scale_factor(window_);
  return PhysicalPosition{x * scale, y * scale};
}

double GtkShellWindow::scale_factor() const {
  return window_ == nullptr ? 1.0 : static_cast<double>(gtk_widget_get_scale_factor(window_));
}

// The call arrives after the page handled the press, so the drag starts from the press kept for the window. A
// button already up again has nothing to drag: the call answers at once.
void GtkShellWindow::start_drag(std::optional<ResizeCorner> corner, std::function<void(Status)> done) {
  if (auto open = alive(); !open) return done(open);
  if (!last_press_ || !button_down(window_, last_press_->button)) return done({});
  if (drag_) finish_drag({});
  const Press& press = *last_press_;
  if (corner) {
    gtk_window_begin_resize_drag(GTK_WINDOW(window_), window_edge(*corner), static_cast<gint>(press.button),
                                 press.x_root, press.y_root, press.time);
  } else {
    gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press.button), press.x_root, press.y_root,
                               press.time);
  }
  drag_ = Drag{std::move(done), press.button};
  drag_->timer = g_timeout_add(drag_poll_ms, poll_drag, this);
}

gboolean GtkShellWindow::poll_drag(gpointer self) {
  auto& window = *static_cast<GtkShellWindow*>(self);
  if (!window.drag_) return G_SOURCE_REMOVE;
  Drag& drag = *window.drag_;
  gint64 now = g_get_monotonic_time();
  if (button_down(window.window_, drag.button)) return G_SOURCE_CONTINUE;
  if (drag.released_us == 0) drag.released_us = now;
  if (now - drag.released_us < drag_settle_us || now - window.last_configure_us_ < drag_settle_us)
    return G_SOURCE_CONTINUE;
  drag.timer = 0;
  window.finish_drag({});
  return G_SOURCE_REMOVE;
}

void GtkShellWindow::finish_drag(Status outcome) {
  if (!drag_) return;
  Drag drag = std::move(*drag_);
  drag_.reset();
  last_press_.reset();
  if (drag.timer != 0) g_source_remove(drag.timer);
  drag.done(outcome);
}

bool GtkShellWindow::is_maximized() const {
  return window_ != nullptr && gtk_window_is_maximized(GTK_WINDOW(window_));
}

Status GtkShellWindow::deliver_event(std::string_view event, const json& payload) {
  return apply([&] { page_events_.push(event, payload); });
}

namespace {
// A delivery on its way through the page: its ticket, and the window, which may be gone when the page answers.
struct PageDelivery {
  std::weak_ptr<GtkShellWindow> window;
  std::uint64_t ticket;
};

// What runs a delivery in the page: always the same function, which its web process compiles once, given the
// events as JSON text of [event, payload] pairs. A script of its own for each delivery would be compiled anew
// each time, and the web process keeps what it compiles for a while: at a caption window's rate, megabytes.
constexpr std::string_view deliver_events_function =
    "if (window.__BREVANT_EVENT__) for (const [event, payload] of JSON.parse(events)) "
    "window.__BREVANT_EVENT__(event, payload);";
}  // namespace

// One call for the whole delivery, run once; the page's bridge dispatches each event in turn.
void GtkShellWindow::run_in_page(std::uint64_t ticket, const std::vector<PageEvent>& events) {
  if (window_ == nullptr) return;
  if (std::size_t dropped = page_events_.dropped(); dropped > dropped_reported_) {
    log_warn(log_target, concat("window ", label_, ": its page took no events for so long that ",
                                std::to_string(dropped - dropped_reported_),
                                " of the oldest waiting were dropped"));
    dropped_reported_ = dropped;
  }
  std::string batch = "[";
  for (const PageEvent& event : events) {
    if (batch.size() > 1) batch += ",";
    batch += concat("[", page_json_text(json(event.event)), ",", page_json_text(event.payload), "]");
  }
  batch += "]";
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "events", "s", batch.c_str());
  // The call borrows the arguments: the reference the dictionary hands over (a floating one) is ours to drop.
  GVariant* events_argument = g_variant_ref_sink(g_variant_dict_end(&arguments));
  auto* delivery = new PageDelivery{weak_from_this(), ticket};
  webkit_web_view_call_async_javascript_function(
      view_, deliver_events_function.data(), static_cast<gssize>(deliver_events_function.size()), events_argument,
      nullptr, nullptr, nullptr, on_events_run, delivery);
  g_variant_unref(events_argument);
}

// Run or not (a page gone with its process, a document replaced meanwhile), the delivery is over.
void GtkShellWindow::on_events_run(GObject* view, GAsyncResult* result, gpointer delivery) {
  std::unique_ptr<PageDelivery> run(static_cast<PageDelivery*>(delivery));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  auto window = run->window.lock();
  if (!window || window->window_ == nullptr) {
    g_clear_error(&error);
  } else if (value == nullptr) {
    log_warn(log_target, concat("window ", window->label_, ": events were not run in its page: ", take_error(error)));
  }
  g_clear_object(&value);
  if (window && window->window_ != nullptr) window->page_events_.taken(run->ticket);
}

void GtkShellWindow::fire(WindowEventKind kind) {
  WindowEvent event{kind, {}};
  if (hook_) hook_(event);
}

void GtkShellWindow::answer_page_call(const std::string& message, std::function<void(const std::string&)> answer) {
  auto call = read_page_call(message);
  if (!call) return answer(page_answer_text(std::unexpected(call.error())));
  // A page from anywhere else (which the navigation policy keeps out) gets nothing.
  if (!shows_app_page(view_)) {
    return answer(page_answer_text(std::unexpected(concat("Command ", call->command, " not allowed by ACL"))));
  }
  try {
    services_.settings->on_deferred_page_call(label_, call->command, call->args,
                                              [answer](CommandReply reply) { answer(page_answer_text(reply)); });
  } catch (const std::exception& error) {
    answer(page_answer_text(std::unexpected(concat("command ", call->command, " failed: ", error.what()))));
  }
}

gboolean GtkShellWindow::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                           WebKitScriptMessageReply* reply, gpointer self) {
  auto& window = *static_cast<GtkShellWindow*>(self);
  std::string text;
  if (jsc_value_is_string(message)) {
    char* raw = jsc_value_to_string(message);
    text = raw;
    g_free(raw);
  }
  auto kept = std::make_shared<BridgeReply>(reply, jsc_value_get_context(message));
  window.answer_page_call(text, [kept](const std::string& answer) { kept->answer(answer); });
  return TRUE;
}

gboolean GtkShellWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  if (event->type == GDK_BUTTON_PRESS) {
    static_cast<GtkShellWindow*>(self)->last_press_ =
        Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time};
  }
  return FALSE;
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto& window = *static_cast<GtkShellWindow*>(self);
  bool kept_open = false;
  WindowEvent event{WindowEventKind::close_requested, [&kept_open] { kept_open = true; }};
  if (window.hook_) window.hook_(event);
  return kept_open;
}

// The window is gone: the application forgets it, which may drop the last reference to this object.
void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto window = static_cast<GtkShellWindow*>(self)->shared_from_this();
  window->disconnect();
  window->window_ = nullptr;
  window->view_ = nullptr;
  window->finish_drag(std::unexpected(concat("window ", window->label_, " is closed")));
  window->fire(WindowEventKind::destroyed);
  if (window->services_.settings->on_window_destroyed)
    window->services_.settings->on_window_destroyed(window->label_);
}

void GtkShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self) {
  if (load_event == WEBKIT_LOAD_COMMITTED) static_cast<GtkShellWindow*>(self)->fire(WindowEventKind::page_loaded);
}

// The page is gone with its web process: it is loaded anew in a new one. Until that page is live the window
// has no page, which the hook learns as a page load. A reload would give each caption window a process of its
// own, so a caption window gets a new view instead, related to the others' new views.
void GtkShellWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                               gpointer self) {
  auto& window = *static_cast<GtkShellWindow*>(self);
  log_error(log_target, concat("window ", window.label_, ": the web process ended (", termination_reason(reason),
                               "); reloading the page"));
  window.fire(WindowEventKind::page_loaded);
  if (window.process_group_ == nullptr) return webkit_web_view_reload(view);
  window.process_group_->renew_later(view, [kept = window.weak_from_this()] {
    if (auto alive = kept.lock(); alive && alive->window_ != nullptr) alive->renew_view();
  });
}

gboolean GtkShellWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  auto& window = *static_cast<GtkShellWindow*>(self);
  gtk_window_set_urgency_hint(GTK_WINDOW(window.window_), FALSE);
  window.fire(WindowEventKind::focused);
  return FALSE;
}

gboolean GtkShellWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->fire(WindowEventKind::blurred);
  return FALSE;
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEvent* event, gpointer self) {
  auto& window = *static_cast<GtkShellWindow*>(self);
  const GdkEventConfigure& configure = event->configure;
  GdkRectangle now{configure.x, configure.y, configure.width, configure.height};
  window.last_configure_us_ = g_get_monotonic_time();
  std::optional<GdkRectangle> before = std::exchange(window.last_geometry_, now);
  if (!before || before->x != now.x || before->y != now.y) window.fire(WindowEventKind::moved);
  if (!before || before->width != now.width || before->height != now.height) {
    window.fire(WindowEventKind::resized);
    window.notify_resized(window.is_maximized());
  }
  return FALSE;
}

gboolean GtkShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  // Runs before GTK's own handler records the new state, so the state comes from the event.
  if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0)
    static_cast<GtkShellWindow*>(self)->notify_resized((event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  return FALSE;
}

void GtkShellWindow::notify_resized(bool maximized) { (void)send_window_resized(*this, maximized); }

}  // namespace brevant::platform::gtk
