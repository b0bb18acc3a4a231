// The shell's handlers until its dispatcher, setup and quit protection arrive: no application commands, an
// empty setup, every exit allowed, and a second launch brings the control window forward.

#include <iostream>

#include "lib/run.hpp"

namespace brevant {
namespace {

void report(const char* step, const Status& status) {
  if (!status) std::cerr << "on_second_instance: " << step << " failed: " << status.error() << '\n';
}

void show_control(platform::App& app) {
  auto window = app.get_window("control");
  if (!window) {
    std::cerr << "on_second_instance: control window not found\n";
    return;
  }
  report("window.show", window->show());
  report("window.unminimize", window->unminimize());
  report("window.set_focus", window->set_focus());
}

}  // namespace

ShellHandlers shell_handlers() {
  return {
      .invoke_handler = [](platform::Invoke&) -> std::optional<CommandReply> { return std::nullopt; },
      .setup = [](platform::App&) -> Status { return {}; },
      .on_run_event = [](platform::App&, platform::RunEvent&) {},
      .on_second_instance = [](platform::App& app, const std::vector<std::string>&,
                               const std::string&) { show_control(app); },
  };
}

}  // namespace brevant
