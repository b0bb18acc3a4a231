#pragma once
// How the program ends. No code of this program runs at exit: the application is never torn down, and
// neither destructors of static objects nor exit handlers run. The threads that live until the process ends
// (the alarm thread, the overlay server's threads, the single-instance listener) therefore never meet an
// object that is already gone, and work they post to the main loop always finds the application.

#include <memory>

#include "platform/app.hpp"

namespace brevant::platform {

// Ends the process with the code once standard output and standard error are flushed. The log file needs
// no flushing: each record reaches the file in one write before log() returns.
[[noreturn]] void end_process(int code);

// Runs the application's event loop, then ends the process with the exit code of the request that went
// through, or with 1 after "Failed to setup app: {}" on standard error when a configured window or setup
// failed. The application stays alive until the process ends.
[[noreturn]] void run_to_end(std::unique_ptr<App> app, RunEventHandler on_run_event);

}  // namespace brevant::platform
