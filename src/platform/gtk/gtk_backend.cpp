#include "platform/gtk/gtk_backend.hpp"

#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <optional>

#include "platform/concat.hpp"
#include "platform/gtk/asset_scheme.hpp"
#include "platform/gtk/automation.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/pixbuf.hpp"
#include "platform/gtk/tray.hpp"
#include "platform/gtk/trusted_certificate.hpp"
#include "platform/languages.hpp"
#include "platform/log.hpp"
#include "platform/xdg.hpp"

namespace brevant::platform::gtk {
namespace {

constexpr std::string_view log_target = "shell::main_loop";

// Posted work that fails is logged and the loop goes on, as on every other thread of the program.
void run_posted(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& error) {
    log_error(log_target, concat("main loop: posted work failed: ", error.what()));
  } catch (...) {
    log_error(log_target, "main loop: posted work failed with an unknown exception");
  }
}

std::string take_error(GError* error) {
  std::string message = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

void set_preferred_languages(WebKitWebContext* context) {
  std::vector<std::string> tags = preferred_languages(locale_environment());
  if (tags.empty()) return;
  std::vector<const char*> list;
  for (const auto& tag : tags) list.push_back(tag.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

// A web process paints its pages with GL on worker threads of its own unless told otherwise. Through Mesa's
// software renderer (llvmpipe, where there is no GPU), what those threads painted was never all given back:
// the control window's web process held about 170 MiB more and grew for as long as its page changed while
// live (the elapsed time each second). Painted on the web process's main thread, the same page holds steady.
// The web processes inherit this from the application's environment; a value the user set is kept.
void paint_pages_on_the_web_process_main_thread() {
  g_setenv("WEBKIT_SKIA_GPU_PAINTING_THREADS", "0", FALSE);
}

class GtkBackend final : public Backend {
 public:
  // The environment is process-wide and not safe to change while another thread may read it: it is settled
  // here, as the back end is made, before the application starts any thread (GTK's included).
  GtkBackend() : automation_(take_automation_flag()) { paint_pages_on_the_web_process_main_thread(); }

  ~GtkBackend() override {
    tray_.reset();
    g_clear_object(&web_context_);
  }

  Status start_notifications(std::string_view app_name) override {
    if (!notify_init(std::string(app_name).c_str())) {
      return std::unexpected(std::string("notifications: libnotify could not be initialised"));
    }
    return {};
  }

  Status initialise(BackendSettings backend_settings) override {
    settings_ = std::move(backend_settings);
    g_set_prgname(settings_.identifier.c_str());
    // Caption windows stay above the others and place themselves, which a Wayland client cannot: the windows
    // are X11 ones (through XWayland on a Wayland desktop).
    gdk_set_allowed_backends("x11,*");
    if (!gtk_init_check(nullptr, nullptr)) {
      return std::unexpected(std::string("GTK could not be initialised: no display can be opened"));
    }
    g_set_application_name(settings_.product_name.c_str());

    auto data = data_home();
    if (!data) return std::unexpected(data.error());
    std::filesystem::path web_data = *data / settings_.identifier / "webview";
    std::error_code error;
    std::filesystem::create_directories(web_data, error);
    if (error) {
      return std::unexpected(
          concat("cannot create the web-view data directory ", web_data.string(), ": ", error.message()));
    }
    WebKitWebsiteDataManager* manager =
        webkit_website_data_manager_new("base-data-directory", web_data.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    register_asset_scheme(web_context_, &settings_.assets);
    watch_downloads(web_context_);
    set_preferred_languages(web_context_);
#ifdef BREVANT_TRUST_STANDIN_CERTIFICATE
    if (auto trusted = trust_stand_in_certificate(web_context_); !trusted) return trusted;
    if (automation_) allow_automation(web_context_, settings_.product_name);
#endif

    if (GdkPixbuf* icon = pixbuf_from(settings_.default_window_icon)) {
      gtk_window_set_default_icon(icon);
      g_object_unref(icon);
    }
    const char* mock = std::getenv("BREVANT_MOCK_CAPTURE");
    services_ = WindowServices{web_context_, &settings_, mock != nullptr && std::string_view(mock) == "1",
                               automation_, &caption_process_};
    return {};
  }

  std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowConfig& config) override {
    if (web_context_ == nullptr)
      return std::unexpected(std::string("the desktop back end is not initialised"));
    return GtkShellWindow::create(config, services_);
  }

  void run(std::function<void()> on_ready) override {
    post(std::move(on_ready));
    gtk_main();
  }

  void quit() override { gtk_main_quit(); }

  void post(std::function<void()> work) override {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          run_posted(*static_cast<std::function<void()>*>(data));
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  Status set_tray(TrayDefinition tray) override {
    if (!tray_) {
      auto runtime = runtime_dir(settings_.identifier);
      if (!runtime) return std::unexpected(runtime.error());
      tray_.emplace(settings_.identifier, *runtime / settings_.identifier);
    }
    return tray_->set(std::move(tray));
  }

  // The body is shown as plain text: markup in it is escaped.
  Status notify(std::string_view title, std::string_view body) override {
    if (!notify_is_initted())
      return std::unexpected(std::string("notify: notifications are not initialised"));
    gchar* escaped = g_markup_escape_text(body.data(), static_cast<gssize>(body.size()));
    NotifyNotification* notification = notify_notification_new(std::string(title).c_str(), escaped, nullptr);
    g_free(escaped);
    GError* error = nullptr;
    gboolean shown = notify_notification_show(notification, &error);
    g_object_unref(notification);
    if (!shown) return std::unexpected("notify: " + take_error(error));
    return {};
  }

  Status open_uri(std::string_view uri) override {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(std::string(uri).c_str(), nullptr, &error)) {
      return std::unexpected(concat("open: cannot open ", uri, ": ", take_error(error)));
    }
    return {};
  }

 private:
  // True when the WebDriver may drive the views (the test build started with its automation flag).
  const bool automation_;
  BackendSettings settings_;
  WindowServices services_;
  WebKitWebContext* web_context_ = nullptr;
  WebProcessGroup caption_process_;
  std::optional<Tray> tray_;
};

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace brevant::platform::gtk
