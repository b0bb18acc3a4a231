/*
 * Checks which window label may call which command, first against the application's own permission
 * table and then against small tables resolved from hand-written manifests. The table-driven tests
 * pass a label, a command and the call's JSON arguments to check_permission and compare both the
 * verdict and the refusal text. The last two tests build a PermissionTable with resolve and query
 * it with check, so that lookup errors and the precedence of denials show up apart from the
 * application's own grants. The tests share nothing but constants, so they do not depend on their
 * order.
 */
#include "context/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using brevant::context::application_permissions;
using brevant::context::check_permission;
using brevant::context::PermissionTable;
using nlohmann::json;

// Commands the control window is granted and a caption window is refused, tested in one loop
// below. set_click_through is left out because caption windows may call it too; these 13 names and
// that one make up the 14 application commands counted further down.
const std::vector<std::string> app_commands = {
    "exit_app",          "keychain_get",        "keychain_remove",    "keychain_set",
    "obs_get_server_info", "obs_publish_frame", "obs_register_topic", "obs_set_lan_mode",
    "obs_unregister_topic", "set_quit_protection", "set_schedule_alarms", "set_wake_lock",
    "system_clock_format"};

// What counts for matching is the leading "ov-": the bare label "ov-" is accepted in the cases
// below, while "ov" without the dash is not.
const std::string caption_label = "ov-5b7c1d2e-0f3a-4c9b-8e21-7d6a5f4e3b2c-9a8b7c6d";

struct Case {
  std::string label;
  std::string command;
  bool allowed;
};

// Labels and commands are compared with their case: "Control" and "EXIT_APP" are refused where
// "control" and "exit_app" pass. "control2" is refused as well, so the control group matches the
// whole label and not a prefix.
TEST(Permissions, WindowGroupsGetTheirCommands) {
  const std::vector<Case> cases = {
      // The control window: every application command but keychain_clear.
      {"control", "set_click_through", true},
      {"control", "keychain_clear", false},
      {"control", "plugin:log|log", true},
      {"control", "plugin:shell|open", true},
      {"control", "plugin:window|create", true},
      {"control", "plugin:webview|create_webview_window", true},
      {"control", "plugin:window|set_focus", true},
      {"control", "plugin:window|start_resize_dragging", false},
      {"control", "plugin:event|listen", true},
      // Caption windows: set_click_through alone among the application's commands.
      {caption_label, "set_click_through", true},
      {caption_label, "keychain_get", false},
      {caption_label, "keychain_clear", false},
      {caption_label, "plugin:log|log", false},
      {caption_label, "plugin:shell|open", false},
      {caption_label, "plugin:window|set_position", true},
      {caption_label, "plugin:window|set_size", true},
      {caption_label, "plugin:window|start_dragging", true},
      {caption_label, "plugin:window|start_resize_dragging", true},
      {caption_label, "plugin:window|create", false},
      {caption_label, "plugin:event|emit", true},
      {caption_label, "plugin:event|listen", true},
      {"ov-", "set_click_through", true},
      // The QR group: core defaults and the window commands only; "qr-*" is in the caption group too.
      {"qr", "plugin:window|close", true},
      {"qr", "plugin:menu|popup", true},
      {"qr", "set_click_through", false},
      {"qr", "plugin:window|start_resize_dragging", false},
      {"qr-code", "set_click_through", true},
      {"qr-code", "plugin:window|start_resize_dragging", true},
      {"qr", "keychain_clear", false},
      {"qr-code", "keychain_clear", false},
      // Labels that belong to no group.
      {"Control", "plugin:event|listen", false},
      {"control2", "exit_app", false},
      {"ov", "set_click_through", false},
      {"", "plugin:window|close", false},
      // Commands no window is granted, and names that are no command.
      {"control", "plugin:notification|notify", false},
      {caption_label, "plugin:notification|notify", false},
      {"control", "plugin:store|load", false},
      {"control", "not_a_command", false},
      {"control", "EXIT_APP", false},
  };
  for (const auto& c : cases) {
    auto result = check_permission(c.label, c.command, json::object());
    EXPECT_EQ(result.has_value(), c.allowed) << c.label << " calling " << c.command;
    // error() may be read only from a result that holds no value. A call that was granted against
    // expectation has already been reported above, so it is skipped here.
    if (!c.allowed && !result) {
      EXPECT_EQ(result.error(), "Command " + c.command + " not allowed by ACL");
    }
  }
  for (const auto& command : app_commands) {
    EXPECT_TRUE(check_permission("control", command, json::object())) << command;
    EXPECT_FALSE(check_permission(caption_label, command, json::object())) << command;
  }
}

