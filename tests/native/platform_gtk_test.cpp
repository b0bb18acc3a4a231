// The desktop back end in a real window (run under a virtual X display): a page served from the asset scheme
// talks to the native side over the bridge and receives native events; its web process paints on its own main
// thread.

#include <gtest/gtest.h>

#include <glib.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/page_message.hpp"
#include "gtk_app_test_support.hpp"
#include "test_support.hpp"

namespace brevant::platform {
namespace {

using brevant::test::ScopedEnv;
using brevant::test::TempDir;
using nlohmann::json;

constexpr std::string_view page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><script>window.inlineRan = true;</script>
<script type="module" src="/assets/page.js"></script></head><body></body></html>)html";

// Once told "ping", reports what the page saw of the shell and of its own secure context, then tries to leave
// the application's pages.
constexpr std::string_view script = R"js(
const bridge = window.__BREVANT_BRIDGE__;
bridge.listen("ping", async ({ event, payload }) => {
  const seen = { event, payload, secure: window.isSecureContext, inlineRan: window.inlineRan === true,
                 languages: navigator.languages, href: location.href };
  for (const command of ["refused", "missing"]) {
    try {
      await bridge.invoke(command);
    } catch (error) {
      seen[command] = { type: typeof error, text: error };
    }
  }
  seen.echo = await bridge.invoke("echo", { list: [1, "two"], nested: { ok: true } });
  seen.orderedKeys = Object.keys(await bridge.invoke("ordered"));
  await bridge.invoke("report", seen);
  location.href = "https://example.invalid/";
});
bridge.invoke("loaded");
)js";

class MessageWatch final : public LogSink {
 public:
  explicit MessageWatch(std::function<void(std::string_view)> on_message)
      : on_message_(std::move(on_message)) {}
  void write(LogLevel, std::string_view, std::string_view message) override { on_message_(message); }

 private:
  std::function<void(std::string_view)> on_message_;
};

std::optional<Asset> serve(std::string_view path) {
  auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  if (path == "/index.html") return Asset{bytes(page), "text/html", "default-src 'self'; script-src 'self'"};
  if (path == "/assets/page.js") return Asset{bytes(script), "text/javascript", std::nullopt};
  return std::nullopt;
}

// The value of `name` in the environment of each web process this process started ("(unset)" where it has none).
std::vector<std::string> web_process_environment(const std::string& name) {
  std::vector<std::string> values;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (!std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); })) continue;
    std::ifstream stat_file(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid ...": the command may hold blanks, the last ")" ends it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(WebKitWebProces") == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent != getpid()) continue;
    std::ifstream environ_file(entry.path() / "environ");
    std::string value = "(unset)";
    for (std::string variable; std::getline(environ_file, variable, '\0');) {
      if (variable.starts_with(name + "=")) value = variable.substr(name.size() + 1);
    }
    values.push_back(value);
  }
  return values;
}

