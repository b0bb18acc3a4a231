#include "application/commands.hpp"

#include "application/control_window.hpp"
#include "application/log_target.hpp"
#include "application/quit_protection.hpp"
#include "application/report.hpp"

namespace brevant::application {

namespace {

const char* flag_text(bool value) { return value ? "true" : "false"; }

}  // namespace

CommandReply exit_app(platform::App& app) {
  app.request_exit(0);
  return nullptr;
}

CommandReply hide_window(platform::Window& window) {
  if (window.label() == control_label) {
    hide_control(window);
    return nullptr;
  }
  auto hidden = window.hide();
  if (!hidden) return std::unexpected(hidden.error());
  return nullptr;
}

CommandReply set_click_through(platform::Window& window, bool enabled) {
  auto switched = window.set_ignore_cursor_events(enabled);
  if (!switched) {
    report("set_click_through: set_ignore_cursor_events failed: " + switched.error());
    return std::unexpected("set_ignore_cursor_events failed: " + switched.error());
  }
  return nullptr;
}

CommandReply set_quit_protection(bool protect) {
  platform::log_info(log_target, std::string("set_quit_protection: protected=") + flag_text(protect));
  store_quit_protection(protect);
  return nullptr;
}

CommandReply set_wake_lock(bool enabled, const std::function<Status(bool)>& wake_lock) {
  platform::log_info(log_target, std::string("set_wake_lock: enabled=") + flag_text(enabled));
  auto locked = wake_lock(enabled);
  if (!locked) {
    platform::log_warn(log_target, "set_wake_lock failed: " + locked.error());
    return std::unexpected(locked.error());
  }
  return nullptr;
}

}  // namespace brevant::application
