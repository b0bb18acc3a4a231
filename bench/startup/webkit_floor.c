/* The least a WebKitGTK application does to show a page that talks to its native side: one window, one web
 * view on a custom URI scheme registered secure and CORS-enabled, and one script-message bridge call answered.
 * The page asks once at load; the answer is written to standard output as "bridge answered", which is what
 * the start-up benchmark waits for. It runs until it is ended.
 *
 * With --clock, the idle benchmark's floor: the page also writes one line of text anew each second, as a live
 * workspace's elapsed time does, in a window of the control window's size. With --capture, the clock's page
 * also captures WebKit's mock microphone through an audio worklet that hands on frames of 4,096 samples of 16-bit
 * PCM, as a live session's capture does: what WebKit's own audio capture costs, with nothing sent anywhere. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "../support/floor_page.h"

static const char page[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>floor</title></head><body><p id=\"state\">asking</p>"
    "<p id=\"clock\"></p><script>window.webkit.messageHandlers.floor.postMessage({cmd: 'log', message: 'page: started'})"
    ".then((answer) => { document.getElementById('state').textContent = answer; });"
    "if (location.hash !== '') { const started = Date.now(); setInterval(() => {"
    " document.getElementById('clock').textContent = new Date(Date.now() - started).toISOString().slice(11, 19); }, 1000); }"
    "if (location.hash === '#capture') (async () => {"
    " const worklet = 'class Frames extends AudioWorkletProcessor { constructor() { super(); this.frame = new Int16Array(4096);"
    " this.filled = 0; } process(inputs) { const channel = inputs[0] && inputs[0][0]; if (!channel) return true;"
    " for (const sample of channel) { this.frame[this.filled++] = Math.round(Math.max(-1, Math.min(1, sample)) * 32767);"
    " if (this.filled === 4096) { this.port.postMessage(this.frame.buffer, [this.frame.buffer]);"
    " this.frame = new Int16Array(4096); this.filled = 0; } } return true; } } registerProcessor(\"frames\", Frames);';"
    " const stream = await navigator.mediaDevices.getUserMedia({ audio: true }); const context = new AudioContext();"
    " await context.audioWorklet.addModule(URL.createObjectURL(new Blob([worklet], { type: 'text/javascript' })));"
    " const node = new AudioWorkletNode(context, 'frames'); let frames = 0; node.port.onmessage = () => { frames += 1; };"
    " context.createMediaStreamSource(stream).connect(node); })().catch((error) => {"
    " document.getElementById('state').textContent = 'capture failed: ' + error; });"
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

/* The mock microphone is the capture's only device; the page may use it without asking. */
static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer user_data) {
  (void)view;
  (void)user_data;
  webkit_permission_request_allow(request);
  return TRUE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  gboolean capture = argc > 1 && strcmp(argv[1], "--capture") == 0;
  gboolean clock = capture || (argc > 1 && strcmp(argv[1], "--clock") == 0);
  WebKitWebContext* context = webkit_web_context_get_default();
  floor_page_register(context, page);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", NULL);
  g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_message), NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), clock ? 1280 : 1024, clock ? 800 : 768);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, NULL));
  if (capture) {
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), NULL);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), capture ? "floor://localhost/index.html#capture"
                                                   : clock ? "floor://localhost/index.html#clock"
                                                           : "floor://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
