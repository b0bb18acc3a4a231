// A caption window of the desktop back end on a virtual X display: created by the control window's page over
// the bridge, it is a 32-bit see-through window without decorations, above the others, off the taskbar and the
// pager; click-through leaves it no input area; unlocked, a pointer drag made with XTest moves it, and the
// page's drag call answers once the drag has ended, with the new place in physical pixels (also under
// GDK_SCALE=2, which the second run sets). A window a page asks to size past the screen is as large as the screen.

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "platform/app.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "gtk_app_test_support.hpp"
#include "test_support.hpp"

// Xlib's macros come last; its Status is the shell's here.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#undef Status

namespace brevant::platform {
namespace {

using nlohmann::json;
using test::TempDir;

constexpr std::string_view page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><script type="module" src="/assets/page.js"></script></head>
<body style="margin:0;background:transparent"><div style="width:100vw;height:100vh"></div></body></html>)html";

// The control window opens the caption window and makes it click-through; the caption window drags itself
// from a press and reports where the drag left it.
constexpr std::string_view script = R"js(
const bridge = window.__BREVANT_BRIDGE__;
if (new URLSearchParams(location.search).get("window") === "overlay") {
  document.addEventListener("mousedown", async () => {
    await bridge.invoke("plugin:window|start_dragging");
    const position = await bridge.invoke("plugin:window|outer_position");
    const scale = await bridge.invoke("plugin:window|scale_factor");
    await bridge.invoke("dragged", { ...position, scale });
  });
  bridge.invoke("caption-loaded");
} else {
  bridge.listen("unlock", async () => {
    await bridge.invoke("plugin:window|set_ignore_cursor_events", { label: "ov-s1-o1", ignore: false });
    await bridge.invoke("unlocked");
  });
  bridge.listen("window-destroyed", ({ payload }) => bridge.invoke("destroyed", payload));
  (async () => {
    await bridge.invoke("plugin:webview|create_webview_window", { options: {
      label: "ov-s1-o1", url: "/?window=overlay", title: "ov-s1-o1", width: 400, height: 200, x: 100, y: 100,
      transparent: true, alwaysOnTop: true, decorations: false, skipTaskbar: true, shadow: false } });
    await bridge.invoke("plugin:window|set_ignore_cursor_events", { label: "ov-s1-o1", ignore: true });
    await bridge.invoke("created");
  })();
}
)js";

std::optional<Asset> serve(std::string_view path) {
  auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  if (path == "/index.html" || path == "/") return Asset{bytes(page), "text/html", "default-src 'self'"};
  if (path == "/assets/page.js") return Asset{bytes(script), "text/javascript", std::nullopt};
  return std::nullopt;
}

// The top-level X window whose WM_NAME is the title.
::Window find_window(Display* display, ::Window under, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, under, &name) != 0 && name != nullptr) {
    bool found = title == name;
    XFree(name);
    if (found) return under;
  }
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, under, &root, &parent, &children, &count) == 0) return 0;
  ::Window match = 0;
  for (unsigned int i = 0; i < count && match == 0; ++i) match = find_window(display, children[i], title);
  if (children != nullptr) XFree(children);
  return match;
}

std::vector<unsigned long> property(Display* display, ::Window window, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, AnyPropertyType, &type,
                         &format, &count, &left, &data) == Success &&
      data != nullptr) {
    auto* longs = reinterpret_cast<unsigned long*>(data);
    values.assign(longs, longs + count);
    XFree(data);
  }
  return values;
}

int input_rectangles(Display* display, ::Window window) {
  int count = 0;
  int ordering = 0;
  XRectangle* rectangles = XShapeGetRectangles(display, window, ShapeInput, &count, &ordering);
  if (rectangles != nullptr) XFree(rectangles);
  return count;
}

// Where the window's top-left corner stands on the screen, in physical pixels.
std::pair<int, int> origin(Display* display, ::Window window) {
  int x = 0;
  int y = 0;
  ::Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return {x, y};
}

// Runs each step after the delay before it, on the event loop.
void run_steps(std::vector<std::pair<guint, std::function<void()>>> steps) {
  if (steps.empty()) return;
  auto [delay, step] = steps.front();
  steps.erase(steps.begin());
  auto* rest = new std::pair(step, std::move(steps));
  g_timeout_add(delay, [](gpointer data) -> gboolean {
    std::unique_ptr<std::pair<std::function<void()>, std::vector<std::pair<guint, std::function<void()>>>>> owned(
        static_cast<std::pair<std::function<void()>, std::vector<std::pair<guint, std::function<void()>>>>*>(data));
    owned->first();
    run_steps(std::move(owned->second));
    return G_SOURCE_REMOVE;
  }, rest);
}

