#pragma once
// Quit protection: while it is on (a session is live), no exit request goes through; the control window
// is brought forward and told "quit-requested" instead.

#include <string_view>

#include "platform/app.hpp"

namespace brevant::application {

// The process-wide flag, false at start.
bool quit_protected();

// Switches the flag (the command set_quit_protection).
void store_quit_protection(bool protect);

// A new control page starts with no live session of its own, so it would never switch protection off:
// the flag goes back to off whenever the control window loads a page.
void release_quit_protection_on_page_load();

// Instead of exiting: shows the control window and sends it "quit-requested"; a failed emission is
// reported as "{reporter}: emit quit-requested failed: {}".
void refuse_quit(platform::App& app, std::string_view reporter);

// The run-event handler: an exit request while protected is prevented and refused.
void on_run_event(platform::App& app, platform::RunEvent& event);

}  // namespace brevant::application