TEST(Permissions, PagesMayNotSendTheNativeHalfsEvents) {
  struct Emit {
    std::string label;
    json args;
    bool allowed;
  };
  // Not const, because the loop below appends the refused cases for the native events.
  std::vector<Emit> cases = {
      // What the pages really send: a caption window reports its moves to every window; the control
      // window sends each caption window its settings and highlights.
      {caption_label, {{"event", "overlay-moved"}, {"payload", {{"overlayId", "o"}, {"x", 1}, {"y", 2}}}}, true},
      {"qr-code", {{"event", "overlay-moved"}}, true},
      {"control", {{"target", caption_label}, {"event", "overlay-config:o"}, {"payload", json::object()}}, true},
      {"control", {{"target", caption_label}, {"event", "overlay-highlight:o"}}, true},
      // Names that only resemble a native event, and arguments the command itself refuses.
      {caption_label, {{"target", "control"}, {"event", "Quit-Requested"}}, true},
      {caption_label, {{"target", "control"}, {"event", "quit-requested:x"}}, true},
      {caption_label, {{"event", 5}}, true},
      {caption_label, json::binary({1}), true},
  };
  // Each event adds six cases, three labels with two argument shapes, and the checking loop runs
  // each case under both emit commands, which makes twelve checks per event. Taking the names from
  // native_events keeps the test in step when that list grows.
  for (std::string_view event : brevant::context::native_events) {
    for (const std::string& label : {caption_label, std::string("qr-code"), std::string("control")}) {
      cases.push_back({label, {{"event", event}}, false});
      // Neither a named target nor a null payload may change the verdict; the event name alone
      // gets the call refused.
      cases.push_back({label, {{"target", "control"}, {"event", event}, {"payload", nullptr}}, false});
    }
  }
  for (const auto& c : cases) {
    // The literals are turned into std::string so that the command can be joined into the expected
    // message.
    for (const std::string command : {"plugin:event|emit", "plugin:event|emit_to"}) {
      auto result = check_permission(c.label, command, c.args);
      EXPECT_EQ(result.has_value(), c.allowed) << c.label << " calling " << command << " with " << c.args.dump();
      if (!c.allowed && !result) {
        EXPECT_EQ(result.error(), "Command " + command + " not allowed by ACL");
      }
    }
  }
  // Other commands are judged by their grant alone, whatever their arguments carry.
  EXPECT_TRUE(check_permission("control", "plugin:event|listen", {{"event", "quit-requested"}}));
}

TEST(Permissions, ResolvedTableHoldsTheGrantedCommands) {
  auto commands = application_permissions().granted_commands();
  // The totals pin the whole resolved set, so a changed grant shows up here even if no case above
  // names it: 14 application commands, 43 window commands and 67 from other plugins add up to 124.
  EXPECT_EQ(commands.size(), 124u);
  EXPECT_TRUE(std::ranges::is_sorted(commands));
  EXPECT_EQ(std::ranges::count_if(commands, [](const std::string& name) { return !name.starts_with("plugin:"); }), 14);
  EXPECT_EQ(std::ranges::count_if(commands, [](const std::string& name) { return name.starts_with("plugin:window|"); }),
            43);
  EXPECT_EQ(std::ranges::find(commands, "keychain_clear"), commands.end());
}

TEST(Permissions, ResolvingReportsBrokenData) {
  const json manifests = json::array({
      {{"name", "__app-acl__"}, {"permissions", {{"allow-a", {{"allow", {"a"}}}}}}},
      {{"name", "loop"}, {"permissions", json::object()}, {"default", {"loop:default"}}},
  });
  // Grants one window, "w", the given permissions. A braced string such as {"allow-b"} becomes a
  // JSON array with one entry, which is the shape a group's permission list has.
  auto resolve = [&](json grants) {
    return PermissionTable::resolve(manifests.get<std::vector<json>>(),
                                    json::array({{{"windows", {"w"}}, {"permissions", grants}}}));
  };
  // A permission without a manifest prefix is looked up in "__app-acl__", which defines allow-a
  // but not allow-b.
  EXPECT_EQ(resolve({"allow-b"}).error(), "unknown permission allow-b");
  EXPECT_EQ(resolve({"other:allow-a"}).error(), "unknown permission manifest other");
  // The default set of "loop" names itself, so expanding it would not end by itself. Resolving
  // stops at a depth limit and reports the entry it had reached.
  EXPECT_EQ(resolve({"loop:default"}).error(), "permission sets nest too deep at loop:default");
  EXPECT_TRUE(resolve({"allow-a"}).value().check("w", "a"));
}

// The label "a-denied" fits both groups, the wildcard that allows and the exact label that denies,
// while "a-1" fits the wildcard only.
TEST(Permissions, DenyingPermissionWinsOverAllowing) {
  const std::vector<json> manifests = {
      {{"name", "core:window"},
       {"permissions", {{"allow-close", {{"allow", {"close"}}}}, {"deny-close", {{"deny", {"close"}}}}}}},
  };
  const json groups = json::array({
      {{"windows", {"a-*"}}, {"permissions", {"core:window:allow-close"}}},
      {{"windows", {"a-denied"}}, {"permissions", {"core:window:deny-close"}}},
  });
  auto table = PermissionTable::resolve(manifests, groups).value();
  // The manifest "core:window" lists the command as "close", and the table knows it as
  // "plugin:window|close". Commands from "__app-acl__" keep their bare name, as "a" does in the
  // test before.
  EXPECT_TRUE(table.check("a-1", "plugin:window|close"));
  EXPECT_FALSE(table.check("a-denied", "plugin:window|close"));
}

}  // namespace
