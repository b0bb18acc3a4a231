/*
 * Drives application commands the way a page does and compares each reply with the exact value or
 * refusal text. A call passes the permission check, then argument decoding, then the command's
 * body; the tests stop it at each of these stages in turn. The fixture's shell mostly uses
 * recording bodies, so a test can tell whether a body ran and with what, while the live-route test
 * swaps in the application's real table. Calls are made from inside the shell's event loop, except
 * where a test hands an Invoke straight to the handler to get past the permission check.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>

#include "application/commands.hpp"
#include "application/dispatcher.hpp"
#include "application/quit_protection.hpp"
#include "application_test_support.hpp"
#include "context/permissions_data.hpp"
#include "platform/page_message.hpp"
#include "schedule_alarm/alarm_thread.hpp"

namespace {

using brevant::CommandReply;
using brevant::test::LogCapture;
using brevant::test::ScopedEnv;
using brevant::test::ShellApp;
using nlohmann::json;

// Label of the caption window the fixture opens. The permission check decides by window label, so
// this one has to belong to the caption group.
const std::string caption = "ov-session-1-overlay-1";

// One page call and its whole expected reply: a JSON value on success, or an error holding the
// exact refusal text.
struct Call {
  std::string label;
  std::string command;
  json args;
  CommandReply expected;
};

CommandReply fails(std::string text) { return std::unexpected(std::move(text)); }

// Frame shared by the argument refusals. For instance, missing("value", "keychain_set") gives
// "invalid args `value` for command `keychain_set`: command keychain_set missing required key
// value".
std::string invalid(const std::string& key, const std::string& command, const std::string& why) {
  return "invalid args `" + key + "` for command `" + command + "`: " + why;
}

std::string missing(const std::string& key, const std::string& command) {
  return invalid(key, command, "command " + command + " missing required key " + key);
}

class Dispatcher : public testing::Test {
 protected:
  // Adds the caption window beside the shell's control window, before the event loop runs, so
  // tests can call from two labels with different grants.
  void SetUp() override {
    brevant::platform::WindowConfig caption_window;
    caption_window.label = caption;
    caption_window.url = "index.html?window=overlay";
    ASSERT_TRUE(shell.app->create_window(caption_window));
  }

  // Runs the calls in order from the event loop, as pages would make them; answers the run events seen.
  std::vector<brevant::platform::RunEventKind> expect_calls(const std::vector<Call>& calls) {
    return shell.run([&] {
      for (const auto& call : calls) {
        // A mismatch is not fatal, so the later calls still run. That matters where they depend on
        // state left by earlier ones.
        EXPECT_EQ(shell.backend.page_call(call.label, call.command, call.args), call.expected)
            << call.label << " calling " << call.command << " with " << call.args.dump();
      }
    });
  }

  // A page's message as the bridge takes it: read, then called from the window.
  CommandReply send(const std::string& label, const std::string& message) {
    // A message that cannot be read is answered with the reader's error and never becomes a page
    // call, so neither permissions nor commands are consulted.
    auto call = brevant::platform::read_page_call(message);
    if (!call) return fails(call.error());
    return shell.backend.page_call(label, call->command, call->args);
  }

  ShellApp shell;
};

TEST_F(Dispatcher, RefusesWhatTheWindowIsNotGrantedOrWhatIsNoCommand) {
  // The refusal has the same wording for a command granted to another window, one granted to
  // neither of these and one that does not exist, so a page cannot tell them apart by the reply.
  expect_calls({
      {"control", "keychain_clear", json::object(), fails("Command keychain_clear not allowed by ACL")},
      {caption, "keychain_get", {{"key", "k"}}, fails("Command keychain_get not allowed by ACL")},
      {caption, "system_clock_format", json::object(), fails("Command system_clock_format not allowed by ACL")},
      {"control", "no_such_command", json::object(), fails("Command no_such_command not allowed by ACL")},
  });
  // Goes to the handler directly, past the permission check. A name without a row in the table
  // gives no value.
  brevant::platform::Invoke unknown{*shell.app, shell.app->get_window("control"), "no_such_command", json::object()};
  EXPECT_FALSE(brevant::application::invoke_handler(unknown, shell.commands).has_value());
}

TEST_F(Dispatcher, DecodesArgumentsWithExactRefusals) {
  // Three kinds of refusal are told apart: a key that is absent, a value of the wrong type, and a
  // bytes payload where named arguments are needed. No conversion is attempted, so 1 and "true"
  // are not booleans. A fault inside a list element is reported under the argument's key and names
  // the missing field.
  expect_calls({
      {"control", "set_quit_protection", {{"protected", "yes"}},
       fails(invalid("protected", "set_quit_protection", R"(invalid type: string "yes", expected a boolean)"))},
      {"control", "set_quit_protection", json::object(), fails(missing("protected", "set_quit_protection"))},
      {"control", "set_quit_protection", json::binary({1, 2}),
       fails(invalid("protected", "set_quit_protection",
                     "command set_quit_protection expected a value for key protected but the IPC call used a bytes "
                     "payload"))},
      {"control", "set_wake_lock", {{"enabled", nullptr}},
       fails(invalid("enabled", "set_wake_lock", "invalid type: null, expected a boolean"))},
      {"control", "keychain_set", {{"key", "k"}}, fails(missing("value", "keychain_set"))},
      {"control", "keychain_get", {{"key", 5}},
       fails(invalid("key", "keychain_get", "invalid type: integer `5`, expected a string"))},
      {"control", "obs_unregister_topic", {{"overlayId", "o"}}, fails(missing("tabId", "obs_unregister_topic"))},
      {"control", "obs_unregister_topic", {{"tabId", "t"}, {"overlayId", 3}},
       fails(invalid("overlayId", "obs_unregister_topic", "invalid type: integer `3`, expected a string"))},
      {"control", "obs_set_lan_mode", {{"enabled", 1}},
       fails(invalid("enabled", "obs_set_lan_mode", "invalid type: integer `1`, expected a boolean"))},
      {"control", "obs_publish_frame", json::object(), fails(missing("frame", "obs_publish_frame"))},
      {"control", "obs_register_topic", json::object(), fails(missing("topic", "obs_register_topic"))},
      {caption, "set_click_through", {{"enabled", "true"}},
       fails(invalid("enabled", "set_click_through", R"(invalid type: string "true", expected a boolean)"))},
      {"control", "set_schedule_alarms", {{"alarms", json::array()}}, fails(missing("group", "set_schedule_alarms"))},
      {"control", "set_schedule_alarms",
       {{"group", "schedule-start"}, {"alarms", {{{"id", "a"}, {"title", "T"}, {"body", "B"}}}}},
       fails(invalid("alarms", "set_schedule_alarms", "missing field `fireAtMs`"))},
  });
  // The refused set_quit_protection calls must leave the process-wide flag as it was, and no
  // recorded body may have run.
  EXPECT_FALSE(brevant::application::quit_protected());
  EXPECT_TRUE(shell.command_record->calls.empty());
}

TEST_F(Dispatcher, APagesDeepOrHugeArgumentsAreRefusedShortly) {
  std::vector<std::string> names = {"no_such_command", "plugin:event|emit_to", "plugin:window|set_size"};
  // Adds every command in the table to the unknown and plugin names, so the depth refusal is shown
  // not to depend on the command.
  for (const auto& row : shell.commands) names.emplace_back(row.name);
  // Two runs of 300000 brackets make about 600 KB, which is below the size limit of 1048576 bytes.
  // The refusal therefore comes from the nesting depth and not from the size.
  const std::string deep = std::string(300'000, '[') + std::string(300'000, ']');
  // One million bytes also stays below the message limit, so this text gets through to argument
  // decoding.
  const std::string huge(1'000'000, 'y');
  // The refusal quotes the first 64 bytes and gives the full length, so its own size does not grow
  // with the argument.
  const std::string huge_described = "string \"" + huge.substr(0, 64) + "\"… (1000000 bytes)";
  shell.run([&] {
    for (const std::string& label : {std::string("control"), caption}) {
      for (const auto& name : names) {
        std::string message = R"({"command":")" + name + R"(","args":{"enabled":)" + deep + "}}";
        EXPECT_EQ(send(label, message), fails("the bridge message nests deeper than 128 levels"))
            << label << " calling " << name;
      }
    }
    EXPECT_EQ(send("control", R"({"command":"set_quit_protection","args":{"protected":")" + huge + "\"}}"),
              fails(invalid("protected", "set_quit_protection",
                            "invalid type: " + huge_described + ", expected a boolean")));
    EXPECT_EQ(send(caption, R"({"command":"set_click_through","args":{"enabled":")" + huge + "\"}}"),
              fails(invalid("enabled", "set_click_through",
                            "invalid type: " + huge_described + ", expected a boolean")));
    // Ten million bytes is over the limit, so the reader refuses the message before the argument
    // is looked at. The size in the text covers the whole message, including the JSON around the
    // filler.
    const std::string too_large =
        R"({"command":"set_click_through","args":{"enabled":")" + std::string(10'000'000, 'y') + "\"}}";
    EXPECT_EQ(send(caption, too_large), fails("the bridge message is too large: " +
                                              std::to_string(too_large.size()) + " bytes, at most 1048576"));
  });
  EXPECT_FALSE(brevant::application::quit_protected());
  EXPECT_TRUE(shell.command_record->calls.empty());
}

TEST_F(Dispatcher, TheApplicationsOwnCommandsReachTheirBodies) {
  LogCapture log;
  // The order matters: protection is switched on first, and that is what exit_app runs into at the
  // end. The unknown key "extra" is ignored.
  auto seen = expect_calls({
      {"control", "set_quit_protection", {{"protected", true}, {"extra", 1}}, json(nullptr)},
      {caption, "set_click_through", {{"enabled", true}}, json(nullptr)},
      {"control", "exit_app", json::object(), json(nullptr)},
  });
  // The command acts on the window that called it, so only the caption window lets the pointer
  // through.
  EXPECT_TRUE(shell.backend.window(caption)->state.ignore_cursor_events);
  EXPECT_FALSE(shell.control()->state.ignore_cursor_events);
  // exit_app went through the run-event handler, which refused it while protected.
  EXPECT_EQ(std::ranges::count(seen, brevant::platform::RunEventKind::exit_requested), 1);
  EXPECT_EQ(std::ranges::count(seen, brevant::platform::RunEventKind::exit), 0);
  // The refused exit reaches the page as a single event, which lets it ask the user.
  EXPECT_EQ(shell.control()->state.events.size(), 1u);
  EXPECT_EQ(shell.control()->state.events.at(0).event, "quit-requested");
  const auto lines = log.lines();
  EXPECT_NE(std::ranges::find(lines, "INFO velorin_lib: set_quit_protection: protected=true"), lines.end());
}

TEST_F(Dispatcher, HidingTheControlWindowTakesItOffTheTaskbarLikeClosingIt) {
  // Both windows use the same plugin command, but leaving the taskbar applies to the control
  // window alone.
  shell.run([&] {
    EXPECT_EQ(shell.backend.page_call("control", "plugin:window|hide", json::object()), json(nullptr));
    EXPECT_EQ(shell.backend.page_call(caption, "plugin:window|hide", json::object()), json(nullptr));
    EXPECT_FALSE(shell.control()->state.visible);
    EXPECT_TRUE(shell.control()->state.skip_taskbar);
    EXPECT_FALSE(shell.backend.window(caption)->state.skip_taskbar);
    // Makes the next hide fail in the recording back end. The page gets that text as it is,
    // without the operation's name in front of it.
    shell.backend.window(caption)->failures.fail("hide", "no surface");
    EXPECT_EQ(shell.backend.page_call(caption, "plugin:window|hide", json::object()), fails("no surface"));
  });
}

TEST_F(Dispatcher, ClickThroughFailureIsAnsweredAndReported) {
  // Capturing has to begin before the call, since the report goes to standard error as well as
  // into the reply. The report puts the command's name before the text the page receives.
  testing::internal::CaptureStderr();
  shell.run([&] {
    shell.backend.window(caption)->failures.fail("set_ignore_cursor_events", "no input shape");
    EXPECT_EQ(shell.backend.page_call(caption, "set_click_through", {{"enabled", true}}),
              fails("set_ignore_cursor_events failed: no input shape"));
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "set_click_through: set_ignore_cursor_events failed: no input shape\n");
}

TEST_F(Dispatcher, RoutesReadTheirArgumentsBeforeTheirBodiesRun) {
  // The recording bodies answer with the command and its decoded arguments, so the reply itself
  // shows what reached the body.
  auto recorded = [](std::string command, json args) { return json::array({command, args}); };
  const json topic = {{"topic", {{"tabId", "t"}, {"overlayId", "o"}, {"language", "de"}}}};
  const json frame = {{"frame", {{"tabId", "t"}, {"type", "clear"}}}};
  // An explicit null is accepted for overlayId and passed on as null. The routes that answer null
  // show nothing of their arguments here, so they are checked by other means.
  expect_calls({
      {"control", "keychain_set", {{"key", "token"}, {"value", "secret"}},
       recorded("keychain_set", {{"key", "token"}, {"value", "secret"}})},
      {"control", "keychain_get", {{"key", "token"}}, recorded("keychain_get", {{"key", "token"}})},
      {"control", "keychain_remove", {{"key", "token"}}, recorded("keychain_remove", {{"key", "token"}})},
      {"control", "obs_get_server_info", json::object(), recorded("obs_get_server_info", json::object())},
      {"control", "obs_set_lan_mode", {{"enabled", true}}, recorded("obs_set_lan_mode", {{"enabled", true}})},
      {"control", "obs_register_topic", topic, recorded("obs_register_topic", topic)},
      {"control", "obs_unregister_topic", {{"tabId", "t"}, {"overlayId", nullptr}},
       recorded("obs_unregister_topic", {{"tabId", "t"}, {"overlayId", nullptr}})},
      {"control", "obs_publish_frame", frame, recorded("obs_publish_frame", frame)},
      {"control", "set_wake_lock", {{"enabled", false}}, json(nullptr)},
      {"control", "system_clock_format", json::object(), recorded("system_clock_format", json::object())},
      {"control", "set_schedule_alarms", {{"group", "schedule-start"}, {"alarms", json::array()}}, json(nullptr)},
  });
  // Eleven calls were made and ten recorded: set_schedule_alarms goes to the alarm store and not
  // to a recording body. The wake lock call was the ninth, hence index 8.
  EXPECT_EQ(shell.command_record->calls.size(), 10u);
  EXPECT_EQ(shell.command_record->calls.at(8), json::array({"set_wake_lock", {{"enabled", false}}}));
}

TEST_F(Dispatcher, AFailingBodyIsAnsweredWithItsOwnText) {
  // From here the recording bodies fail with this text. It must come back unchanged, whatever the
  // command would have returned on success.
  shell.command_record->failure = "keychain store is missing chunk 1";
  expect_calls({
      {"control", "keychain_get", {{"key", "token"}}, fails("keychain store is missing chunk 1")},
      {"control", "obs_set_lan_mode", {{"enabled", false}}, fails("keychain store is missing chunk 1")},
      {"control", "set_wake_lock", {{"enabled", true}}, fails("keychain store is missing chunk 1")},
  });
}

// The permission manifests grant exactly the table's commands, each to the window groups its row names: a
// window of every group asks for each of the table's commands, and each command granted has a row.
TEST(CommandTable, ThePermissionsGrantEachCommandToTheGroupsItsRowNames) {
  // One window label for each group. The permission check takes labels, while the table's rows
  // name groups, and this map joins the two.
  const std::map<std::string, std::string> window_of_group = {
      {"control", "control"}, {"caption", "ov-session-1-overlay-1"}, {"qr", "qr"}};
  std::set<std::string> groups, groups_with_a_window;
  for (const auto& group : json::parse(brevant::context::window_group_document()))
    groups.insert(group.at("identifier"));
  for (const auto& [group, window] : window_of_group) groups_with_a_window.insert(group);
  // Compares both ways, so a group added to the permissions without a window here stops the test
  // instead of going unchecked.
  ASSERT_EQ(groups, groups_with_a_window) << "every window group of config/permissions needs a window here";

  const auto& permissions = brevant::context::application_permissions();
  std::set<std::string> granted_rows;
  for (const auto& row : brevant::application::application_commands()) {
    for (const auto& [group, window] : window_of_group) {
      const bool granted = permissions.check(window, row.name).has_value();
      // Equality checks both directions: a grant the row does not name fails, and so does a named
      // group without the grant.
      EXPECT_EQ(granted, std::ranges::find(row.groups, group) != row.groups.end())
          << row.name << " for the group " << group;
    }
    // Rows that name no group are left out, since no window can be granted them.
    if (!row.groups.empty() && !row.name.starts_with("plugin:")) granted_rows.insert(std::string(row.name));
  }
  // The desktop shell answers its own "plugin:" commands; the one the table has a row for is checked above.
  std::set<std::string> granted_names;
  for (const auto& command : permissions.granted_commands()) {
    if (!command.starts_with("plugin:")) granted_names.insert(command);
  }
  std::set<std::string> manifest_names;
  for (auto document : brevant::context::permission_manifest_documents()) {
    const auto manifest = json::parse(document);
    if (manifest.at("name") != "__app-acl__") continue;
    for (const auto& [id, permission] : manifest.at("permissions").items()) {
      // A permission without an "allow" list adds no commands.
      for (const auto& command : permission.value("allow", json::array())) manifest_names.insert(command.get<std::string>());
    }
  }
  // With the next comparison this ties three lists together: commands the manifest declares,
  // commands granted to some window, and rows that name a group. A command added to one of them
  // has to be added to the others.
  EXPECT_EQ(manifest_names, granted_names) << "the application's manifest names a command no window group is granted";
  EXPECT_EQ(granted_names, granted_rows)
      << "the commands granted differ from the rows that name a window group";
}

// The application's own services behind the routes.
TEST(DispatcherLiveRoutes, ReachTheKeychainTheClockAndTheOverlayServer) {
  // Set before the shell exists and kept until the test ends, so the keychain commands use process
  // memory and leave the user's real store alone.
  ScopedEnv memory_keychain{"OVERLAY_KEYCHAIN_MEMORY", "1"};
  // Fixes the clock reply: this locale gives the tag "en-US" and a twelve-hour clock on any
  // machine.
  ScopedEnv locale("LC_ALL", "en_US.UTF-8");
  ShellApp shell;
  // Replaces the recording bodies with the real ones; the empty record at the end confirms that
  // none of the former ran.
  shell.commands = brevant::application::application_commands();
  LogCapture log;
  shell.run([&] {
    // The keychain calls build on each other: the value is stored, read back, removed, and then
    // reads as null, which is an answer and not an error.
    const std::vector<Call> calls = {
        {"control", "keychain_set", {{"key", "token"}, {"value", "secret"}}, json(nullptr)},
        {"control", "keychain_get", {{"key", "token"}}, json("secret")},
        {"control", "keychain_remove", {{"key", "token"}}, json(nullptr)},
        {"control", "keychain_get", {{"key", "token"}}, json(nullptr)},
        // Setup here starts no overlay server, so its commands answer the body's own refusal.
        {"control", "obs_get_server_info", json::object(), fails("OBS server is not started yet")},
        {"control", "obs_publish_frame", {{"frame", {{"tabId", "t"}, {"type", "clear"}}}},
         fails("OBS server is not started yet")},
        // No screen saver is asked to release a lock it never gave.
        {"control", "set_wake_lock", {{"enabled", false}}, json(nullptr)},
    };
    for (const auto& call : calls) {
      EXPECT_EQ(shell.backend.page_call(call.label, call.command, call.args), call.expected) << call.command;
    }
    auto clock = shell.backend.page_call("control", "system_clock_format", json::object());
    ASSERT_TRUE(clock.has_value()) << clock.error();
    EXPECT_EQ(clock->dump(), R"({"locale":"en-US","hour12":true})");
  });
  EXPECT_TRUE(shell.command_record->calls.empty());
  const auto lines = log.lines();
  EXPECT_NE(std::ranges::find(lines, "INFO velorin_lib: set_wake_lock: enabled=false"), lines.end());
}

TEST_F(Dispatcher, ScheduledAlarmsReachTheStoreSetupRegistered) {
  expect_calls({
      {"control", "set_schedule_alarms",
       {{"group", "session-deadline"}, {"alarms", {{{"id", "d"}, {"fireAtMs", 0}, {"title", "T"}, {"body", "B"}}}}},
       json(nullptr)},
  });
  // The alarm waits in the store setup registered; a loop over that store fires it at once.
  auto fired = std::make_shared<std::promise<std::string>>();
  // A fire time of 0 lies in the past, so the alarm is due as soon as the loop looks. The callback
  // shares ownership of the promise because the thread may outlive this test.
  brevant::schedule_alarm::spawn_alarm_thread(shell.record->alarm_store, [fired](const auto& due) {
    fired->set_value(due.group + "/" + due.alarm.id);
  });
  auto result = fired->get_future();
  // Stops after five seconds if nothing fired; get() alone would wait without limit.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(result.get(), "session-deadline/d");
}

TEST(DispatcherWithoutSetup, AlarmsNeedTheManagedStore) {
  // The shell is never run, so setup has not registered an alarm store. The arguments are valid,
  // which leaves the missing store as the reason for the refusal.
  ShellApp shell;
  brevant::platform::Invoke call{*shell.app, nullptr, "set_schedule_alarms",
                                 {{"group", "g"}, {"alarms", json::array()}}};
  EXPECT_EQ(brevant::application::invoke_handler(call, shell.commands),
            CommandReply(fails("state `state` is not managed for command `set_schedule_alarms`")));
}

TEST(WakeLockLogging, FailureIsLoggedAndAnswered) {
  LogCapture log;
  // The second parameter takes the place of the platform call, so a failure can be produced on any
  // system.
  auto reply = brevant::application::set_wake_lock(true, [](bool) -> brevant::Status {
    return std::unexpected(std::string("SetThreadExecutionState failed"));
  });
  EXPECT_EQ(reply, fails("SetThreadExecutionState failed"));
  // The request is logged before the attempt, so the log shows what was asked for even when it
  // fails.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"INFO velorin_lib: set_wake_lock: enabled=true",
                                                   "WARN velorin_lib: set_wake_lock failed: SetThreadExecutionState failed"}));
  EXPECT_EQ(brevant::application::set_wake_lock(false, [](bool) -> brevant::Status { return {}; }),
            json(nullptr));
}

}  // namespace