// Asks `ready` on the event loop every 20 ms until it holds or ten seconds have passed, then runs `then`: a
// state that never comes is left to the assertions after it, which say what was there instead.
void when_ready(std::function<bool()> ready, std::function<void()> then) {
  struct Wait {
    std::function<bool()> ready;
    std::function<void()> then;
    gint64 deadline_us;
  };
  auto* wait = new Wait{std::move(ready), std::move(then), g_get_monotonic_time() + 10 * G_USEC_PER_SEC};
  g_timeout_add(20, [](gpointer data) -> gboolean {
    auto* wait = static_cast<Wait*>(data);
    if (!wait->ready() && g_get_monotonic_time() < wait->deadline_us) return G_SOURCE_CONTINUE;
    std::unique_ptr<Wait> owned(wait);
    owned->then();
    return G_SOURCE_REMOVE;
  }, wait);
}

TEST(GtkCaptionWindow, IsFramelessAboveClickThroughAndFollowsAPointerDrag) {
  TempDir home;
  test::WebViewHome web_view_home(home.path());
  ShellContext context = test::control_window_context("com.example.brevant.caption-test", serve);
  context.authority = [](std::string_view label, std::string_view command, const json&) -> Status {
    if (label != "control" && command == "plugin:webview|create_webview_window")
      return std::unexpected("Command plugin:webview|create_webview_window not allowed by ACL");
    return {};
  };

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  struct Seen {
    int depth = 0;
    std::vector<unsigned long> motif;
    std::vector<unsigned long> state;
    int locked_inputs = -1;
    int unlocked_inputs = -1;
    XWindowAttributes before{};
    json dragged;
    std::vector<std::string> destroyed;
  } seen;
  App* running = nullptr;
  std::vector<std::string> stages;
  ::Window caption = 0;
  bool caption_loaded = false;
  bool created = false;

  // The window opens at logical (100, 100); the pointer grabs it 50 pixels inside and moves 200 by 100.
  const char* scale_setting = std::getenv("GDK_SCALE");
  const int scale = scale_setting != nullptr ? std::atoi(scale_setting) : 1;
  const int grab_x = 100 * scale + 50;
  const int grab_y = 100 * scale + 50;
  const std::pair<int, int> dropped{100 * scale + 200, 100 * scale + 100};
  // The release waits until the window follows the pointer: a drag that began only after the last step has
  // seen no motion yet, so the pointer is nudged and put back until the window stands where it points.
  auto follows = [&] {
    if (origin(display, caption) == dropped) return true;
    XTestFakeMotionEvent(display, -1, grab_x + 201, grab_y + 100, CurrentTime);
    XTestFakeMotionEvent(display, -1, grab_x + 200, grab_y + 100, CurrentTime);
    XFlush(display);
    return false;
  };
  auto release = [&] {
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
  };
  auto drag = [&] {
    XTestFakeMotionEvent(display, -1, grab_x, grab_y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    std::vector<std::pair<guint, std::function<void()>>> steps;
    for (int step = 1; step <= 10; ++step) {
      steps.emplace_back(60, [&, step] {
        XTestFakeMotionEvent(display, -1, grab_x + step * 20, grab_y + step * 10, CurrentTime);
        XFlush(display);
      });
    }
    steps.emplace_back(0, [&] { when_ready(follows, release); });
    run_steps(std::move(steps));
  };
  // The shell's requests reach the X server on a connection of their own, some time after the page's call
  // answered: the caption window is looked at once it stands mapped with no input area (or the wait ran out).
  auto clicks_through = [&] {
    caption = find_window(display, DefaultRootWindow(display), "ov-s1-o1");
    XWindowAttributes attributes{};
    return caption != 0 && XGetWindowAttributes(display, caption, &attributes) != 0 &&
           attributes.map_state == IsViewable && input_rectangles(display, caption) == 0;
  };
  auto takes_input = [&] { return input_rectangles(display, caption) > 0; };
  auto inspect = [&] {
    if (caption == 0) return running->request_exit(3);
    XGetWindowAttributes(display, caption, &seen.before);
    seen.depth = seen.before.depth;
    seen.motif = property(display, caption, "_MOTIF_WM_HINTS");
    seen.state = property(display, caption, "_NET_WM_STATE");
    seen.locked_inputs = input_rectangles(display, caption);
    (void)running->emit_to("control", "unlock", nullptr);
  };

  auto built = Builder(gtk::make_backend())
                   .invoke_handler([&](Invoke& call) -> std::optional<CommandReply> {
                     stages.push_back(call.window->label() + " " + call.command);
                     if (call.command == "created" || call.command == "caption-loaded") {
                       bool& reported = call.command == "created" ? created : caption_loaded;
                       reported = true;
                       if (created && caption_loaded) when_ready(clicks_through, inspect);
                     } else if (call.command == "unlocked") {
                       when_ready(takes_input, [&] {
                         seen.unlocked_inputs = input_rectangles(display, caption);
                         drag();
                       });
                     } else if (call.command == "dragged") {
                       seen.dragged = call.args;
                       (void)call.app.get_window("ov-s1-o1")->close();
                     } else if (call.command == "destroyed") {
                       seen.destroyed.push_back(call.args.value("label", ""));
                       call.app.request_exit(0);
                     } else {
                       return std::nullopt;
                     }
                     return CommandReply(json(nullptr));
                   })
                   .build(context);
  ASSERT_TRUE(built) << built.error();
  App& app = **built;
  running = &app;
  auto exit_code = test::run_with_deadline(app);
  std::string reached;
  for (const auto& stage : stages) reached += stage + "; ";
  ASSERT_EQ(exit_code, 0) << "the caption window did not open, drag and close in time; reached: " << reached;

  EXPECT_EQ(seen.depth, 32) << "no RGBA visual";
  ASSERT_GE(seen.motif.size(), 3u);
  EXPECT_NE(seen.motif[0] & 2, 0u) << "the decorations field is not set";
  EXPECT_EQ(seen.motif[2], 0u) << "decorations are on";
  auto has_state = [&](const char* atom) {
    Atom wanted = XInternAtom(display, atom, False);
    return std::ranges::find(seen.state, wanted) != seen.state.end();
  };
  EXPECT_TRUE(has_state("_NET_WM_STATE_ABOVE"));
  EXPECT_TRUE(has_state("_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(has_state("_NET_WM_STATE_SKIP_PAGER"));
  EXPECT_EQ(seen.locked_inputs, 0) << "a click-through window keeps an input area";
  EXPECT_GT(seen.unlocked_inputs, 0);
  ASSERT_TRUE(seen.dragged.is_object()) << seen.dragged.dump();
  EXPECT_EQ(seen.dragged["scale"], static_cast<double>(scale));
  EXPECT_EQ(seen.dragged["x"], 100 * scale + 200) << seen.dragged.dump();
  EXPECT_EQ(seen.dragged["y"], 100 * scale + 100) << seen.dragged.dump();
  EXPECT_EQ(seen.destroyed, std::vector<std::string>{"ov-s1-o1"});
  XCloseDisplay(display);
}

// A page that asks for a window larger than the screen gets one as large as the screen.
constexpr std::string_view sized_script = R"js(
const bridge = window.__BREVANT_BRIDGE__;
await bridge.invoke("plugin:window|set_size", { width: 40000, height: 40000 });
await bridge.invoke("sized");
)js";

std::optional<Asset> serve_sized(std::string_view path) {
  auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  if (path == "/index.html") return Asset{bytes(page), "text/html", std::nullopt};
  if (path == "/assets/page.js") return Asset{bytes(sized_script), "text/javascript", std::nullopt};
  return std::nullopt;
}

TEST(GtkWindowSize, APageCannotSizeItsWindowPastTheScreen) {
  TempDir home;
  test::WebViewHome web_view_home(home.path());
  ShellContext context = test::control_window_context("com.example.brevant.sized-test", serve_sized);
  context.windows[0].title = "sized-control";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const int screen = DefaultScreen(display);
  XWindowAttributes sized{};
  ::Window control = 0;
  // The shell's requests reach the X server on a connection of their own, after the page's call answered.
  auto as_large_as_the_screen = [&] {
    return XGetWindowAttributes(display, control, &sized) != 0 && sized.width >= DisplayWidth(display, screen) &&
           sized.height >= DisplayHeight(display, screen);
  };
  auto built = Builder(gtk::make_backend())
                   .invoke_handler([&](Invoke& call) -> std::optional<CommandReply> {
                     if (call.command != "sized") return std::nullopt;
                     control = find_window(display, DefaultRootWindow(display), "sized-control");
                     when_ready(as_large_as_the_screen, [&app = call.app] { app.request_exit(0); });
                     return CommandReply(json(nullptr));
                   })
                   .build(context);
  ASSERT_TRUE(built) << built.error();
  ASSERT_EQ(test::run_with_deadline(**built), 0) << "the page did not ask in time";
  ASSERT_NE(control, 0u) << "no control window on the display";
  EXPECT_EQ(sized.width, DisplayWidth(display, screen));
  EXPECT_EQ(sized.height, DisplayHeight(display, screen));
  XCloseDisplay(display);
}

}  // namespace
}  // namespace brevant::platform
