// Caption windows through the shell's window commands on the headless back end: what the control window and
// caption windows may do to which window, caption-window creation and its failures, the one destruction
// report, and drags that answer when they end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"

namespace brevant::platform {
namespace {

using headless::DeliveredEvent;
using headless::HeadlessBackend;
using headless::HeadlessWindow;
using nlohmann::json;

// The control window may call everything; caption windows everything but creating windows.
ShellContext window_context() {
  // Lists no windows, so the fixture creates the control window itself.
  ShellContext context;
  context.product_name = "Brevant Overlay";
  context.identifier = "com.example.brevant";
  context.authority = [](std::string_view label, std::string_view command, const json&) -> Status {
    // The label decides first: a caption window loses just the creation command, and a label
    // outside both kinds is refused everything. The arguments play no part.
    bool allowed = label == "control" || (label.starts_with("ov-") && command != "plugin:webview|create_webview_window");
    if (!allowed) return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
    return {};
  };
  return context;
}

// The options as a page would send them, with the page's key names. The width has a fraction to
// exercise rounding. Tests that need other values change a copy.
const json caption_options = {
    {"label", "ov-s1-o1"}, {"url", "/?window=overlay&overlayId=o1"},
    {"title", "ov-s1-o1"}, {"width", 1280.4},
    {"height", 360},       {"x", 40},
    {"y", 60},             {"transparent", true},
    {"alwaysOnTop", true}, {"decorations", false},
    {"skipTaskbar", true}, {"shadow", false},
};

// Sets up an App with one control window and plays page calls on it without running the loop.
class CaptionWindowCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<HeadlessBackend>();
    // Does not own the back end, which now belongs to the App; it is kept for page calls and for
    // reading window state.
    backend = owned.get();
    auto built = Builder(std::move(owned)).build(window_context());
    ASSERT_TRUE(built) << built.error();
    app = std::move(*built);
    // No size or position is given, so the control window keeps its defaults. Later checks rely on
    // them to show that it was left alone.
    WindowConfig control;
    control.label = "control";
    control.url = "index.html";
    ASSERT_TRUE(app->create_window(control));
  }

  // For commands that answer at once. Drags answer later and go through deferred_page_call
  // instead.
  CommandReply call(const std::string& label, const std::string& command, json args = json::object()) {
    return backend->page_call(label, command, args);
  }

  // Opens a caption window the way the control page does, by the creation command. Only the label
  // varies; address and title stay those of the shared options. The reference belongs to the back
  // end's window, so it does not keep the window alive.
  HeadlessWindow& open_caption(const std::string& label = "ov-s1-o1") {
    json options = caption_options;
    options["label"] = label;
    auto created = call("control", "plugin:webview|create_webview_window", {{"options", options}});
    EXPECT_TRUE(created) << created.error();
    return *backend->window(label);
  }

  // Picks the reports out of the control window's events and copies them in order of arrival, so
  // later events do not change a list already taken.
  std::vector<DeliveredEvent> destruction_reports() const {
    std::vector<DeliveredEvent> reports;
    for (const auto& event : backend->window("control")->state.events) {
      if (event.event == "window-destroyed") reports.push_back(event);
    }
    return reports;
  }

  HeadlessBackend* backend = nullptr;
  std::unique_ptr<App> app;
};

TEST_F(CaptionWindowCommandsTest, CreatesACaptionWindowWithItsOptionsAndListsIt) {
  HeadlessWindow& window = open_caption();
  const WindowConfig& config = window.config();
  EXPECT_EQ(config.url, "/?window=overlay&overlayId=o1");
  EXPECT_EQ(config.title, "ov-s1-o1");
  // The requested width 1280.4 is rounded to 1280.
  EXPECT_EQ(std::pair(config.width, config.height), std::pair(1280, 360));
  EXPECT_EQ(std::pair(config.x, config.y), std::pair(std::optional(40), std::optional(60)));
  EXPECT_TRUE(config.transparent);
  EXPECT_TRUE(config.always_on_top);
  EXPECT_FALSE(config.decorations);
  EXPECT_TRUE(config.skip_taskbar);
  // The options carry no key for the pager, so the shell fills this in by itself.
  EXPECT_TRUE(config.skip_pager);
  EXPECT_EQ(call("control", "plugin:window|get_all_windows"), json({"control", "ov-s1-o1"}));
}

// The back end learns a caption window from its configuration (it shares the caption windows' web process),
// never from the page's address: a window the control window's page opens is one whatever its address, and the
// control window is none.
TEST_F(CaptionWindowCommandsTest, AWindowThePageOpensIsACaptionWindowWhateverItsAddress) {
  // The addresses differ in whether they name an overlay window, and the last is the same page the
  // control window shows. All three must give the same answer.
  const std::pair<std::string, std::string> windows[] = {
      {"ov-s1-o1", "/?window=overlay&overlayId=o1"}, {"ov-s1-o2", "/?overlayId=o2"}, {"ov-s1-o3", "index.html"}};
  for (const auto& [label, url] : windows) {
    json options = caption_options;
    options["label"] = label;
    options["url"] = url;
    ASSERT_TRUE(call("control", "plugin:webview|create_webview_window", {{"options", options}}));
    EXPECT_TRUE(backend->window(label)->config().caption_window) << url;
  }
  EXPECT_FALSE(backend->window("control")->config().caption_window);
}

