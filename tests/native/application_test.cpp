/*
 * Drives the tray, exit requests, the control window and schedule alarms on the headless back end.
 * A test builds a ShellApp, passes its steps to run, and checks immediate effects inside the steps
 * and queued ones after run returns. Results are read from the recorded window state, the run
 * events seen, captured log lines and captured stderr. Quit protection, the log sink and the
 * stderr capture belong to the whole process; the ShellApp constructor switches protection off, so
 * a test that needs it must switch it on afterwards, within its steps.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "application/alarm_firing.hpp"
#include "application/control_window.hpp"
#include "application/quit_protection.hpp"
#include "application/tray.hpp"
#include "application_test_support.hpp"

namespace {

using brevant::platform::MouseButton;
using brevant::platform::MouseButtonState;
using brevant::platform::RunEventKind;
using brevant::platform::TrayIconEvent;
using brevant::platform::TrayIconEventKind;
using brevant::test::LogCapture;
using brevant::test::ShellApp;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Keeps the order of the recorded events and any repeats, so comparing with a full list also
// catches an event too many.
std::vector<std::string> event_names(const brevant::platform::headless::HeadlessWindow& window) {
  std::vector<std::string> names;
  for (const auto& event : window.state.events) names.push_back(event.event);
  return names;
}

// Being visible is not enough: closing to the tray also takes the window off the taskbar, and a
// minimized window can still count as visible, so each of these has to be undone.
bool in_front(const brevant::platform::headless::HeadlessWindow& window) {
  return window.state.visible && window.state.focused && !window.state.minimized && !window.state.skip_taskbar;
}

// A false answer means the close was refused and the window lives on. A failed ASSERT here leaves
// only this helper; the calling test goes on.
void hide_to_tray(ShellApp& shell) { ASSERT_FALSE(shell.control()->request_close()); }

// The image is 32 by 32 pixels in rows of four-byte RGBA, hence 4096 bytes. The size is asserted
// first because the checks below index into the buffer unguarded.
TEST(TrayIcon, IsAGreenCrossOnATransparentGround) {
  const auto image = brevant::application::tray_icon_image();
  ASSERT_EQ(image.width, 32);
  ASSERT_EQ(image.height, 32);
  ASSERT_EQ(image.rgba.size(), 4096u);
  // Alpha is the fourth byte of a pixel: row 2, column 14 is pixel 78, so its alpha is byte 315.
  auto alpha = [&](int row, int column) { return image.rgba[(row * 32 + column) * 4 + 3]; };
  // The colour is the same in all 1024 pixels, transparent ones included; the shape lies in the
  // alpha alone. ASSERT stops at the first wrong pixel instead of reporting every one.
  for (int pixel = 0; pixel < 1024; ++pixel) {
    ASSERT_EQ(image.rgba[pixel * 4], 0x22);
    ASSERT_EQ(image.rgba[pixel * 4 + 1], 0xC5);
    ASSERT_EQ(image.rgba[pixel * 4 + 2], 0x5E);
  }
  // The OR is zero only when all four values are, so the two top and two bottom rows must be fully
  // transparent.
  for (int column = 0; column < 32; ++column) {
    EXPECT_EQ(alpha(0, column) | alpha(1, column) | alpha(30, column) | alpha(31, column), 0);
  }
  // Row, column and expected alpha: 0x00 lies outside the cross, 0xFF inside it, and the values
  // between are partly covered edge pixels.
  const std::vector<std::tuple<int, int, int>> samples = {
      {2, 13, 0x00}, {2, 14, 0x50}, {2, 15, 0xBF}, {3, 13, 0x60}, {3, 18, 0x50}, {4, 18, 0xC0}, {8, 12, 0x00},
      {8, 13, 0xFF}, {11, 5, 0x60}, {11, 6, 0xEF}, {11, 25, 0xEF}, {12, 4, 0x40}, {14, 27, 0x80}, {15, 27, 0x10},
      {15, 26, 0xF0}, {16, 6, 0x90}, {16, 12, 0xC0}, {16, 13, 0xFF}, {16, 24, 0xC0}, {16, 26, 0x20}, {20, 19, 0x00},
      {26, 18, 0xFF}, {27, 13, 0xC0}, {28, 13, 0x60}, {28, 18, 0x50}, {29, 15, 0xC0}, {29, 17, 0x50}, {29, 18, 0x00},
  };
  for (const auto& [row, column, expected] : samples) EXPECT_EQ(alpha(row, column), expected) << row << "," << column;
}

TEST(Tray, MenuAndTooltipAfterSetup) {
  ShellApp shell;
  shell.run();
  // Both this and the size check below are ASSERTs, since the code after them dereferences the
  // tray and indexes its menu.
  ASSERT_TRUE(shell.backend.tray);
  const auto& tray = *shell.backend.tray;
  EXPECT_EQ(tray.tooltip, "Brevant Overlay");
  ASSERT_EQ(tray.menu.size(), 3u);
  EXPECT_EQ(tray.menu[0].id, "open");
  EXPECT_EQ(tray.menu[0].text, "Open");
  EXPECT_EQ(tray.menu[1].id, "settings");
  EXPECT_EQ(tray.menu[1].text, "Settings\u2026");
  EXPECT_EQ(tray.menu[2].id, "quit");
  EXPECT_EQ(tray.menu[2].text, "Quit");
}

// Both items show the window, but only "settings" also sends the page an event. The window is
// hidden again before the second item, so that each one has to bring it back by itself.
TEST(Tray, OpenAndSettingsBringTheHiddenControlWindowBack) {
  ShellApp shell;
  LogCapture log;
  shell.run([&] {
    hide_to_tray(shell);
    shell.backend.fire_tray_menu("open");
    EXPECT_TRUE(in_front(*shell.control()));
    hide_to_tray(shell);
    shell.backend.fire_tray_menu("settings");
    EXPECT_TRUE(in_front(*shell.control()));
    shell.backend.fire_tray_menu("about");  // no such item: nothing happens
  });
  // One entry in the whole list proves that neither "open" nor the unknown "about" sent anything.
  EXPECT_EQ(event_names(*shell.control()), std::vector<std::string>{"open-settings"});
  EXPECT_EQ(shell.control()->state.events[0].payload, nullptr);
  const auto lines = log.lines();
  EXPECT_NE(std::ranges::find(lines, "INFO velorin_lib: tray: open"), lines.end());
  EXPECT_NE(std::ranges::find(lines, "INFO velorin_lib: tray: settings"), lines.end());
  // Two "tray:" lines for three menu events: the unknown item is not logged either.
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& line) { return line.find("tray:") != std::string::npos; }), 2);
}

// The first three ignored events each differ from the accepted one in a single point: the button
// state, the button, or the kind of event. The window stays hidden through the loop, so one hide
// at the start is enough.
TEST(Tray, OnlyAReleasedLeftClickShowsTheControlWindow) {
  ShellApp shell;
  shell.run([&] {
    hide_to_tray(shell);
    for (const TrayIconEvent ignored : {
             TrayIconEvent{TrayIconEventKind::click, MouseButton::left, MouseButtonState::pressed},
             TrayIconEvent{TrayIconEventKind::click, MouseButton::right, MouseButtonState::released},
             TrayIconEvent{TrayIconEventKind::double_click, MouseButton::left, MouseButtonState::released},
             TrayIconEvent{TrayIconEventKind::enter, MouseButton::left, MouseButtonState::released},
         }) {
      shell.backend.fire_tray_icon(ignored);
      EXPECT_FALSE(shell.control()->state.visible);
    }
    shell.backend.fire_tray_icon({TrayIconEventKind::click, MouseButton::left, MouseButtonState::released});
    EXPECT_TRUE(in_front(*shell.control()));
  });
}

// The closing quit that ShellApp posts itself reports no exit event, as the protected tests below
// rely on, so an exit among the seen events comes from the menu item.
TEST(Tray, QuitWithoutProtectionExits) {
  ShellApp shell;
  LogCapture log;
  auto seen = shell.run([&] { shell.backend.fire_tray_menu("quit"); });
  EXPECT_NE(std::ranges::find(seen, RunEventKind::exit), seen.end());
  // Holds only for an outcome with a value; a start-up error would not compare equal to 0.
  EXPECT_EQ(shell.outcome, 0);
  EXPECT_TRUE(shell.control()->state.events.empty());
  const auto lines = log.lines();
  EXPECT_NE(std::ranges::find(lines, "INFO velorin_lib: tray: quit (protected=false)"), lines.end());
}

// While protected, the tray item does not even request an exit: it shows the window and leaves the
// question to the page. The second quit finds the window already in front and must still ask,
// hence two events.
TEST(Tray, QuitWhileProtectedShowsTheWindowAndAsks) {
  ShellApp shell;
  LogCapture log;
  auto seen = shell.run([&] {
    brevant::application::store_quit_protection(true);
    hide_to_tray(shell);
    // Hidden and minimized at once, so showing the window has to undo both.
    shell.control()->minimize();
    shell.backend.fire_tray_menu("quit");
    EXPECT_TRUE(in_front(*shell.control()));
    shell.backend.fire_tray_menu("quit");
  });
  EXPECT_EQ(std::ranges::find(seen, RunEventKind::exit_requested), seen.end());
  EXPECT_EQ(event_names(*shell.control()), (std::vector<std::string>{"quit-requested", "quit-requested"}));
  const auto lines = log.lines();
  EXPECT_NE(std::ranges::find(lines, "INFO velorin_lib: tray: quit (protected=true)"), lines.end());
}

// Unlike the tray item, a direct request does reach the run-event handler. The handler prevents
// it, so exit_requested is seen but exit is not, and the page is asked once.
TEST(ExitRequests, RefusedWhileProtected) {
  ShellApp shell;
  auto seen = shell.run([&] {
    brevant::application::store_quit_protection(true);
    hide_to_tray(shell);
    shell.app->request_exit(0);
  });
  EXPECT_NE(std::ranges::find(seen, RunEventKind::exit_requested), seen.end());
  EXPECT_EQ(std::ranges::find(seen, RunEventKind::exit), seen.end());
  EXPECT_TRUE(in_front(*shell.control()));
  EXPECT_EQ(event_names(*shell.control()), std::vector<std::string>{"quit-requested"});
}

// Protection counts at the moment the request is handled, not when it is made. The tray's check
// passes here, and the handler then finds protection on and refuses.
TEST(ExitRequests, ProtectionSwitchedOnBeforeTheRequestIsHandledStillHolds) {
  ShellApp shell;
  auto seen = shell.run([&] {
    shell.backend.fire_tray_menu("quit");  // unprotected: an exit request is queued
    brevant::application::store_quit_protection(true);
  });
  EXPECT_EQ(std::ranges::find(seen, RunEventKind::exit), seen.end());
  EXPECT_EQ(event_names(*shell.control()), std::vector<std::string>{"quit-requested"});
}

// Loading the control page switches protection off, so the exit request that follows goes through
// and no page is asked.
TEST(ExitRequests, AReloadedControlPageStartsUnprotected) {
  ShellApp shell;
  LogCapture log;
  auto seen = shell.run([&] {
    brevant::application::store_quit_protection(true);
    shell.control()->fire(brevant::platform::WindowEventKind::page_loaded);
    shell.app->request_exit(0);
  });
  EXPECT_FALSE(brevant::application::quit_protected());
  EXPECT_NE(std::ranges::find(seen, RunEventKind::exit), seen.end());
  EXPECT_TRUE(event_names(*shell.control()).empty());
  const auto lines = log.lines();
  EXPECT_NE(std::ranges::find(lines, "INFO velorin_lib: set_quit_protection: protected=false (control page loaded)"),
            lines.end());
}

// Delivery is made to fail once and stays failing for every later event, so the three senders each
// report it under their own prefix. The comparison covers all of stderr, so any further output
// fails the test.
TEST(ExitRequests, AFailedEmissionIsReportedAndTheExitStaysPrevented) {
  ShellApp shell;
  CaptureStderr();
  auto seen = shell.run([&] {
    brevant::application::store_quit_protection(true);
    shell.control()->failures.fail("deliver_event", "page gone");
    shell.app->request_exit(0);
    shell.backend.fire_tray_menu("quit");
    shell.backend.fire_tray_menu("settings");
  });
  // The exit request is handled after the tray's events, on its own turn of the loop.
  EXPECT_EQ(GetCapturedStderr(),
            "tray quit: emit quit-requested failed: page gone\n"
            "tray settings: emit open-settings failed: page gone\n"
            "exit-requested: emit quit-requested failed: page gone\n");
  // The page never heard the question, yet the exit is still refused: a lost event must not end a
  // protected session.
  EXPECT_EQ(std::ranges::find(seen, RunEventKind::exit), seen.end());
}

// A close request ends in a hidden window, not a destroyed one; the tray can bring back only a
// window that still exists.
TEST(ControlWindow, CloseRequestHidesItOffTheTaskbar) {
  ShellApp shell;
  shell.run([&] {
    EXPECT_FALSE(shell.control()->request_close());
    EXPECT_FALSE(shell.control()->state.visible);
    EXPECT_TRUE(shell.control()->state.skip_taskbar);
    EXPECT_FALSE(shell.control()->state.destroyed);
  });
  EXPECT_EQ(shell.outcome, 0);
}

// Hiding and showing are sequences of separate window calls, and a failed one must not cut the
// sequence short. The expected text therefore names both failures of each sequence, in call order.
TEST(ControlWindow, EachFailedStepIsReportedAndTheNextStillRuns) {
  ShellApp shell;
  CaptureStderr();
  shell.run([&] {
    auto& failures = shell.control()->failures;
    failures.fail("hide", "no hide");
    failures.fail("set_skip_taskbar", "no taskbar");
    shell.control()->request_close();
    failures.fail("show", "no show");
    failures.fail("unminimize", "no unminimize");
    // With this call working again, showing the window reports just the two steps that still fail.
    failures.succeed("set_skip_taskbar");
    shell.control()->minimize();
    brevant::application::show_control(*shell.app);
    // A successful focus prints nothing, so it is checked on the window's state.
    EXPECT_TRUE(shell.control()->state.focused);
  });
  EXPECT_EQ(GetCapturedStderr(),
            "hide_control: window.hide failed: no hide\n"
            "hide_control: window.set_skip_taskbar failed: no taskbar\n"
            "show_control: window.show failed: no show\n"
            "show_control: window.unminimize failed: no unminimize\n");
}

TEST(ControlWindow, ShowWithoutAControlWindowOnlySaysSo) {
  auto context = brevant::test::test_context();
  // Cleared before the ShellApp is built, because the constructor hands the context over to the
  // builder.
  context.windows.clear();
  ShellApp shell(context);
  shell.run([&] {
    // Capturing starts inside the steps, so whatever the start-up writes stays out of the exact
    // comparison.
    CaptureStderr();
    brevant::application::show_control(*shell.app);
    EXPECT_EQ(GetCapturedStderr(), "show_control: control window not found\n");
  });
}

// The arguments and the working directory are arbitrary: a second start just brings the existing
// window forward.
TEST(SecondInstance, BringsTheHiddenControlWindowForward) {
  ShellApp shell;
  shell.run([&] {
    hide_to_tray(shell);
    brevant::application::on_second_instance(*shell.app, {"brevant-overlay", "--anything"}, "/tmp");
    EXPECT_TRUE(in_front(*shell.control()));
  });
}

// The title carries markup so that the test can see it reach the notification unaltered.
brevant::schedule_alarm::DueAlarm due_alarm() { return {"schedule-start", {"a1", 0, "Service <b>starts</b>", "In 5 min"}}; }

// Fires the alarm from a second thread, as the alarm thread would, and follows its effects on the
// window, the notification, the page and the log.
TEST(AlarmFiring, BringsTheWindowForwardNotifiesAndTellsThePage) {
  ShellApp shell;
  LogCapture log;
  shell.run([&] {
    hide_to_tray(shell);
    // From the alarm thread: the window steps run later, on the main thread.
    std::thread([&] { brevant::application::fire_schedule_alarm(*shell.app, due_alarm()); }).join();
    // The thread has been joined, so the call is complete, yet the window is still hidden: its
    // steps are only queued while the main thread is busy here.
    EXPECT_FALSE(shell.control()->state.visible);
  });
  // ShellApp posts its quit after the steps return, behind the work they queued, so that work is
  // done once run is back.
  EXPECT_TRUE(in_front(*shell.control()));
  EXPECT_EQ(shell.control()->state.attention_requests, 1);
  ASSERT_EQ(shell.backend.notifications.size(), 1u);
  EXPECT_EQ(shell.backend.notifications[0].title, "Service <b>starts</b>");
  EXPECT_EQ(shell.backend.notifications[0].body, "In 5 min");
  ASSERT_EQ(event_names(*shell.control()), std::vector<std::string>{"schedule-alarm"});
  // The page gets the group and the id alone; title and text go only to the notification.
  EXPECT_EQ(shell.control()->state.events[0].payload.dump(), R"({"group":"schedule-start","id":"a1"})");
  const auto lines = log.lines();
  EXPECT_NE(std::ranges::find(lines, "INFO velorin_lib: schedule alarm: schedule-start/a1"), lines.end());
}

// Attention, notification and event are independent: with all three failing in one run, each must
// leave its own warning, which shows that none of them stops the others.
TEST(AlarmFiring, EachFailureIsLoggedAndTheRestStillRuns) {
  ShellApp shell;
  LogCapture log;
  shell.run([&] {
    shell.control()->failures.fail("request_user_attention", "no urgency");
    shell.control()->failures.fail("deliver_event", "page gone");
    shell.backend.failures.fail("notify", "no notification daemon");
    brevant::application::fire_schedule_alarm(*shell.app, due_alarm());
  });
  const auto lines = log.lines();
  for (auto warning : {"WARN velorin_lib: schedule alarm: request_user_attention failed: no urgency",
                       "WARN velorin_lib: schedule alarm: notification failed: no notification daemon",
                       "WARN velorin_lib: schedule alarm: emit failed: page gone"}) {
    EXPECT_NE(std::ranges::find(lines, warning), lines.end()) << warning;
  }
}

// The missing window costs the event but not the notification.
TEST(AlarmFiring, WithoutAControlWindowStillNotifies) {
  auto context = brevant::test::test_context();
  context.windows.clear();
  ShellApp shell(context);
  LogCapture log;
  shell.run([&] { brevant::application::fire_schedule_alarm(*shell.app, due_alarm()); });
  EXPECT_EQ(shell.backend.notifications.size(), 1u);
  const auto lines = log.lines();
  // Exactly one warning: the steps on the missing window add none of their own, only the event
  // without a receiver does.
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& line) { return line.starts_with("WARN velorin_lib: schedule"); }),
            1);
  EXPECT_NE(std::ranges::find(lines, "WARN velorin_lib: schedule alarm: emit failed: no window with the label control"),
            lines.end());
}

// Every event the native half sends a page is one of the native events, and no page can send one of them.
TEST(NativeEvents, PagesCannotForgeWhatTheNativeHalfSends) {
  ShellApp shell;
  brevant::platform::WindowConfig caption;
  // A second window that is not the control window, so both kinds of page are tried as senders.
  caption.label = "ov-session-1-overlay-1";
  caption.url = "index.html?window=overlay";
  std::vector<std::string> sent;
  shell.run([&] {
    ASSERT_TRUE(shell.app->create_window(caption));
    shell.backend.fire_tray_menu("settings");
    brevant::application::store_quit_protection(true);
    shell.backend.fire_tray_menu("quit");
    brevant::application::fire_schedule_alarm(*shell.app, due_alarm());
    shell.backend.post([&] {  // after the alarm's own work on the main thread
      // Copied now, because the overlay-moved event sent below also lands in this window and is
      // not a native one.
      sent = event_names(*shell.control());
      for (const auto& event : sent) {
        for (const std::string& label : {caption.label, std::string("control")}) {
          // Each native name is tried from both pages, by broadcast and by target, and the refusal
          // must match word for word.
          EXPECT_EQ(shell.backend.page_call(label, "plugin:event|emit", {{"event", event}}),
                    brevant::CommandReply(std::unexpected("Command plugin:event|emit not allowed by ACL")));
          EXPECT_EQ(shell.backend.page_call(label, "plugin:event|emit_to",
                                            {{"target", "control"}, {"event", event}, {"payload", nullptr}}),
                    brevant::CommandReply(std::unexpected("Command plugin:event|emit_to not allowed by ACL")));
        }
      }
      // The counter-check: the same command from the same page succeeds with another event name,
      // so the refusals above depend on the name and not on the command.
      EXPECT_EQ(shell.backend.page_call(caption.label, "plugin:event|emit", {{"event", "overlay-moved"}}),
                brevant::CommandReply(nullptr));
    });
  });
  for (const auto& event : sent) EXPECT_THAT(brevant::context::native_events, testing::Contains(event));
  // Also proves that the loops above had something to check: three native events arrived, followed
  // by the page's own, and no forged one is among them.
  EXPECT_EQ(event_names(*shell.control()),
            (std::vector<std::string>{"open-settings", "quit-requested", "schedule-alarm", "overlay-moved"}));
}

}  // namespace
