/*
 * Watches the web views of a shared process through weak references, so that a disposed view drops
 * out of the group, and runs renewals from an idle callback. The destructor cancels a pending
 * callback and removes the remaining references, because both carry a raw pointer to the group.
 */
#include "platform/gtk/web_process_group.hpp"

#include <utility>

namespace brevant::platform::gtk {

WebProcessGroup::~WebProcessGroup() {
  if (renewal_source_ != 0) g_source_remove(renewal_source_);
  for (WebKitWebView* view : group_.members()) g_object_weak_unref(G_OBJECT(view), on_disposed, this);
}

void WebProcessGroup::join(WebKitWebView* view) {
  group_.join(view);
  g_object_weak_ref(G_OBJECT(view), on_disposed, this);
}

void WebProcessGroup::leave(WebKitWebView* view) {
  if (group_.leave(view)) g_object_weak_unref(G_OBJECT(view), on_disposed, this);
}

void WebProcessGroup::renew_later(WebKitWebView* dead, std::function<void()> renew) {
  if (group_.process_ended(dead)) g_object_weak_unref(G_OBJECT(dead), on_disposed, this);
  if (group_.renew_later(std::move(renew))) renewal_source_ = g_idle_add(run_renewals, this);
}

void WebProcessGroup::on_disposed(gpointer self, GObject* view) {
  static_cast<WebProcessGroup*>(self)->group_.leave(reinterpret_cast<WebKitWebView*>(view));
}

gboolean WebProcessGroup::run_renewals(gpointer self) {
  auto& group = *static_cast<WebProcessGroup*>(self);
  // Cleared before the renewals run, so that the id of a callback scheduled by one of them is
  // kept.
  group.renewal_source_ = 0;
  group.group_.run_renewals();
  return G_SOURCE_REMOVE;
}

}  // namespace brevant::platform::gtk
