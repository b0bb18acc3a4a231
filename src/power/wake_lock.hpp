#pragma once
// Keeps the display awake through the desktop's screen saver service (org.freedesktop.ScreenSaver on the
// session bus). An inhibition lasts until it is released or the connection that asked for it closes.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace brevant::power {

// Holds at most one inhibition, on a session-bus connection of its own.
class WakeLock {
 public:
  // An empty address means the session bus, looked up at each connection attempt.
  explicit WakeLock(std::string bus_address = {});
  ~WakeLock();
  WakeLock(const WakeLock&) = delete;
  WakeLock& operator=(const WakeLock&) = delete;

  // true: inhibit the screen saver (nothing more while already inhibited); false: release the inhibition
  // (nothing to do when none is held).
  Status set(bool enabled);

 private:
  Status connect();
  Status inhibit();
  Status release();
  void disconnect();

  std::string bus_address_;
  GDBusConnection* connection_ = nullptr;
  std::optional<std::uint32_t> cookie_;
};

// The body of the command set_wake_lock: the process's one wake lock, on the session bus. The screen saver
// shows the name that g_set_application_name() gave the process.
Status set_wake_lock(bool enabled);

}  // namespace brevant::power