TEST(GtkBackend, PageTalksToTheNativeSideOverTheBridge) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().string());
  ScopedEnv data_env("XDG_DATA_HOME", (home.path() / "data").string());
  ScopedEnv cache_env("XDG_CACHE_HOME", (home.path() / "cache").string());
  ScopedEnv language_env("LANGUAGE", "de_CH:fr");

  ShellContext context;
  context.product_name = "Brevant Overlay";
  context.identifier = "com.example.brevant.gtk-test";
  WindowConfig control;
  control.label = "control";
  control.url = "index.html";
  control.transparent = true;
  control.decorations = false;
  control.min_width = 400;
  control.min_height = 300;
  context.windows = {control};
  context.assets = serve;
  context.authority = [](std::string_view, std::string_view command, const json&) -> Status {
    if (command == "refused") return std::unexpected("Command refused not allowed by ACL");
    return {};
  };

  std::vector<std::string> calls;
  json report;
  std::vector<std::string> painting_threads;
  // The test ends once the page has reported and its attempt to navigate away has been refused.
  App* running = nullptr;
  bool refused = false;
  auto finish_when_done = [&] {
    if (!report.is_null() && refused) running->request_exit(0);
  };
  auto sink = std::make_shared<MessageWatch>([&](std::string_view message) {
    if (message == "navigation: refused https://example.invalid/") {
      refused = true;
      finish_when_done();
    }
  });
  set_log_sink(sink);
  auto built = Builder(gtk::make_backend())
                   .invoke_handler([&](Invoke& call) -> std::optional<CommandReply> {
                     calls.push_back(call.window->label() + " " + call.command);
                     if (call.command == "loaded") {
                       if (auto sent = call.app.emit_to("control", "ping", {{"n", 1}}); !sent) {
                         return CommandReply(std::unexpected(sent.error()));
                       }
                       return CommandReply(json(nullptr));
                     }
                     if (call.command == "echo") return CommandReply(call.args);
                     if (call.command == "ordered") {
                       return CommandReply(nlohmann::ordered_json{{"locale", "de-DE"}, {"hour12", false}});
                     }
                     if (call.command == "report") {
                       report = call.args;
                       painting_threads = web_process_environment("WEBKIT_SKIA_GPU_PAINTING_THREADS");
                       finish_when_done();
                       return CommandReply(json(nullptr));
                     }
                     return std::nullopt;
                   })
                   .build(context);
  ASSERT_TRUE(built) << built.error();
  App& app = **built;
  running = &app;
  auto exit_code = test::run_with_deadline(app);
  set_log_sink(nullptr);
  ASSERT_EQ(exit_code, 0) << "the page did not report in time, or its navigation away was not refused";

  EXPECT_EQ(calls, (std::vector<std::string>{"control loaded", "control missing", "control echo",
                                             "control ordered", "control report"}));
  EXPECT_EQ(report["event"], "ping");
  EXPECT_EQ(report["payload"], (json{{"n", 1}}));
  EXPECT_EQ(report["href"], "brevant://localhost/index.html");
  EXPECT_EQ(report["secure"], true);
  EXPECT_EQ(report["inlineRan"], false) << "the page's Content-Security-Policy header was not applied";
  EXPECT_EQ(report["refused"], (json{{"type", "string"}, {"text", "Command refused not allowed by ACL"}}));
  EXPECT_EQ(report["missing"], (json{{"type", "string"}, {"text", "Command missing not found"}}));
  EXPECT_EQ(report["echo"], (json{{"list", {1, "two"}}, {"nested", {{"ok", true}}}}));
  EXPECT_EQ(report["orderedKeys"], (json{"locale", "hour12"})) << "a reply's keys reach the page in its own order";
  ASSERT_TRUE(report["languages"].is_array() && !report["languages"].empty()) << report.dump();
  gchar* first_language = g_ascii_strdown(report["languages"][0].get<std::string>().c_str(), -1);
  EXPECT_EQ(std::string(first_language), "de-ch");
  g_free(first_language);
  EXPECT_TRUE(std::filesystem::is_directory(home.path() / "data/com.example.brevant.gtk-test/webview"));
  // Painted with GL on worker threads, pages left buffers behind in Mesa's software renderer and the web
  // process grew while its page changed.
  EXPECT_EQ(painting_threads, std::vector<std::string>{"0"});
}

// A page's anchor download of a data image is saved in the user's download directory under its name, beside
// (never over) a file of that name, and logged.
constexpr std::string_view download_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><script type="module" src="/assets/download.js"></script></head><body></body></html>)html";
constexpr std::string_view download_script = R"js(
const anchor = document.createElement("a");
anchor.href = "data:image/png;base64,iVBORw0KGgo=";
anchor.download = "session-abc-qr.png";
anchor.click();
)js";

std::optional<Asset> serve_download(std::string_view path) {
  auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  if (path == "/index.html") return Asset{bytes(download_page), "text/html", std::nullopt};
  if (path == "/assets/download.js") return Asset{bytes(download_script), "text/javascript", std::nullopt};
  return std::nullopt;
}

