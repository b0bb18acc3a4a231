#pragma once
// A GTK top-level window holding one WebKit web view with the command bridge.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/gtk/web_process_group.hpp"
#include "platform/page_events.hpp"
#include "platform/window.hpp"

namespace brevant::platform::gtk {

// What every window shares; owned by the back end, which outlives its windows.
struct WindowServices {
  WebKitWebContext* web_context = nullptr;
  const BackendSettings* settings = nullptr;
  bool mock_capture_devices = false;
  bool controlled_by_automation = false;  // the test build's WebDriver drives the views
  WebProcessGroup* caption_process = nullptr;  // the caption windows' one web process, never the control window's
};

class GtkShellWindow final : public Window, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  static std::shared_ptr<GtkShellWindow> create(const WindowConfig& config, const WindowServices& services);

  GtkShellWindow(const GtkShellWindow&) = delete;
  GtkShellWindow& operator=(const GtkShellWindow&) = delete;
  ~GtkShellWindow() override;

  const std::string& label() const override { return label_; }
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
  bool is_visible() const override;
  Status set_size(int width, int height) override;
  Status set_position(int x, int y) override;
  std::expected<PhysicalPosition, std::string> outer_position() const override;
  double scale_factor() const override;
  void start_drag(std::optional<ResizeCorner> corner, std::function<void(Status)> done) override;
  bool is_maximized() const override;
  Status deliver_event(std::string_view event, const nlohmann::json& payload) override;
  void on_window_event(std::function<void(WindowEvent&)> hook) override { hook_ = std::move(hook); }

 private:
  GtkShellWindow(std::string label, const WindowServices& services);
  void build(const WindowConfig& config);
  // Makes the window's web view (for a caption window, a member of the caption windows' process) and loads the
  // page into it.
  void make_view(const std::string& uri);
  // The view lost its process with the other caption windows: a new view takes its place and loads its page.
  void renew_view();
  void disconnect_view();
  Status alive() const;
  Status apply(const std::function<void()>& change);
  Status with_window(void (*operation)(GtkWindow*));
  void fire(WindowEventKind kind);
  void disconnect();
  // Runs one delivery of events in the page; the page's answer tells the queue it was run.
  void run_in_page(std::uint64_t ticket, const std::vector<PageEvent>& events);
  static void on_events_run(GObject* view, GAsyncResult* result, gpointer delivery);

  // The bridge: one call of a page, answered (now or later) as JSON text.
  void answer_page_call(const std::string& message, std::function<void(const std::string&)> answer);
  // Drags: the window manager (or GDK, without one) moves the window after begin_*_drag has returned; the drag
  // has ended once the button is up and no configure event came for a moment.
  static gboolean poll_drag(gpointer self);
  void finish_drag(Status outcome);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent* event, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  // Tells the page that the window's size or maximised state changed.
  void notify_resized(bool maximized);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);

  std::string label_;
  WindowServices services_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  WebProcessGroup* process_group_ = nullptr;
  bool transparent_ = false;
  std::string page_uri_;
  std::vector<gulong> window_handlers_;
  gulong load_handler_ = 0;
  gulong press_handler_ = 0;
  gulong terminated_handler_ = 0;
  gulong message_handler_ = 0;
  std::function<void(WindowEvent&)> hook_;
  PageEvents page_events_;
  std::size_t dropped_reported_ = 0;  // the events dropped that the log has told of
  std::optional<GdkRectangle> last_geometry_;
  gint64 last_configure_us_ = 0;

  struct Press {
    guint button;
    gint x_root;
    gint y_root;
    guint32 time;
  };
  struct Drag {
    std::function<void(Status)> done;
    guint button;
    guint timer = 0;
    gint64 released_us = 0;
  };
  std::optional<Press> last_press_;
  std::optional<Drag> drag_;
};

}  // namespace brevant::platform::gtk
