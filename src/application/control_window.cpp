#include "application/control_window.hpp"

#include "application/quit_protection.hpp"
#include "application/report.hpp"

namespace brevant::application {

std::shared_ptr<platform::Window> control_window(platform::App& app) { return app.get_window(control_label); }

void show_control(platform::App& app) {
  auto window = control_window(app);
  if (!window) {
    report("show_control: control window not found");
    return;
  }
  report_failure("show_control: window.set_skip_taskbar failed: ", window->set_skip_taskbar(false));
  report_failure("show_control: window.show failed: ", window->show());
  report_failure("show_control: window.unminimize failed: ", window->unminimize());
  report_failure("show_control: window.set_focus failed: ", window->set_focus());
}

void hide_control(platform::Window& window) {
  report_failure("hide_control: window.hide failed: ", window.hide());
  report_failure("hide_control: window.set_skip_taskbar failed: ", window.set_skip_taskbar(true));
}

void on_control_window_event(platform::Window& window, platform::WindowEvent& event) {
  switch (event.kind) {
    case platform::WindowEventKind::close_requested:
      event.prevent_close();
      hide_control(window);
      break;
    case platform::WindowEventKind::page_loaded:
      release_quit_protection_on_page_load();
      break;
    default:
      break;
  }
}

void on_second_instance(platform::App& app, const std::vector<std::string>&, const std::string&) {
  show_control(app);
}

}  // namespace brevant::application
