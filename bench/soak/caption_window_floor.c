/* The floor the outputs soak compares each extra caption window with: caption windows as a bare WebKitGTK
 * program makes them. Each is a see-through, undecorated, always-on-top window of the given size holding one web
 * view, every view after the first related to it (so all share one web process, as the application's caption
 * windows do), on a transparent ground; its page draws two caption boxes styled as the application's, each
 * taking a new caption line RATE times a second and keeping the last two.
 *
 *   caption_window_floor WIDTH HEIGHT RATE
 *
 * Each line "add" on standard input opens one more window, below the one before; once its page has drawn its
 * first caption, "window N drew" is written to standard output. The end of standard input ends it. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "../support/floor_page.h"

/* Two boxes of the application's default caption appearance: 42 px Inter at weight 600, line height 1.2, two
 * lines, a dark-on-light ground at 88 %, 18/40 px padding and a 14 px radius, a text shadow. */
static const char page[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>caption floor</title><style>"
    "html,body{margin:0;background:transparent;overflow:hidden}"
    ".stack{position:absolute;left:16px;bottom:16px;width:min(1200px,100% - 32px);display:flex;"
    "flex-direction:column;gap:8px}"
    ".box{box-sizing:border-box;width:100%;padding:18px 40px;border-radius:14px;"
    "font:600 42px/1.2 Inter,\"Segoe UI\",sans-serif;color:#111111;background:rgba(245, 245, 240, 0.88);"
    "text-shadow:0 1px 2px #000000bf;min-height:137px;max-height:137px;overflow:hidden;transition:opacity .18s}"
    ".box p{margin:0;white-space:pre-wrap;word-break:break-word;border-radius:4px;"
    "transition:background-color .35s ease-out}"
    "</style></head><body><div class=\"stack\"><div class=\"box\"></div><div class=\"box\"></div></div><script>"
    "const rate = Number(new URLSearchParams(location.search).get('rate'));"
    "const sentence = 'la lectura de hoy habla de paciencia y de los caminos que se abren despacio';"
    "const boxes = [...document.querySelectorAll('.box')];"
    "let n = 0;"
    "const draw = () => { n += 1; for (const box of boxes) { const line = document.createElement('p');"
    " line.textContent = `[${n}] ${sentence}`; box.append(line); while (box.children.length > 2) box.firstChild.remove(); }"
    " if (n === 1) requestAnimationFrame(() => window.webkit.messageHandlers.floor.postMessage('drew')); };"
    "setInterval(draw, 1000 / rate); draw();"
    "</script></body></html>";

struct floor_state {
  int width;
  int height;
  double rate;
  int windows;
  WebKitWebContext* context;
  WebKitSettings* settings;
  WebKitWebView* first;
};

static gboolean on_message(WebKitUserContentManager* content, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer user_data) {
  (void)content;
  (void)message;
  int index = GPOINTER_TO_INT(user_data);
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  printf("window %d drew\n", index);
  fflush(stdout);
  return TRUE;
}

static void add_window(struct floor_state* state) {
  state->windows += 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), state->width, state->height);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
  gtk_window_move(GTK_WINDOW(window), 0, (state->windows - 1) * state->height);
  GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
  if (visual != NULL) gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);

  /* One content manager a view, as the application gives each window its own bridge. */
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", NULL);
  g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_message),
                   GINT_TO_POINTER(state->windows));
  GtkWidget* view =
      state->first != NULL
          ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", state->first, "user-content-manager",
                                    content, "settings", state->settings, NULL))
          : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state->context, "user-content-manager",
                                    content, "settings", state->settings, NULL));
  g_object_unref(content);
  if (state->first == NULL) state->first = WEBKIT_WEB_VIEW(view);
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  gtk_container_add(GTK_CONTAINER(window), view);
  char uri[64];
  snprintf(uri, sizeof uri, "floor://localhost/index.html?rate=%g", state->rate);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  gtk_widget_show_all(window);
}

static gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer user_data) {
  (void)condition;
  gchar* line = NULL;
  GIOStatus status = g_io_channel_read_line(channel, &line, NULL, NULL, NULL);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    g_free(line);
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (line != NULL && strncmp(line, "add", 3) == 0) add_window(user_data);
  g_free(line);
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 4 || atoi(argv[1]) <= 0 || atoi(argv[2]) <= 0 || !(atof(argv[3]) > 0)) {
    fprintf(stderr, "usage: caption_window_floor WIDTH HEIGHT RATE   (pixels, pixels, captions a second)\n");
    return 2;
  }
  static struct floor_state state;
  state.width = atoi(argv[1]);
  state.height = atoi(argv[2]);
  state.rate = atof(argv[3]);
  state.context = webkit_web_context_get_default();
  floor_page_register(state.context, page);
  state.settings = webkit_settings_new();

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, G_IO_IN | G_IO_HUP, on_input, &state);
  gtk_main();
  return 0;
}
