/*
 * Drives the application shell on a headless back end, from building it through its run loop to
 * the commands that pages call. A fixture hands the back end to a Builder, keeps a plain pointer
 * to it, and uses that pointer to inject failures, play the page's side of a call and read what
 * reached each window. Configured windows and the setup handler come into play only when the loop
 * runs, so tests that skip the loop create their windows by hand. A call passes the context's
 * authority first, then goes to a built-in command or to the fixture's handler, which notes it in
 * a shared list. The log sink is shared by the whole process, so tests that install one take it
 * out again.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"
#include "test_support.hpp"

namespace brevant::platform {
namespace {

using brevant::test::ScopedEnv;
using brevant::test::TempDir;
using headless::HeadlessBackend;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The defaulted comparison covers level, target and message, which lets ElementsAre match whole
// records.
struct Record {
  LogLevel level;
  std::string target;
  std::string message;
  bool operator==(const Record&) const = default;
};

// Keeps log records in memory in the order they arrive. The lock covers writing only; the tests
// read the list directly, so they must do so when no other thread is logging.
class CapturingSink final : public LogSink {
 public:
  void write(LogLevel level, std::string_view target, std::string_view message) override {
    std::lock_guard lock(mutex);
    // The views are copied into strings because the text behind them need not outlive the call.
    records.push_back({level, std::string(target), std::string(message)});
  }
  std::mutex mutex;
  std::vector<Record> records;
};

WindowConfig window_config(std::string label) {
  WindowConfig config;
  config.label = std::move(label);
  config.url = "index.html";
  return config;
}

// The control window may call everything but "forbidden"; other windows may call only "plugin:event|emit_to".
// No window may send the event "native".
ShellContext test_context() {
  ShellContext context;
  context.product_name = "Brevant Overlay";
  context.identifier = "com.example.brevant";
  context.package.version = "0.1.0";
  context.windows = {window_config("control")};
  // The host needs at least one dotted label before the domain, and the group may repeat: "a-b."
  // and "c." both match in front of it. A path is optional, must start with a slash and may not
  // hold a newline. The second alternative allows one exact address with nothing after it.
  context.open_pattern = R"(https://([a-z0-9-]+\.)+example\.com(/[^\n]*)?|https://docs\.example\.org)";
  context.authority = [](std::string_view label, std::string_view command, const json& args) -> Status {
    bool allowed = label == "control" ? command != "forbidden" : command == "plugin:event|emit_to";
    // value() throws on JSON that is not an object, and one test sends a bytes payload, so the
    // kind is checked first. This test can only take a grant away, which is why it follows the
    // rule by label.
    if (args.is_object() && args.value("event", json()) == "native") allowed = false;
    if (!allowed) return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
    return {};
  };
  return context;
}

class AppTest : public ::testing::Test {
 protected:
  // Builds an App on a fresh back end and points `backend` at it. A second call moves the pointer
  // to the newer back end, so page calls and injected failures then go there. `setup` is handed
  // over during the build and must be assigned before; `on_run_event` is looked up while the loop
  // runs and can be set later.
  std::unique_ptr<App> build(ShellContext context = test_context()) {
    auto owned = std::make_unique<HeadlessBackend>();
    // Taken before the move, since the unique_ptr is empty afterwards. The pointer does not own
    // the back end and must not be used once the App is gone.
    backend = owned.get();
    Builder builder(std::move(owned));
    builder.add_shell_open_plugin().invoke_handler([this](Invoke& call) -> std::optional<CommandReply> {
      // Noted before the command is looked at, so unknown commands appear in the list too.
      // Returning nullopt says the handler does not know the command, and the shell then answers
      // with its "not found" error.
      dispatched.push_back(call.window->label() + " " + call.command);
      if (call.command == "echo") return CommandReply(call.args);
      return std::nullopt;
    });
    // With no setup assigned the builder gets none at all, instead of an empty function.
    if (setup) builder.setup(setup);
    auto app = builder.build(std::move(context));
    EXPECT_TRUE(app) << app.error();
    return std::move(*app);
  }

  // Runs the loop and answers its outcome; the kinds of the run events are kept.
  std::expected<int, std::string> run(App& app) {
    return app.run([this](App& app, RunEvent& event) {
      // The kind is stored before the test's own handler runs, so an exit request that the handler
      // prevents is still listed. The list is not cleared between runs.
      run_events.push_back(event.kind);
      if (on_run_event) on_run_event(app, event);
    });
  }

  HeadlessBackend* backend = nullptr;
  SetupHandler setup;
  std::function<void(App&, RunEvent&)> on_run_event;
  std::vector<std::string> dispatched;
  std::vector<RunEventKind> run_events;
};

// Asking to exit from within setup does not cut the start short: the ready event still arrives
// before the loop ends.
TEST_F(AppTest, CreatesTheConfiguredWindowsThenRunsSetupThenIsReady) {
  std::vector<std::string> order;
  setup = [&](App& app) -> Status {
    order.push_back(app.get_window("control") ? "setup with control" : "setup without control");
    app.request_exit(0);
    return {};
  };
  on_run_event = [&](App&, RunEvent& event) {
    if (event.kind == RunEventKind::ready) order.push_back("ready");
  };
  auto app = build();
  EXPECT_EQ(run(*app), 0);
  EXPECT_THAT(order, ElementsAre("setup with control", "ready"));
  EXPECT_TRUE(backend->window("control")->state.visible);
}

// Setup asks for exit code 3 and the handler prevents it, then asks for 4 and lets that pass. The
// loop therefore answers 4, and both requests are seen in order.
TEST_F(AppTest, ExitRequestPreventedByTheHandlerKeepsTheLoopRunning) {
  setup = [](App& app) -> Status {
    app.request_exit(3);
    return {};
  };
  std::vector<std::optional<int>> requested;
  on_run_event = [&](App& app, RunEvent& event) {
    if (event.kind != RunEventKind::exit_requested) return;
    requested.push_back(event.exit_code);
    // Only the first request is held back. Preventing the second one as well would leave the loop
    // running and the test would hang.
    if (requested.size() == 1) {
      event.prevent_exit();
      // Leaves a mark in the control window's event list. It can get there only if the loop still
      // handles posted work after the prevented request.
      backend->post([this] {
        backend->window("control")->state.events.push_back({"still running", nullptr});
      });
      app.request_exit(4);
    }
  };
  auto app = build();
  EXPECT_EQ(run(*app), 4);
  EXPECT_THAT(requested, ElementsAre(3, 4));
  EXPECT_THAT(run_events, ElementsAre(RunEventKind::ready, RunEventKind::exit_requested,
                                      RunEventKind::exit_requested, RunEventKind::exit));
  EXPECT_EQ(backend->window("control")->state.events.size(), 1u);
}

TEST_F(AppTest, ClosingTheLastWindowAsksToExitWithoutACode) {
  setup = [this](App&) -> Status {
    // Posted rather than called directly, so the window closes once the loop is handling work and
    // not in the middle of setup.
    backend->post([this] { backend->window("control")->request_close(); });
    return {};
  };
  // Starts at -1 so that an exit request without a code, which stores nullopt, differs from no
  // request having arrived.
  std::optional<int> code = -1;
  on_run_event = [&](App&, RunEvent& event) {
    if (event.kind == RunEventKind::exit_requested) code = event.exit_code;
  };
  auto app = build();
  EXPECT_EQ(run(*app), 0);
  EXPECT_EQ(code, std::nullopt);
  EXPECT_EQ(app->get_window("control"), nullptr);
}

// A failing start ends the run with the error text unchanged, and no run event is sent, neither
// ready nor exit.
TEST_F(AppTest, FailingSetupOrWindowEndsTheLoopWithItsError) {
  setup = [](App&) -> Status { return std::unexpected(std::string("tray icon missing")); };
  auto app = build();
  EXPECT_EQ(run(*app), std::unexpected(std::string("tray icon missing")));
  EXPECT_TRUE(run_events.empty());

  setup = nullptr;
  auto second = build();
  // Set after the build and still in time, because the configured windows are created when the
  // loop runs.
  backend->failures.fail("create_window", "no display");
  EXPECT_EQ(run(*second), std::unexpected(std::string("no display")));
}

TEST_F(AppTest, PostedWorkRunsOnTheLoopInOrder) {
  std::vector<int> order;
  setup = [&](App& app) -> Status {
    app.post([&] { order.push_back(1); });
    // Posts from another thread. Joining it at once puts its work in the queue before the exit
    // request that follows, which fixes the order as 1, 2, exit.
    std::thread([&app, &order] { app.post([&] { order.push_back(2); }); }).join();
    // The exit is posted too, so it takes its turn behind the two pieces of work.
    app.post([&app] { app.request_exit(0); });
    return {};
  };
  auto app = build();
  EXPECT_EQ(run(*app), 0);
  EXPECT_THAT(order, ElementsAre(1, 2));
}

TEST_F(AppTest, EmitToReachesOnlyTheLabelledWindow) {
  auto app = build();
  // The label "control" is still free although the context lists such a window, because the loop
  // that would create it has not run.
  ASSERT_TRUE(app->create_window(window_config("control")));
  ASSERT_TRUE(app->create_window(window_config("ov-1")));
  EXPECT_TRUE(app->emit_to("ov-1", "overlay-config:1", json{{"size", 3}}));
  EXPECT_TRUE(backend->window("control")->state.events.empty());
  ASSERT_EQ(backend->window("ov-1")->state.events.size(), 1u);
  // The inner parentheses keep the comma within the braces from splitting the macro's arguments.
  EXPECT_EQ(backend->window("ov-1")->state.events[0].payload, (json{{"size", 3}}));

  EXPECT_EQ(app->emit_to("ov-2", "x", nullptr),
            std::unexpected(std::string("no window with the label ov-2")));
  // This failure belongs to one window, unlike those set on the back end. It shows that a failed
  // delivery becomes the result of emit_to.
  backend->window("ov-1")->failures.fail("deliver_event", "page gone");
  EXPECT_EQ(app->emit_to("ov-1", "x", nullptr), std::unexpected(std::string("page gone")));
  EXPECT_EQ(app->create_window(window_config("ov-1")),
            std::unexpected(std::string("a window with the label ov-1 already exists")));
}

// Plays calls from pages to an App whose loop does not run. Both windows exist before each test,
// "control" with wide rights and "ov-1" with a single command.
class PageCallTest : public AppTest {
 protected:
  void SetUp() override {
    app = build();
    ASSERT_TRUE(app->create_window(window_config("control")));
    ASSERT_TRUE(app->create_window(window_config("ov-1")));
    // Installed last, so that messages from building the App and its windows do not end up among
    // the records a test compares.
    set_log_sink(sink);
  }
  // The sink outlives a single App, so leaving it in place would let the next test write into this
  // one's records.
  void TearDown() override { set_log_sink(nullptr); }
  // Goes through whichever back end was built last, since it reads the fixture's pointer at the
  // time of the call.
  CommandReply call(const std::string& label, const std::string& command, json args = json::object()) {
    return backend->page_call(label, command, args);
  }

  std::unique_ptr<App> app;
  std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
};

// The arguments are well formed, so each refusal comes from the authority and not from parsing.
// The three empty lists at the end show that no event, handler call or log record got past it.
TEST_F(PageCallTest, AuthorityRefusesBeforeAnythingRuns) {
  EXPECT_EQ(call("control", "forbidden"),
            std::unexpected(std::string("Command forbidden not allowed by ACL")));
  EXPECT_EQ(call("ov-1", "echo"), std::unexpected(std::string("Command echo not allowed by ACL")));
  EXPECT_EQ(call("ov-1", "plugin:log|log", {{"level", 3}, {"message", "m"}}),
            std::unexpected(std::string("Command plugin:log|log not allowed by ACL")));
  EXPECT_EQ(call("control", "plugin:event|emit", {{"event", "native"}}),
            std::unexpected(std::string("Command plugin:event|emit not allowed by ACL")));
  EXPECT_TRUE(backend->window("control")->state.events.empty());
  EXPECT_TRUE(dispatched.empty());
  EXPECT_TRUE(sink->records.empty());
}

TEST_F(PageCallTest, WithoutAnAuthorityNothingIsGranted) {
  ShellContext context = test_context();
  context.authority = nullptr;
  // This build moves `backend` to the new App, so the call below is made there and not in the App
  // from SetUp. That is also why "control" has to be created once more.
  auto bare = build(context);
  ASSERT_TRUE(bare->create_window(window_config("control")));
  EXPECT_EQ(call("control", "echo"), std::unexpected(std::string("Command echo not allowed by ACL")));
}

TEST_F(PageCallTest, DispatcherGetsTheCallWithTheCallingWindow) {
  EXPECT_EQ(call("control", "echo", {{"a", 1}}), (json{{"a", 1}}));
  EXPECT_EQ(call("control", "unknown_command"),
            std::unexpected(std::string("Command unknown_command not found")));
  EXPECT_THAT(dispatched, ElementsAre("control echo", "control unknown_command"));
}

TEST_F(PageCallTest, AppInformationCommands) {
  EXPECT_EQ(call("control", "plugin:app|name"), json("Brevant Overlay"));
  EXPECT_EQ(call("control", "plugin:app|version"), json("0.1.0"));
  EXPECT_EQ(call("control", "plugin:app|identifier"), json("com.example.brevant"));
  // The answers come from the context's fields, and the application's handler is not asked.
  EXPECT_TRUE(dispatched.empty());
}

// Page levels 1, 3 and 4 arrive as trace, info and warn. A location is joined to the target after
// "webview::", and a null location counts as none.
TEST_F(PageCallTest, LogCommandWritesANativeRecordUnderTheWebviewTarget) {
  EXPECT_EQ(call("control", "plugin:log|log", {{"level", 3}, {"message", "#1 page: loaded"}}), json(nullptr));
  EXPECT_EQ(call("control", "plugin:log|log", {{"level", 4}, {"message", "w"}, {"location", "index.js:1:2"}}),
            json(nullptr));
  EXPECT_EQ(call("control", "plugin:log|log", {{"level", 1}, {"message", "t"}, {"location", nullptr}}),
            json(nullptr));
  EXPECT_THAT(sink->records, ElementsAre(Record{LogLevel::info, "webview", "#1 page: loaded"},
                                         Record{LogLevel::warn, "webview::index.js:1:2", "w"},
                                         Record{LogLevel::trace, "webview", "t"}));
}

TEST_F(PageCallTest, BuiltInCommandsDescribeBadArgumentsLikeTheApplicationCommands) {
  const auto invalid = [](const std::string& key, const std::string& command, const std::string& why) {
    return CommandReply(std::unexpected("invalid args `" + key + "` for command `" + command + "`: " + why));
  };
  const std::string log = "plugin:log|log";
  // Each row holds the expected reason and the level that causes it. The JSON type is judged, not
  // the value, so 3.0 is refused although it is whole. The last number is 2^64 - 1, which would
  // turn into -1 if it were forced into a signed 64-bit integer; the message must show it as it
  // was sent.
  const std::vector<std::pair<std::string, json>> log_levels = {
      {"invalid type: boolean `true`, expected an integer", true},
      {"invalid type: floating point `3.9`, expected an integer", 3.9},
      {"invalid type: floating point `3.0`, expected an integer", 3.0},
      {R"(invalid type: string "3", expected an integer)", "3"},
      {"invalid type: null, expected an integer", nullptr},
      {"unknown log level 0", 0},
      {"unknown log level 6", 6},
      {"unknown log level -1", -1},
      {"unknown log level 18446744073709551615", json::parse("18446744073709551615")},
  };
  for (const auto& [why, level] : log_levels) {
    EXPECT_EQ(call("control", log, {{"level", level}, {"message", "m"}}), invalid("level", log, why)) << level;
  }
  EXPECT_EQ(call("control", log, {{"level", 3}}),
            invalid("message", log, "command plugin:log|log missing required key message"));
  EXPECT_EQ(call("control", log, {{"level", 3}, {"message", 5}}),
            invalid("message", log, "invalid type: integer `5`, expected a string"));
  // Null stands for a missing location, but false does not: it is a value of the wrong type.
  EXPECT_EQ(call("control", log, {{"level", 3}, {"message", "m"}, {"location", false}}),
            invalid("location", log, "invalid type: boolean `false`, expected a string"));
  // A bytes payload has no keys, so the error names level, the first key the command reads.
  EXPECT_EQ(call("control", log, json::binary({1})),
            invalid("level", log, "command plugin:log|log expected a value for key level but the IPC call used a "
                                  "bytes payload"));
  // None of the refused calls may leave a record, even where the level was valid and only a later
  // argument was wrong.
  EXPECT_TRUE(sink->records.empty());

  EXPECT_EQ(call("control", "plugin:event|emit", {{"event", 1}}),
            invalid("event", "plugin:event|emit", "invalid type: integer `1`, expected a string"));
  // The caller is allowed to use this command, so the refusal is about the target's type alone.
  EXPECT_EQ(call("ov-1", "plugin:event|emit_to", {{"target", json::array()}, {"event", "e"}}),
            invalid("target", "plugin:event|emit_to", "invalid type: sequence, expected a string"));
  EXPECT_EQ(call("control", "plugin:shell|open", json::object()),
            invalid("path", "plugin:shell|open", "command plugin:shell|open missing required key path"));
  EXPECT_TRUE(backend->window("control")->state.events.empty());
}

TEST_F(PageCallTest, EventCommandsRouteBetweenWindows) {
  EXPECT_EQ(call("ov-1", "plugin:event|emit_to",
                 {{"target", "control"}, {"event", "overlay-moved"}, {"payload", 7}}),
            json(nullptr));
  // Without a target the event goes to both windows, the sender included. That gives "control" two
  // events and "ov-1" one.
  EXPECT_EQ(call("control", "plugin:event|emit", {{"event", "hello"}}), json(nullptr));
  const auto& control = backend->window("control")->state.events;
  const auto& overlay = backend->window("ov-1")->state.events;
  // Fatal on a mismatch, because the lines below index into the list.
  ASSERT_EQ(control.size(), 2u);
  EXPECT_EQ(control[0].event, "overlay-moved");
  EXPECT_EQ(control[0].payload, json(7));
  EXPECT_EQ(control[1].event, "hello");
  // No payload was sent with this event, and it arrives as null.
  EXPECT_EQ(control[1].payload, json(nullptr));
  ASSERT_EQ(overlay.size(), 1u);
  EXPECT_EQ(overlay[0].event, "hello");
  EXPECT_EQ(call("ov-1", "plugin:event|emit_to", {{"target", "ov-9"}, {"event", "x"}}),
            std::unexpected(std::string("no window with the label ov-9")));
}

TEST_F(AppTest, OpenUrlNeedsTheWholeAddressToMatch) {
  auto app = build();
  for (std::string url :
       {"https://app.example.com", "https://a-b.c.example.com/x?y#z", "https://docs.example.org"}) {
    EXPECT_TRUE(app->open_url(url)) << url;
  }
  // Each address departs from the pattern in one way, among them text in front, no label before
  // the domain, a capital letter, a port, a query without a slash, a newline in the path and a
  // path on the exact address. A search for a match inside the text would let several of them
  // through.
  for (std::string url :
       {"xhttps://app.example.com", "https://example.com", "http://app.example.com",
        "https://App.example.com", "https://app.example.com:443", "https://app.example.com?q",
        "https://app.example.com.evil", "https://app.example.com/a\nb", "https://docs.example.org/more",
        "https://app.example.co"}) {
    EXPECT_EQ(app->open_url(url), std::unexpected("open: " + url + " is outside the allowed scope")) << url;
  }
  // Only the accepted addresses were handed to the back end, in the order of the calls.
  EXPECT_THAT(backend->opened_uris, ElementsAre("https://app.example.com", "https://a-b.c.example.com/x?y#z",
                                                "https://docs.example.org"));

  // The pattern is compiled while building, so a broken one fails there and not at the first
  // address opened. Only the fixed part of the message is compared.
  ShellContext broken = test_context();
  broken.open_pattern = "https://(";
  auto owned = std::make_unique<HeadlessBackend>();
  auto failed = Builder(std::move(owned)).add_shell_open_plugin().build(broken);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(),
              HasSubstr("the shell-open plugin could not be initialised: the open pattern does not compile"));
}

TEST_F(AppTest, PluginsStartBeforeTheBackEnd) {
  auto owned = std::make_unique<HeadlessBackend>();
  // Failures have to be set before the back end is moved into the builder. An error from the back
  // end itself is passed on as it is, while the plugin's error below gets a prefix that names the
  // plugin.
  owned->failures.fail("initialise", "display gone");
  auto app = Builder(std::move(owned)).add_notification_plugin().build(test_context());
  EXPECT_EQ(app, std::unexpected(std::string("display gone")));

  auto notifying = std::make_unique<HeadlessBackend>();
  notifying->failures.fail("start_notifications", "no bus");
  app = Builder(std::move(notifying)).add_notification_plugin().build(test_context());
  EXPECT_EQ(app, std::unexpected(std::string("the notification plugin could not be initialised: no bus")));
}

TEST_F(AppTest, LogFileIsNamedAfterTheProductInTheStateDirectory) {
  TempDir home;
  // With the variable unset, the state directory falls back to .local/state under HOME, which
  // points into the temporary directory here.
  ScopedEnv state_home("XDG_STATE_HOME", std::nullopt);
  ScopedEnv home_env("HOME", home.path().string());
  auto owned = std::make_unique<HeadlessBackend>();
  HeadlessBackend* headless = owned.get();
  auto app = Builder(std::move(owned)).add_log_plugin({}).add_notification_plugin().build(test_context());
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ(headless->notification_app_name, "Brevant Overlay");
  log_info("brevant_lib", "startup: Brevant Overlay launching");
  // With the plugin's default options the file takes info but not debug, so this line must be
  // missing from the text read below.
  log(LogLevel::debug, "brevant_lib", "not written");
  // The sink is removed before the file is read, so nothing can be added to it in the meantime.
  set_log_sink(nullptr);
  auto file = home.path() / ".local/state/com.example.brevant/logs/Brevant Overlay.log";
  std::ifstream in(file);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // MatchesRegex has to match the whole text, so the file holds exactly one record. The final dot
  // stands for the line break at its end.
  EXPECT_THAT(text,
              ::testing::MatchesRegex(
                  R"(\[[0-9-]+\]\[[0-9:]+\]\[brevant_lib\]\[INFO\] startup: Brevant Overlay launching.)"));

  TempDir state;
  ScopedEnv state_env("XDG_STATE_HOME", state.path().string());
  auto second = Builder(std::make_unique<HeadlessBackend>()).add_log_plugin({}).build(test_context());
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)->log_dir(), state.path() / "com.example.brevant/logs");
  // The file is there once the build returns, although the test itself has logged nothing.
  EXPECT_TRUE(std::filesystem::exists(state.path() / "com.example.brevant/logs/Brevant Overlay.log"));
  // Takes the sink out while the temporary directory that holds its file still exists.
  set_log_sink(nullptr);
}

}  // namespace
}  // namespace brevant::platform
