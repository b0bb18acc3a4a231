/*
 * Turns the window commands a page sends into calls on the application and its windows, and their
 * results into replies. run_window_plugin_command() returns its answer, while start_drag_command()
 * gives it through a callback, for a started drag when the drag has ended. Both tell a command
 * that is not theirs (nullopt or false) apart from one that failed (an error reply). Arguments are
 * decoded before a window is changed or created, so a refused argument changes nothing.
 */
#include "platform/window_commands.hpp"

#include <algorithm>
#include <cmath>

#include "platform/app.hpp"
#include "platform/command_args.hpp"
#include "platform/concat.hpp"
#include "platform/json_reader.hpp"

namespace brevant::platform {
namespace {

using nlohmann::json;

CommandReply null_or_error(const Status& status) {
  if (!status) return std::unexpected(status.error());
  return json(nullptr);
}

// Sizes and places arrive as numbers of pixels, rounded to whole ones.
std::expected<int, std::string> read_pixels(const json& value) {
  if (!value.is_number()) return std::unexpected(json_reader::invalid_type(value, "a number"));
  // lround() takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
  return static_cast<int>(std::lround(value.get<double>()));
}

std::expected<bool, std::string> read_flag(const json& value) {
  if (!value.is_boolean()) return std::unexpected(json_reader::invalid_type(value, "a boolean"));
  return value.get<bool>();
}

// A window option that may be left out.
template <class T>
Status read_option(const CommandArgs& options, std::string_view key, const CommandArgs::Reader<T>& reader, T& field) {
  auto read = options.optional<T>(key, reader);
  if (!read) return std::unexpected(read.error());
  // The outer layer of the result tells of a failed read, the inner one whether the option was
  // given. One left out keeps the field's value, so a missing width stays 800.
  if (*read) field = **read;
  return {};
}

// The window a call acts on: the named one for a managing window, else the caller itself.
std::expected<std::shared_ptr<Window>, std::string> target_window(App& app, const std::string& caller,
                                                                   const CommandArgs& args) {
  // A caller that does not manage windows acts on itself, and a label it sends is not read. For a
  // managing one, a missing label means itself too.
  std::string label = caller;
  if (manages_windows(app, caller)) {
    auto named = args.optional_text("label");
    if (!named) return std::unexpected(named.error());
    if (*named) label = **named;
  }
  auto window = app.get_window(label);
  if (!window) return std::unexpected(concat("no window with the label ", label));
  return window;
}

// Caption windows: frameless, see-through and above the others where asked, off the taskbar and the pager.
CommandReply create_webview_window(App& app, const std::string& command, const json& args) {
  json given = args.is_object() && args.contains("options") ? args.at("options") : json::object();
  CommandArgs options(command, given);
  WindowConfig config;
  auto label = options.text("label");
  if (!label) return std::unexpected(label.error());
  auto url = options.text("url");
  if (!url) return std::unexpected(url.error());
  config.label = *label;
  config.url = *url;
  config.title = *label;
  config.caption_window = true;
  // All eight reads run before the loop looks at the first result, and the first failure in this
  // order is the one reported. The title keeps the label unless one is given.
  for (Status read : {
           read_option<std::string>(options, "title", json_reader::read_text, config.title),
           read_option<int>(options, "width", read_pixels, config.width),
           read_option<int>(options, "height", read_pixels, config.height),
           read_option<bool>(options, "transparent", read_flag, config.transparent),
           read_option<bool>(options, "decorations", read_flag, config.decorations),
           read_option<bool>(options, "alwaysOnTop", read_flag, config.always_on_top),
           read_option<bool>(options, "skipTaskbar", read_flag, config.skip_taskbar),
           read_option<bool>(options, "resizable", read_flag, config.resizable),
       }) {
    if (!read) return std::unexpected(read.error());
  }
  // These stay empty when left out, since 0 would be a real place; read_option() fills plain
  // fields and cannot keep that difference.
  auto read_x = options.optional<int>("x", read_pixels);
  if (!read_x) return std::unexpected(read_x.error());
  auto read_y = options.optional<int>("y", read_pixels);
  if (!read_y) return std::unexpected(read_y.error());
  config.x = *read_x;
  config.y = *read_y;
  // The pager has no option of its own, so this must follow the read of skipTaskbar.
  config.skip_pager = config.skip_taskbar;
  auto created = app.create_window(config);
  if (!created) return std::unexpected(created.error());
  return json(nullptr);
}

std::expected<ResizeCorner, std::string> read_corner(const json& value) {
  auto direction = json_reader::read_text(value);
  if (!direction) return std::unexpected(direction.error());
  static const std::pair<std::string_view, ResizeCorner> corners[] = {
      {"NorthWest", ResizeCorner::north_west},
      {"NorthEast", ResizeCorner::north_east},
      {"SouthWest", ResizeCorner::south_west},
      {"SouthEast", ResizeCorner::south_east},
  };
  // Names must match exactly: "NorthWest" is found, while "northwest" and "North" are errors.
  for (auto [name, corner] : corners) {
    if (*direction == name) return corner;
  }
  return std::unexpected(concat("unknown resize direction \"", *direction, "\""));
}

}  // namespace

// Covers the commands that need neither the application nor arguments; nullopt leaves other names
// to the caller.
std::optional<CommandReply> run_window_command(Window& window, const std::string& command) {
  if (command == "plugin:window|minimize") return null_or_error(window.minimize());
  if (command == "plugin:window|toggle_maximize")
    return null_or_error(window.is_maximized() ? window.unmaximize() : window.maximize());
  if (command == "plugin:window|is_maximized") return json(window.is_maximized());
  // A close request like the title bar's own: the window's close hook decides (the control window hides).
  if (command == "plugin:window|close") return null_or_error(window.close());
  return std::nullopt;
}

Status send_window_resized(Window& window, bool maximized) {
  return window.deliver_event(window_resized_event, json{{"maximized", maximized}});
}

bool manages_windows(const App& app, std::string_view label) {
  // A window manages others when the authority would let it create one. The first test gives false
  // where no authority is set, since calling an empty std::function throws.
  return app.context().authority && app.context().authority(label, create_window_command, json::object()).has_value();
}

std::optional<CommandReply> run_window_plugin_command(App& app, const std::string& caller, const std::string& command,
                                                      const json& args) {
  // These two commands concern the application as a whole, so they are answered before a target is
  // looked for.
  if (command == create_window_command) return create_webview_window(app, command, args);
  if (command == "plugin:window|get_all_windows") return json(app.window_labels());

  static constexpr std::string_view window_commands[] = {
      "plugin:window|minimize",     "plugin:window|toggle_maximize",         "plugin:window|is_maximized",
      "plugin:window|close",        "plugin:window|set_ignore_cursor_events", "plugin:window|set_size",
      "plugin:window|set_position", "plugin:window|outer_position", "plugin:window|scale_factor"};
  // Must come before the target is looked up, or a name that is not handled here could be answered
  // with a missing-window error.
  if (std::ranges::find(window_commands, command) == std::end(window_commands)) return std::nullopt;
  CommandArgs call(command, args);
  auto window = target_window(app, caller, call);
  if (!window) return std::unexpected(window.error());
  Window& target = **window;
  if (auto reply = run_window_command(target, command)) return reply;
  if (command == "plugin:window|set_ignore_cursor_events") {
    auto ignore = call.boolean("ignore");
    if (!ignore) return std::unexpected(ignore.error());
    return null_or_error(target.set_ignore_cursor_events(*ignore));
  }
  if (command == "plugin:window|set_size") {
    // Both numbers are read before the window is touched, so a bad height leaves the width as it
    // was. A size of 640.4 by 480.5 is set as 640 by 481.
    auto width = call.required<int>("width", read_pixels);
    if (!width) return std::unexpected(width.error());
    auto height = call.required<int>("height", read_pixels);
    if (!height) return std::unexpected(height.error());
    return null_or_error(target.set_size(*width, *height));
  }
  if (command == "plugin:window|set_position") {
    auto x = call.required<int>("x", read_pixels);
    if (!x) return std::unexpected(x.error());
    auto y = call.required<int>("y", read_pixels);
    if (!y) return std::unexpected(y.error());
    return null_or_error(target.set_position(*x, *y));
  }
  if (command == "plugin:window|outer_position") {
    auto position = target.outer_position();
    if (!position) return std::unexpected(position.error());
    return json{{"x", position->x}, {"y", position->y}};
  }
  // Of the listed names only scale_factor is left here. A name added to the list without a branch
  // above would be answered with the scale factor.
  return json(target.scale_factor());
}

// True means that the answer goes through reply, be it an error; false means that reply was not
// called and the command is still open.
bool start_drag_command(App& app, const std::string& caller, const std::string& command, const json& args,
                        const PageReply& reply) {
  bool resize = command == "plugin:window|start_resize_dragging";
  if (!resize && command != "plugin:window|start_dragging") return false;
  CommandArgs call(command, args);
  std::optional<ResizeCorner> corner;
  if (resize) {
    auto read = call.required<ResizeCorner>("direction", read_corner);
    if (!read) {
      reply(std::unexpected(read.error()));
      return true;
    }
    corner = *read;
  }
  // The drag may end after this function has returned, so the callback below holds its own copy of
  // reply.
  auto window = target_window(app, caller, call);
  if (!window) {
    reply(std::unexpected(window.error()));
    return true;
  }
  (*window)->start_drag(corner, [reply](Status ended) { reply(null_or_error(ended)); });
  return true;
}

}  // namespace brevant::platform