TEST_F(CaptionWindowCommandsTest, CreationFailsWithTheShellsTextOrWithNone) {
  // The back end's text is passed on unchanged, with no words added by the shell.
  for (std::string text : {"no display", ""}) {
    backend->failures.fail("create_window", text);
    EXPECT_EQ(call("control", "plugin:webview|create_webview_window", {{"options", caption_options}}),
              CommandReply(std::unexpected(text)));
  }
  // An injected failure stays in force until it is lifted, so without this call the next window
  // could not be opened.
  backend->failures.succeed("create_window");
  open_caption();
  EXPECT_EQ(call("control", "plugin:webview|create_webview_window", {{"options", caption_options}}),
            CommandReply(std::unexpected(std::string("a window with the label ov-s1-o1 already exists"))));
  // The label is missing inside the options object, and the error names the key alone, without the
  // path to it.
  EXPECT_EQ(call("control", "plugin:webview|create_webview_window", {{"options", {{"url", "/"}}}}),
            CommandReply(std::unexpected(std::string(
                "invalid args `label` for command `plugin:webview|create_webview_window`: command "
                "plugin:webview|create_webview_window missing required key label"))));
  // The label is already taken, yet the answer is about permission: the authority is asked before
  // the label is looked at.
  EXPECT_EQ(call("ov-s1-o1", "plugin:webview|create_webview_window", {{"options", caption_options}}),
            CommandReply(std::unexpected(std::string("Command plugin:webview|create_webview_window not allowed by ACL"))));
}

// A call from the control window goes to the window its label argument names. A call from a
// caption window goes to the caller, and the label it sends is disregarded without an error.
TEST_F(CaptionWindowCommandsTest, TheControlWindowNamesAnyWindowWhileACaptionWindowActsOnItself) {
  HeadlessWindow& first = open_caption("ov-s1-o1");
  HeadlessWindow& second = open_caption("ov-s1-o2");
  ASSERT_TRUE(call("control", "plugin:window|set_ignore_cursor_events", {{"label", "ov-s1-o1"}, {"ignore", true}}));
  EXPECT_TRUE(first.state.ignore_cursor_events);
  // The height 300.6 is rounded up to 301.
  ASSERT_TRUE(call("control", "plugin:window|set_size", {{"label", "ov-s1-o2"}, {"width", 800}, {"height", 300.6}}));
  EXPECT_EQ(std::pair(second.state.width, second.state.height), std::pair(800, 301));

  ASSERT_TRUE(call("ov-s1-o2", "plugin:window|set_size", {{"label", "control"}, {"width", 500}, {"height", 200}}));
  EXPECT_EQ(std::pair(second.state.width, second.state.height), std::pair(500, 200));
  // 800 is the default width. Had the label in the previous call counted, it would be 500 now.
  EXPECT_EQ(backend->window("control")->state.width, 800);
  // Names the first window with the value false. The first window staying true shows that the call
  // did not reach it.
  ASSERT_TRUE(call("ov-s1-o2", "plugin:window|set_ignore_cursor_events", {{"label", "ov-s1-o1"}, {"ignore", false}}));
  EXPECT_TRUE(first.state.ignore_cursor_events);
  EXPECT_FALSE(second.state.ignore_cursor_events);

  // A caption window moves itself in logical pixels and reads its place back in physical ones.
  second.state.scale = 2;
  // Rounding comes before scaling: 199.6 becomes 200 logical pixels and then 400 physical ones at
  // scale 2. Scaling first would give 399.2, and so 399.
  ASSERT_TRUE(call("ov-s1-o2", "plugin:window|set_position", {{"label", "control"}, {"x", 300}, {"y", 199.6}}));
  EXPECT_EQ(call("ov-s1-o2", "plugin:window|outer_position", {{"label", "control"}}), json({{"x", 600}, {"y", 400}}));
  EXPECT_EQ(backend->window("control")->state.position, (PhysicalPosition{0, 0}));
  // One wrong coordinate refuses the whole call, and the error names that key.
  EXPECT_EQ(call("control", "plugin:window|set_position", {{"label", "ov-s1-o2"}, {"x", "left"}, {"y", 0}}),
            CommandReply(std::unexpected(std::string(
                "invalid args `x` for command `plugin:window|set_position`: invalid type: string \"left\", expected "
                "a number"))));
  EXPECT_EQ(call("ov-s1-o2", "plugin:window|scale_factor"), json(2.0));
  // The control window may name any label, so one that matches no window is an error rather than a
  // call on itself.
  EXPECT_EQ(call("control", "plugin:window|close", {{"label", "ov-s1-9"}}),
            CommandReply(std::unexpected(std::string("no window with the label ov-s1-9"))));
  EXPECT_EQ(call("control", "plugin:window|set_ignore_cursor_events", {{"label", "ov-s1-o1"}, {"ignore", "yes"}}),
            CommandReply(std::unexpected(std::string(
                "invalid args `ignore` for command `plugin:window|set_ignore_cursor_events`: invalid type: string "
                "\"yes\", expected a boolean"))));
}

