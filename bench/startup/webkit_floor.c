/* The least a WebKitGTK application does to show a page that talks to its native side: one window, one web
 * view on a custom URI scheme registered secure and CORS-enabled, and one script-message bridge call answered.
 * The page asks once at load; the answer is written to standard output as "bridge answered", which is what
 * the start-up benchmark waits for. It runs until it is ended.
 *
 * With --clock, the idle benchmark's floor: the page also writes one line of text anew each second, as a live
 * workspace's elapsed time does, in a window of the control window's size. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "../support/floor_page.h"

static const char page[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>floor</title></head><body><p id=\"state\">asking</p>"
    "<p id=\"clock\"></p><script>window.webkit.messageHandlers.floor.postMessage({cmd: 'log', message: 'page: started'})"
    ".then((answer) => { document.getElementById('state').textContent = answer; });"
    "if (location.hash === '#clock') { const started = Date.now(); setInterval(() => {"
    " document.getElementById('clock').textContent = new Date(Date.now() - started).toISOString().slice(11, 19); }, 1000); }"
    "</script></body></html>";

static gboolean on_message(WebKitUserContentManager* content, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer user_data) {
  (void)content;
  (void)user_data;
  char* text = jsc_value_to_json(message, 0);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "answered");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  printf("bridge answered %s\n", text);
  fflush(stdout);
  g_free(text);
  return TRUE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  gboolean clock = argc > 1 && strcmp(argv[1], "--clock") == 0;
  WebKitWebContext* context = webkit_web_context_get_default();
  floor_page_register(context, page);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", NULL);
  g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_message), NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), clock ? 1280 : 1024, clock ? 800 : 768);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), clock ? "floor://localhost/index.html#clock" : "floor://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
