#pragma once
// The process's start-up: the shell with its four plugins, the application context, the event loop.

namespace brevant {

// Takes the process from its entry to the window event loop; the process ends with the loop's exit code.
[[noreturn]] void run();

}  // namespace brevant
