#include "platform/gtk/web_process_group.hpp"

#include <algorithm>
#include <utility>

namespace brevant::platform::gtk {

WebProcessGroup::~WebProcessGroup() {
  if (renewal_source_ != 0) g_source_remove(renewal_source_);
  for (WebKitWebView* view : views_) g_object_weak_unref(G_OBJECT(view), on_disposed, this);
}

WebKitWebView* WebProcessGroup::related_view() const { return views_.empty() ? nullptr : views_.front(); }

void WebProcessGroup::join(WebKitWebView* view) {
  views_.push_back(view);
  g_object_weak_ref(G_OBJECT(view), on_disposed, this);
}

void WebProcessGroup::leave(WebKitWebView* view) {
  if (std::erase(views_, view) > 0) g_object_weak_unref(G_OBJECT(view), on_disposed, this);
}

void WebProcessGroup::renew_later(WebKitWebView* dead, std::function<void()> renew) {
  leave(dead);
  renewals_.push_back(std::move(renew));
  if (renewal_source_ == 0) renewal_source_ = g_idle_add(run_renewals, this);
}

void WebProcessGroup::on_disposed(gpointer self, GObject* view) {
  std::erase(static_cast<WebProcessGroup*>(self)->views_, reinterpret_cast<WebKitWebView*>(view));
}

gboolean WebProcessGroup::run_renewals(gpointer self) {
  auto& group = *static_cast<WebProcessGroup*>(self);
  group.renewal_source_ = 0;
  for (const auto& renew : std::exchange(group.renewals_, {})) renew();
  return G_SOURCE_REMOVE;
}

}  // namespace brevant::platform::gtk