// Runs the download page with the user's download directory set to `downloads`: the download lines logged up to
// a short while after its outcome (so that a line that follows the outcome is seen too).
std::vector<std::string> download_lines(const TempDir& home, const std::filesystem::path& downloads) {
  test::WebViewHome web_view_home(home.path());
  ScopedEnv config_env("XDG_CONFIG_HOME", (home.path() / "config").string());
  std::filesystem::create_directories(home.path() / "config");
  std::ofstream(home.path() / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads.string() << "\"\n";

  ShellContext context = test::control_window_context("com.example.brevant.gtk-download-test", serve_download);

  App* running = nullptr;
  std::vector<std::string> lines;
  set_log_sink(std::make_shared<MessageWatch>([&](std::string_view message) {
    if (!message.starts_with("download: ")) return;
    lines.emplace_back(message);
    if (message.starts_with("download: saved") || message.starts_with("download: failed")) {
      g_timeout_add(
          300,
          [](gpointer app) -> gboolean {
            static_cast<App*>(app)->request_exit(0);
            return G_SOURCE_REMOVE;
          },
          running);
    }
  }));
  auto built = Builder(gtk::make_backend()).build(context);
  EXPECT_TRUE(built) << built.error();
  if (!built) return lines;
  App& app = **built;
  running = &app;
  auto exit_code = test::run_with_deadline(app);
  set_log_sink(nullptr);
  EXPECT_EQ(exit_code, 0) << "no download outcome was logged in time";
  return lines;
}

TEST(GtkBackend, AnchorDownloadOfADataImageIsSavedBesideAnExistingFile) {
  TempDir home;
  const auto downloads = home.path() / "saved";
  std::filesystem::create_directories(downloads);
  std::ofstream(downloads / "session-abc-qr.png") << "earlier";

  const auto lines = download_lines(home, downloads);
  const auto saved = downloads / "session-abc-qr (1).png";
  EXPECT_EQ(lines, (std::vector<std::string>{"download: saving to " + saved.string(), "download: saved " + saved.string()}));
  EXPECT_EQ(std::filesystem::file_size(saved), 8u);
  std::ifstream earlier(downloads / "session-abc-qr.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier");
}

// A download directory that cannot be made (a file has its name) fails the download, and it is never logged as
// saved.
TEST(GtkBackend, ADownloadWithNoDirectoryToSaveInIsLoggedAsFailedOnly) {
  TempDir home;
  const auto downloads = home.path() / "saved";
  std::ofstream(downloads) << "a file, not a directory";

  const auto lines = download_lines(home, downloads);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("download: cannot create " + downloads.string() + ": ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("download: failed ")) << lines[1];
  for (const auto& line : lines) EXPECT_FALSE(line.starts_with("download: saved")) << line;
}

// The environment the web processes inherit is settled as the back end is made, before the application starts
// any thread that might read it (the single-instance listener, GTK's own); a value the user set is kept.
// A page busy drawing (here, busy for half a second in a handler) while events keep coming: they wait in the
// window and reach the page together once it has run what it was given, instead of one script each piling up
// in its web process. The page counts the script runs its events came in (one run: handlers called with no
// microtask checkpoint between them).
constexpr std::string_view busy_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><script type="module" src="/assets/busy.js"></script></head><body></body></html>)html";
constexpr std::string_view busy_script = R"js(
const bridge = window.__BREVANT_BRIDGE__;
let runs = 0;
let inRun = false;
const received = [];
const counted = () => {
  if (inRun) return;
  inRun = true;
  runs += 1;
  queueMicrotask(() => { inRun = false; });
};
bridge.listen("busy", () => {
  counted();
  bridge.invoke("busy");
  const until = performance.now() + 500;
  while (performance.now() < until) {}
});
bridge.listen("caption", ({ payload }) => {
  counted();
  received.push(payload.n);
  if (payload.n === 299) bridge.invoke("report", { runs, received });
});
bridge.invoke("loaded");
)js";

std::optional<Asset> serve_busy(std::string_view path) {
  auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  if (path == "/index.html") return Asset{bytes(busy_page), "text/html", std::nullopt};
  if (path == "/assets/busy.js") return Asset{bytes(busy_script), "text/javascript", std::nullopt};
  return std::nullopt;
}

TEST(GtkBackend, EventsForABusyPageWaitAndReachItTogether) {
  TempDir home;
  test::WebViewHome web_view_home(home.path());
  ShellContext context = test::control_window_context("com.example.brevant.gtk-busy-test", serve_busy);

  json report;
  auto built = Builder(gtk::make_backend())
                   .invoke_handler([&](Invoke& call) -> std::optional<CommandReply> {
                     if (call.command == "loaded") (void)call.app.emit_to("control", "busy", nullptr);
                     // Sent while the page is still in its busy handler.
                     if (call.command == "busy") {
                       for (int n = 0; n < 300; ++n) (void)call.app.emit_to("control", "caption", {{"n", n}});
                     }
                     if (call.command == "report") {
                       report = call.args;
                       call.app.request_exit(0);
                     }
                     return CommandReply(json(nullptr));
                   })
                   .build(context);
  ASSERT_TRUE(built) << built.error();
  ASSERT_EQ(test::run_with_deadline(**built), 0) << "the page did not receive every event in time";

  std::vector<int> every(300);
  std::iota(every.begin(), every.end(), 0);
  EXPECT_EQ(report["received"], json(every)) << "each event once, in order";
  EXPECT_EQ(report["runs"], 2) << "the busy event's run, then one run of the 300 that waited for it";
}

