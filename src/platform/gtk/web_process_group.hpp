#pragma once
// Web views that share one web process: each new member is made as a view related to a live one. When that
// process dies every member has lost its page; they are renewed together once all of them have heard of it, the
// first in a new process and the others related to it, so that they share one process again.

#include <webkit2/webkit2.h>

#include <functional>
#include <vector>

namespace brevant::platform::gtk {

class WebProcessGroup {
 public:
  WebProcessGroup() = default;
  WebProcessGroup(const WebProcessGroup&) = delete;
  WebProcessGroup& operator=(const WebProcessGroup&) = delete;
  ~WebProcessGroup();

  // A member's view for a new view to be related to; none while the group has no live member.
  WebKitWebView* related_view() const;
  // The view is a member until it is disposed or leaves.
  void join(WebKitWebView* view);
  void leave(WebKitWebView* view);
  // A member whose process ended leaves and hands over how it makes its new view; the renewals run together
  // from the main loop, after every member of the dead process has left.
  void renew_later(WebKitWebView* dead, std::function<void()> renew);

 private:
  static void on_disposed(gpointer self, GObject* view);
  static gboolean run_renewals(gpointer self);

  std::vector<WebKitWebView*> views_;
  std::vector<std::function<void()>> renewals_;
  guint renewal_source_ = 0;
};

}  // namespace brevant::platform::gtk
