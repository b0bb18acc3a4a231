#pragma once
// The process's start-up: the shell with its four plugins, the application context, the event loop.

#include "platform/app.hpp"

namespace brevant {

// The callbacks that the start-up installs on the shell.
struct ShellHandlers {
  platform::InvokeHandler invoke_handler;
  platform::SetupHandler setup;
  platform::RunEventHandler on_run_event;
  platform::SecondInstanceHandler on_second_instance;
};

// The shell's own handlers (shell_handlers.cpp).
ShellHandlers shell_handlers();

// Takes the process from its entry to the window event loop; the process ends with the loop's exit code.
[[noreturn]] void run();

}  // namespace brevant
