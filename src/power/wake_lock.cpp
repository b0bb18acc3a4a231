#include "power/wake_lock.hpp"

#include <gio/gio.h>

#include <mutex>

namespace brevant::power {
namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";
constexpr const char* kReason = "Keep screen on is enabled";

std::string take_message(std::string prefix, GError* error) {
  g_dbus_error_strip_remote_error(error);
  prefix += error->message;
  g_error_free(error);
  return prefix;
}

}  // namespace

WakeLock::WakeLock(std::string bus_address) : bus_address_(std::move(bus_address)) {}

WakeLock::~WakeLock() { disconnect(); }

Status WakeLock::set(bool enabled) {
  // An inhibition does not outlive its connection: once that is closed, none is held any more.
  if (connection_ != nullptr && g_dbus_connection_is_closed(connection_)) disconnect();
  if (!enabled) return cookie_ ? release() : Status();
  if (cookie_) return {};
  if (auto connected = connect(); !connected) return connected;
  return inhibit();
}

Status WakeLock::connect() {
  if (connection_ != nullptr) return {};
  GError* error = nullptr;
  std::string address = bus_address_;
  if (address.empty()) {
    gchar* session = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (session == nullptr)
      return std::unexpected(take_message("no D-Bus session bus to reach the screen saver: ", error));
    address = session;
    g_free(session);
  }
  connection_ = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection_ == nullptr) {
    return std::unexpected(take_message("no D-Bus session bus to reach the screen saver: ", error));
  }
  return {};
}

Status WakeLock::inhibit() {
  const gchar* application = g_get_application_name();
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(connection_, kService, kPath, kInterface, "Inhibit",
                                  g_variant_new("(ss)", application != nullptr ? application : "", kReason),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr)
    return std::unexpected(take_message("org.freedesktop.ScreenSaver Inhibit failed: ", error));
  std::uint32_t cookie = 0;
  g_variant_get(reply, "(u)", &cookie);
  g_variant_unref(reply);
  cookie_ = cookie;
  return {};
}

Status WakeLock::release() {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection_, kService, kPath, kInterface, "UnInhibit",
                                                g_variant_new("(u)", *cookie_), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  cookie_.reset();
  if (reply == nullptr) {
    // Closing the connection ends whatever inhibition the service still keeps for it.
    disconnect();
    return std::unexpected(take_message("org.freedesktop.ScreenSaver UnInhibit failed: ", error));
  }
  g_variant_unref(reply);
  return {};
}

void WakeLock::disconnect() {
  if (connection_ == nullptr) return;
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  connection_ = nullptr;
  cookie_.reset();
}

Status set_wake_lock(bool enabled) {
  static std::mutex lock;
  static WakeLock wake_lock;
  std::lock_guard guard(lock);
  return wake_lock.set(enabled);
}

}  // namespace brevant::power
