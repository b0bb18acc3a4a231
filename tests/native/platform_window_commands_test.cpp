/*
 * Runs page commands against a headless window, which records in its `state` what was done to it,
 * and checks both the reply and that record. A query replies with its value, an operation that
 * worked with JSON null, and a failed or unknown command with an error.
 */
#include <gtest/gtest.h>

#include "platform/headless/headless_backend.hpp"
#include "platform/window_commands.hpp"

namespace brevant::platform {
namespace {

using headless::HeadlessWindow;
using nlohmann::json;

WindowConfig control_config() {
  WindowConfig config;
  config.label = "control";
  config.url = "index.html";
  return config;
}

TEST(WindowCommands, MinimizeToggleMaximizeAndIsMaximizedActOnTheCallingWindow) {
  HeadlessWindow window(control_config(), nullptr);
  EXPECT_EQ(run_window_command(window, "plugin:window|is_maximized"), CommandReply(json(false)));
  EXPECT_EQ(run_window_command(window, "plugin:window|toggle_maximize"), CommandReply(json(nullptr)));
  EXPECT_TRUE(window.state.maximized);
  EXPECT_EQ(run_window_command(window, "plugin:window|is_maximized"), CommandReply(json(true)));
  EXPECT_EQ(run_window_command(window, "plugin:window|toggle_maximize"), CommandReply(json(nullptr)));
  EXPECT_FALSE(window.state.maximized);
  EXPECT_EQ(run_window_command(window, "plugin:window|minimize"), CommandReply(json(nullptr)));
  EXPECT_TRUE(window.state.minimized);
  // One notice per toggle, carrying the new state; neither the queries nor minimizing added any.
  EXPECT_EQ(window.state.resize_notices, (std::vector<bool>{true, false}));
  EXPECT_FALSE(run_window_command(window, "plugin:window|set_size").has_value());
}

TEST(WindowCommands, CloseIsACloseRequestThatTheWindowsHookMayTurnIntoHiding) {
  HeadlessWindow window(control_config(), nullptr);
  window.on_window_event([&window](WindowEvent& event) {
    // The event arrives by reference, so that prevent_close reaches the code that raised it; other
    // kinds of event pass untouched.
    if (event.kind != WindowEventKind::close_requested) return;
    event.prevent_close();
    (void)window.hide();
  });
  // Shown first, so that the hidden state at the end can only come from the hook.
  ASSERT_TRUE(window.show());
  EXPECT_EQ(run_window_command(window, "plugin:window|close"), CommandReply(json(nullptr)));
  EXPECT_FALSE(window.state.destroyed);
  EXPECT_FALSE(window.state.visible);
}

TEST(WindowCommands, AFailedWindowOperationIsTheCommandsError) {
  HeadlessWindow window(control_config(), nullptr);
  // The failure is set on the operation, not on the command: toggling a window that is not
  // maximized calls "maximize". Its text reaches the page unchanged, and no resize notice is sent.
  window.failures.fail("maximize", "no window manager");
  EXPECT_EQ(run_window_command(window, "plugin:window|toggle_maximize"),
            CommandReply(std::unexpected(std::string("no window manager"))));
  EXPECT_FALSE(window.state.maximized);
  EXPECT_TRUE(window.state.resize_notices.empty());
}

TEST(WindowCommands, TheResizeNoticeCarriesTheMaximisedState) {
  HeadlessWindow window(control_config(), nullptr);
  ASSERT_TRUE(send_window_resized(window, true));
  // Asserted, as the next lines index the list.
  ASSERT_EQ(window.state.events.size(), 1u);
  EXPECT_EQ(window.state.events[0].event, window_resized_event);
  EXPECT_EQ(window.state.events[0].payload, (json{{"maximized", true}}));
}

}  // namespace
}  // namespace brevant::platform
