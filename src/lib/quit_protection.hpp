#pragma once
// Quit protection: while it is on (a session is live), no exit request goes through; the control window
// is brought forward and told "quit-requested" instead.

#include <string_view>

#include "platform/app.hpp"

namespace brevant::shell {

// The process-wide flag, false at start.
bool quit_protected();

// Switches the flag (the command set_quit_protection is its one writer).
void store_quit_protection(bool protect);

// Instead of exiting: shows the control window and sends it "quit-requested"; a failed emission is
// reported as "{reporter}: emit quit-requested failed: {}".
void refuse_quit(platform::App& app, std::string_view reporter);

// The run-event handler: an exit request while protected is prevented and refused.
void on_run_event(platform::App& app, platform::RunEvent& event);

}  // namespace brevant::shell
