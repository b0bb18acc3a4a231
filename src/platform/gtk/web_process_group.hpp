#pragma once
// Web views that share one web process (platform/process_group.hpp): each member is watched until it is
// disposed or leaves, and the renewals after its process died run from the main loop, once every member of
// the dead process has had the chance to hear of it.

#include <webkit2/webkit2.h>

#include <functional>

#include "platform/process_group.hpp"

namespace brevant::platform::gtk {

class WebProcessGroup {
 public:
  WebProcessGroup() = default;
  WebProcessGroup(const WebProcessGroup&) = delete;
  WebProcessGroup& operator=(const WebProcessGroup&) = delete;
  ~WebProcessGroup();

  // A member's view in the current process for a new view to be related to; none while none lives in it.
  WebKitWebView* related_view() const { return group_.related_view(); }
  // The view is a member until it is disposed or leaves.
  void join(WebKitWebView* view);
  void leave(WebKitWebView* view);
  // A member whose process ended leaves and hands over how it makes its new view.
  void renew_later(WebKitWebView* dead, std::function<void()> renew);

 private:
  static void on_disposed(gpointer self, GObject* view);
  static gboolean run_renewals(gpointer self);

  ProcessGroup<WebKitWebView> group_;
  guint renewal_source_ = 0;
};

}  // namespace brevant::platform::gtk
