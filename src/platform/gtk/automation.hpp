#pragma once
// WebDriver automation of the web views, in the test build only (BREVANT_TRUST_STANDIN_CERTIFICATE) and only
// when the application is started with its automation flag. A normal build holds none of it, and no launch
// without the flag keeps WEBKIT_INSPECTOR_SERVER, with which WebKit would open a listening port by itself.

#include <webkit2/webkit2.h>

#include <string>

namespace brevant::platform::gtk {

inline constexpr std::string_view automation_flag = "--automation";

#ifdef BREVANT_TRUST_STANDIN_CERTIFICATE
// True when this process was started with the automation flag; otherwise WEBKIT_INSPECTOR_SERVER is removed
// from the environment.
bool take_automation_flag();

// Lets the WebDriver drive the context's views: an automation session reports the application's name, and a
// new browsing context of the session is the control window's view.
void allow_automation(WebKitWebContext* context, const std::string& name);

// Views made under automation register themselves by window label; the session asks for "control".
void register_automation_view(const std::string& label, WebKitWebView* view);
#else
inline bool take_automation_flag() {
  g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  return false;
}
#endif

}  // namespace brevant::platform::gtk
