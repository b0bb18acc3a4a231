/*
 * Keeps one atomic flag and turns exit requests away while it is on. The run-event handler reads
 * the flag, prevents the exit and leaves the rest to refuse_quit, which brings up the control
 * window and then emits the event to it. A refusal does not clear the flag, so later requests are
 * refused too until it is switched off.
 */
#include "application/quit_protection.hpp"

#include <atomic>
#include <string>

#include "application/control_window.hpp"
#include "application/log_target.hpp"
#include "application/report.hpp"
#include "context/permissions.hpp"
#include "platform/log.hpp"

namespace brevant::application {

namespace {

// Written by set_quit_protection and reset when the control page loads; nothing else is published
// through it.
std::atomic<bool> QUIT_PROTECTION{false};

}  // namespace

bool quit_protected() { return QUIT_PROTECTION.load(std::memory_order_seq_cst); }

void store_quit_protection(bool protect) { QUIT_PROTECTION.exchange(protect, std::memory_order_seq_cst); }

void release_quit_protection_on_page_load() {
  // exchange returns the old value, so the line is logged only when protection was on.
  if (QUIT_PROTECTION.exchange(false, std::memory_order_seq_cst)) {
    platform::log_info(log_target, "set_quit_protection: protected=false (control page loaded)");
  }
}

void refuse_quit(platform::App& app, std::string_view reporter) {
  show_control(app);
  report_failure(std::string(reporter) + ": emit quit-requested failed: ",
                 app.emit_to(control_label, context::quit_requested_event, nullptr));
}

void on_run_event(platform::App& app, platform::RunEvent& event) {
  if (event.kind != platform::RunEventKind::exit_requested || !quit_protected()) return;
  event.prevent_exit();
  refuse_quit(app, "exit-requested");
}

}  // namespace brevant::application
