// A page of the asset scheme (secure and CORS-enabled, as the app's pages) that reaches a TLS server on
// localhost by fetch and by WebSocket, with or without a certificate trusted for localhost first.
//
//   tls_trust_probe <https://localhost:port> [certificate file]
//
// Prints {"fetch": <HTTP status or "failed">, "websocket": "open" or "failed"} and exits 0; exits 1 on a
// failure of the probe itself and 2 when the page reports nothing within 30 seconds.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/gtk/asset_scheme.hpp"
#include "platform/gtk/trusted_certificate.hpp"

namespace {

using brevant::platform::Asset;
using brevant::platform::AssetResolver;

// The page reads the server's origin from its address and reports through its title.
constexpr std::string_view page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><script type="module">
const origin = new URL(location.href).searchParams.get("origin");
const fetched = fetch(`${origin}/graphql`, { method: "POST", headers: { "content-type": "application/json" }, body: "{}" })
  .then((response) => response.status, () => "failed");
const opened = new Promise((resolve) => {
  const socket = new WebSocket(`${origin.replace("https:", "wss:")}/graphql/realtime`, ["graphql-ws"]);
  socket.onopen = () => { resolve("open"); socket.close(); };
  socket.onerror = () => resolve("failed");
});
const [status, websocket] = await Promise.all([fetched, opened]);
document.title = "result:" + JSON.stringify({ secure: isSecureContext, fetch: status, websocket });
</script></head><body></body></html>)html";

std::optional<Asset> serve(std::string_view path) {
  if (path != "/index.html") return std::nullopt;
  return Asset{std::vector<std::uint8_t>(page.begin(), page.end()), "text/html", std::nullopt};
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
  std::string_view title = webkit_web_view_get_title(view) ? webkit_web_view_get_title(view) : "";
  if (!title.starts_with("result:")) return;
  title.remove_prefix(7);
  std::printf("%.*s\n", static_cast<int>(title.size()), title.data());
  std::fflush(stdout);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <https://localhost:port> [certificate file]\n", argv[0]);
    return 1;
  }
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  const AssetResolver assets = serve;
  brevant::platform::gtk::register_asset_scheme(context, &assets);
  if (argc == 3) {
    if (auto trusted = brevant::platform::gtk::trust_certificate_for_host(context, "localhost", argv[2]); !trusted) {
      std::fprintf(stderr, "%s\n", trusted.error().c_str());
      return 1;
    }
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
  gtk_widget_show_all(window);
  gchar* origin = g_uri_escape_string(argv[1], nullptr, FALSE);
  webkit_web_view_load_uri(view, brevant::platform::gtk::app_page_uri(std::string("index.html?origin=") + origin).c_str());
  g_free(origin);
  int status = 0;
  g_timeout_add_seconds(30, [](gpointer result) -> gboolean {
    std::fprintf(stderr, "the page reported nothing within 30 seconds\n");
    *static_cast<int*>(result) = 2;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, &status);
  gtk_main();
  gtk_widget_destroy(window);
  g_object_unref(context);
  return status;
}
