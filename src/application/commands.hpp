#pragma once
// The bodies of the application's own commands, and the logging around the wake lock.

#include <functional>

#include "platform/app.hpp"

namespace brevant::application {

// Queues an exit request with code 0; quit protection may still refuse it. Answers null.
CommandReply exit_app(platform::App& app);

// "plugin:window|hide": the control window hides as closing it does (hidden and off the taskbar, through
// hide_control); any other window only hides.
CommandReply hide_window(platform::Window& window);

// Lets mouse input pass through the calling window (or not). Answers null, or the failure.
CommandReply set_click_through(platform::Window& window, bool enabled);

// Logs and switches quit protection. Answers null.
CommandReply set_quit_protection(bool protect);

// Logs the request, runs the wake-lock body and logs its failure.
CommandReply set_wake_lock(bool enabled, const std::function<Status(bool)>& wake_lock);

}  // namespace brevant::application