// One window is closed by command and the other from outside, and both ways must lead to the same
// report.
TEST_F(CaptionWindowCommandsTest, ReportsEachDestroyedWindowOnceToTheControlWindow) {
  open_caption("ov-s1-o1");
  HeadlessWindow& outside = open_caption("ov-s1-o2");
  ASSERT_TRUE(call("control", "plugin:window|close", {{"label", "ov-s1-o1"}}));
  outside.request_close();
  // A second request for the same window must add nothing: three closings of two windows give two
  // reports.
  outside.request_close();
  auto reports = destruction_reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].payload, json({{"label", "ov-s1-o1"}}));
  EXPECT_EQ(reports[1].payload, json({{"label", "ov-s1-o2"}}));
  EXPECT_EQ(call("control", "plugin:window|get_all_windows"), json({"control"}));

  // A destroyed label is free again.
  open_caption("ov-s1-o1");
  EXPECT_EQ(call("control", "plugin:window|get_all_windows"), json({"control", "ov-s1-o1"}));
}

// A deferred call hands back a pointer to an optional reply, which stays empty until the shell
// answers. Checking has_value() therefore shows when the answer came, and the double dereference
// reads it.
TEST_F(CaptionWindowCommandsTest, DragsAnswerWhenTheyEnd) {
  HeadlessWindow& window = open_caption();
  auto unpressed = backend->deferred_page_call("ov-s1-o1", "plugin:window|start_dragging", json::object());
  // Without a pressed button no drag can begin, so the failure is answered at once.
  ASSERT_TRUE(unpressed->has_value());
  EXPECT_EQ(**unpressed, CommandReply(std::unexpected(std::string("window ov-s1-o1: no mouse button is pressed"))));

  window.press({1, {100, 100}});
  auto move = backend->deferred_page_call("ov-s1-o1", "plugin:window|start_dragging", json::object());
  // The page's call stays open for as long as the drag lasts.
  EXPECT_FALSE(move->has_value());
  // The outer optional says whether a drag is going on, the inner one which corner is resized.
  // in_place fills the outer and leaves the inner empty, which means a move; an empty outer would
  // mean no drag.
  EXPECT_EQ(window.dragging(), std::optional<std::optional<ResizeCorner>>(std::in_place));
  window.state.scale = 2;
  // The end position is physical: with the scale at 2 it is read back below as 640 and 360,
  // neither doubled nor halved.
  window.end_drag({640, 360});
  ASSERT_TRUE(move->has_value());
  EXPECT_EQ(**move, json(nullptr));
  EXPECT_EQ(call("ov-s1-o1", "plugin:window|outer_position"), json({{"x", 640}, {"y", 360}}));

  window.press({1, {700, 400}});
  auto resize = backend->deferred_page_call("ov-s1-o1", "plugin:window|start_resize_dragging", {{"direction", "SouthEast"}});
  EXPECT_EQ(window.dragging(), std::optional<std::optional<ResizeCorner>>(ResizeCorner::south_east));
  // A resize may change both place and size, so the end of the drag gives the position first and
  // then the new width and height.
  window.end_drag({640, 360}, std::pair(900, 420));
  EXPECT_EQ(**resize, json(nullptr));
  EXPECT_EQ(std::pair(window.state.width, window.state.height), std::pair(900, 420));

  // East is a side and not a corner. The call is answered at once with an argument error, and no
  // drag starts.
  auto sideways = backend->deferred_page_call("ov-s1-o1", "plugin:window|start_resize_dragging", {{"direction", "East"}});
  EXPECT_EQ(**sideways, CommandReply(std::unexpected(std::string(
                            "invalid args `direction` for command `plugin:window|start_resize_dragging`: unknown "
                            "resize direction \"East\""))));
  // The control window may resize by command as well, but the presses above were made on the
  // caption window and do not count for it.
  EXPECT_EQ(**backend->deferred_page_call("control", "plugin:window|start_resize_dragging", {{"direction", "NorthWest"}}),
            CommandReply(std::unexpected(std::string("window control: no mouse button is pressed"))));
}

// Closing the window must settle a drag still under way. Otherwise the page's call would stay
// open, as no end of the drag can arrive any more.
TEST_F(CaptionWindowCommandsTest, ADragOfAWindowClosedMeanwhileFails) {
  HeadlessWindow& window = open_caption();
  window.press({1, {10, 10}});
  auto move = backend->deferred_page_call("ov-s1-o1", "plugin:window|start_dragging", json::object());
  window.request_close();
  ASSERT_TRUE(move->has_value());
  EXPECT_EQ(**move, CommandReply(std::unexpected(std::string("window ov-s1-o1 is closed"))));
}

}  // namespace
}  // namespace brevant::platform