// Messages posted past the bridge's invoke, as any page may post them: nested too deep under a command's
// arguments (a known command's and an unknown one's), a command name of 500 kB and a message of 10 MB; then
// the page reports the answers through the bridge.
constexpr std::string_view hostile_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><script type="module" src="/assets/hostile.js"></script></head><body></body></html>)html";
constexpr std::string_view hostile_script = R"js(
const channel = window.webkit.messageHandlers.brevant;
const deep = "[".repeat(300000) + "]".repeat(300000);
const answers = {};
const send = async (name, text) => {
  answers[name] = JSON.parse(await channel.postMessage(text));
};
await send("deepArguments", `{"command":"echo","args":{"x":${deep}}}`);
await send("deepUnknown", `{"command":"no_such_command","args":${deep}}`);
await send("longName", JSON.stringify({ command: "n".repeat(500000), args: {} }));
await send("tooLarge", JSON.stringify({ command: "echo", args: { enabled: "y".repeat(10000000) } }));
await window.__BREVANT_BRIDGE__.invoke("report", answers);
)js";

std::optional<Asset> serve_hostile(std::string_view path) {
  auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  if (path == "/index.html") return Asset{bytes(hostile_page), "text/html", std::nullopt};
  if (path == "/assets/hostile.js") return Asset{bytes(hostile_script), "text/javascript", std::nullopt};
  return std::nullopt;
}

TEST(GtkBackend, APagesDeepOrHugeMessageIsRefusedAndTheApplicationGoesOn) {
  TempDir home;
  test::WebViewHome web_view_home(home.path());
  ShellContext context = test::control_window_context("com.example.brevant.gtk-hostile-test", serve_hostile);

  std::vector<std::string> calls;
  json report;
  auto built = Builder(gtk::make_backend())
                   .invoke_handler([&](Invoke& call) -> std::optional<CommandReply> {
                     calls.push_back(call.command.substr(0, 20));
                     if (call.command != "report") return std::nullopt;
                     report = call.args;
                     call.app.request_exit(0);
                     return CommandReply(json(nullptr));
                   })
                   .build(context);
  ASSERT_TRUE(built) << built.error();
  ASSERT_EQ(test::run_with_deadline(**built), 0) << "the page did not report its answers in time";

  const json too_deep = {{"error", "the bridge message nests deeper than 128 levels"}};
  EXPECT_EQ(report["deepArguments"], too_deep);
  EXPECT_EQ(report["deepUnknown"], too_deep);
  const std::string long_name = report["longName"].value("error", "");
  EXPECT_LE(long_name.size(), page_error_max_bytes + 40);
  EXPECT_TRUE(long_name.starts_with("Command nnnn") && long_name.ends_with("nnnn not found")) << long_name;
  EXPECT_EQ(report["tooLarge"], (json{{"error", "the bridge message is too large: 10000040 bytes, at most 1048576"}}));
  EXPECT_EQ(calls, (std::vector<std::string>{std::string(20, 'n'), "report"}))
      << "the deep messages reach no command";
}

TEST(GtkBackend, WebProcessEnvironmentIsSettledAsTheBackEndIsMade) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::optional<std::string> after;
  };
  for (const auto& [name, before, after] : std::vector<Case>{
           {"WEBKIT_SKIA_GPU_PAINTING_THREADS", std::nullopt, "0"},
           {"WEBKIT_SKIA_GPU_PAINTING_THREADS", "2", "2"},
           {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9222", std::nullopt},
       }) {
    ScopedEnv given(name, before);
    auto backend = gtk::make_backend();
    const char* value = g_getenv(name);
    EXPECT_EQ(value != nullptr ? std::optional<std::string>(value) : std::nullopt, after)
        << name << " given " << before.value_or("(unset)");
  }
}

// Work posted to the main loop that throws is logged at error, and the loop goes on with the next.
TEST(GtkBackend, PostedWorkThatThrowsIsLoggedAndTheLoopGoesOn) {
  TempDir home;
  ScopedEnv data_env("XDG_DATA_HOME", (home.path() / "data").string());
  std::vector<std::string> errors;
  set_log_sink(std::make_shared<MessageWatch>([&](std::string_view message) { errors.emplace_back(message); }));
  ShellContext context;
  context.product_name = "Brevant Overlay";
  context.identifier = "com.example.brevant.gtk-post-test";
  auto built = Builder(gtk::make_backend()).build(context);
  ASSERT_TRUE(built) << built.error();
  App& app = **built;
  app.post([] { throw std::runtime_error("boom"); });
  app.post([] { throw 42; });
  app.post([&app] { app.request_exit(0); });
  auto exit_code = app.run(nullptr);
  set_log_sink(nullptr);
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(errors, (std::vector<std::string>{"main loop: posted work failed: boom",
                                              "main loop: posted work failed with an unknown exception"}));
}

}  // namespace
}  // namespace brevant::platform
