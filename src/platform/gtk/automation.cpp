/*
 * Lets a WebKit automation session use a view the application has already made. allow_automation
 * waits for a session to start, and the session's request for a view is answered from a map of
 * registered views by label. The "control" view must be registered before that request, or the
 * answer is null. The map owns nothing; weak references clear its entries.
 */
#include "platform/gtk/automation.hpp"

#ifdef BREVANT_TRUST_STANDIN_CERTIFICATE

#include <algorithm>
#include <map>

#include "platform/log.hpp"
#include "platform/single_instance.hpp"

namespace brevant::platform::gtk {
namespace {

constexpr std::string_view log_target = "shell::automation";

std::map<std::string, WebKitWebView*>& views() {
  static std::map<std::string, WebKitWebView*> by_label;
  return by_label;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) {
  auto found = views().find("control");
  return found == views().end() ? nullptr : found->second;
}

// The name is what the WebDriver client gives as its browser name.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer name) {
  WebKitApplicationInfo* application = webkit_application_info_new();
  webkit_application_info_set_name(application, static_cast<const std::string*>(name)->c_str());
  webkit_automation_session_set_application_info(session, application);
  webkit_application_info_unref(application);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
  log_info(log_target, "automation: session started");
}

}  // namespace

bool take_automation_flag() {
  const auto args = this_launch().args;
  // The search skips the first argument, by convention the program's name; std::min keeps the
  // start within range when the list is empty.
  bool given = std::find(args.begin() + std::min<std::size_t>(1, args.size()), args.end(), automation_flag) != args.end();
  if (!given) g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  return given;
}

void allow_automation(WebKitWebContext* context, const std::string& name) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // Lives as long as the context, which is the process.
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started),
                   new std::string(name));
}

void register_automation_view(const std::string& label, WebKitWebView* view) {
  // Registering a label again replaces the earlier view.
  views()[label] = view;
  g_object_weak_ref(
      G_OBJECT(view),
      [](gpointer, GObject* gone) {
        // Entries are matched by address, not label: if a label has since passed to a newer view,
        // the old view's end leaves that entry in place. Without this removal the map would hand
        // out a dangling pointer.
        std::erase_if(views(), [gone](const auto& entry) { return G_OBJECT(entry.second) == gone; });
      },
      nullptr);
}

}  // namespace brevant::platform::gtk

#endif
