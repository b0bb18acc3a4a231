#include "platform/window_commands.hpp"

#include <algorithm>
#include <cmath>

#include "platform/app.hpp"
#include "platform/concat.hpp"
#include "platform/json_reader.hpp"

namespace brevant::platform {
namespace {

using nlohmann::json;

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return concat("invalid args `", key, "` for command `", command, "`: ", reason);
}

// Named arguments of one call, read with the dispatcher's texts.
class Args {
 public:
  Args(std::string_view command, json args) : command_(command), args_(std::move(args)) {}

  bool has(const char* key) const { return args_.is_object() && args_.contains(key) && !args_.at(key).is_null(); }

  std::expected<const json*, std::string> value(const char* key) const {
    if (!args_.is_object() || !args_.contains(key))
      return std::unexpected(invalid_args(key, command_, concat("command ", command_, " missing required key ", key)));
    return &args_.at(key);
  }

  std::expected<std::string, std::string> text(const char* key) const {
    auto found = value(key);
    if (!found) return std::unexpected(found.error());
    auto read = json_reader::read_text(**found);
    if (!read) return std::unexpected(invalid_args(key, command_, read.error()));
    return *read;
  }

  std::expected<bool, std::string> flag(const char* key) const {
    auto found = value(key);
    if (!found) return std::unexpected(found.error());
    if (!(*found)->is_boolean()) return std::unexpected(invalid_args(key, command_, json_reader::invalid_type(**found, "a boolean")));
    return (*found)->get<bool>();
  }

  std::expected<int, std::string> pixels(const char* key) const {
    auto found = value(key);
    if (!found) return std::unexpected(found.error());
    if (!(*found)->is_number()) return std::unexpected(invalid_args(key, command_, json_reader::invalid_type(**found, "a number")));
    return static_cast<int>(std::lround((*found)->get<double>()));
  }

  std::expected<std::optional<int>, std::string> optional_pixels(const char* key) const {
    if (!has(key)) return std::optional<int>();
    auto read = pixels(key);
    if (!read) return std::unexpected(read.error());
    return std::optional<int>(*read);
  }

  bool flag_or(const char* key, bool fallback) const {
    return has(key) && args_.at(key).is_boolean() ? args_.at(key).get<bool>() : fallback;
  }

  Args nested(const char* key) const { return Args(command_, has(key) ? args_.at(key) : json::object()); }

 private:
  std::string_view command_;
  json args_;
};

// The window a call acts on: the named one for a managing window, else the caller itself.
std::expected<std::shared_ptr<Window>, std::string> target_window(App& app, const std::string& caller,
                                                                   const Args& args) {
  std::string label = caller;
  if (manages_windows(app, caller) && args.has("label")) {
    auto named = args.text("label");
    if (!named) return std::unexpected(named.error());
    label = *named;
  }
  auto window = app.get_window(label);
  if (!window) return std::unexpected(concat("no window with the label ", label));
  return window;
}

CommandReply done(const Status& status) {
  if (!status) return std::unexpected(status.error());
  return json(nullptr);
}

// Caption windows: frameless, see-through and above the others where asked, off the taskbar and the pager.
CommandReply create_webview_window(App& app, const Args& call) {
  Args options = call.nested("options");
  WindowConfig config;
  auto label = options.text("label");
  if (!label) return std::unexpected(label.error());
  auto url = options.text("url");
  if (!url) return std::unexpected(url.error());
  config.label = *label;
  config.url = *url;
  config.title = options.has("title") ? options.text("title").value_or(*label) : *label;
  for (auto [key, field] : {std::pair{"width", &config.width}, std::pair{"height", &config.height}}) {
    if (!options.has(key)) continue;
    auto size = options.pixels(key);
    if (!size) return std::unexpected(size.error());
    *field = *size;
  }
  auto x = options.optional_pixels("x");
  if (!x) return std::unexpected(x.error());
  auto y = options.optional_pixels("y");
  if (!y) return std::unexpected(y.error());
  config.x = *x;
  config.y = *y;
  config.transparent = options.flag_or("transparent", false);
  config.decorations = options.flag_or("decorations", true);
  config.always_on_top = options.flag_or("alwaysOnTop", false);
  config.skip_taskbar = options.flag_or("skipTaskbar", false);
  config.skip_pager = config.skip_taskbar;
  config.resizable = options.flag_or("resizable", true);
  auto created = app.create_window(config);
  if (!created) return std::unexpected(created.error());
  return json(nullptr);
}

std::expected<std::optional<ResizeCorner>, std::string> resize_corner(const Args& args, std::string_view command) {
  auto direction = args.text("direction");
  if (!direction) return std::unexpected(direction.error());
  static const std::pair<std::string_view, ResizeCorner> corners[] = {
      {"NorthWest", ResizeCorner::north_west},
      {"NorthEast", ResizeCorner::north_east},
      {"SouthWest", ResizeCorner::south_west},
      {"SouthEast", ResizeCorner::south_east},
  };
  for (auto [name, corner] : corners) {
    if (*direction == name) return std::optional<ResizeCorner>(corner);
  }
  return std::unexpected(invalid_args("direction", command, concat("unknown resize direction \"", *direction, "\"")));
}

}  // namespace

bool manages_windows(const App& app, std::string_view label) {
  return app.context().authority && app.context().authority(label, create_window_command).has_value();
}

std::optional<CommandReply> run_window_command(App& app, const std::string& caller, const std::string& command,
                                               const json& args) {
  Args call(command, args);
  if (command == create_window_command) return create_webview_window(app, call);
  if (command == "plugin:window|get_all_windows") return json(app.window_labels());

  static constexpr std::string_view own_window_commands[] = {
      "plugin:window|close", "plugin:window|set_ignore_cursor_events", "plugin:window|set_size",
      "plugin:window|outer_position", "plugin:window|scale_factor"};
  if (std::ranges::find(own_window_commands, command) == std::end(own_window_commands)) return std::nullopt;
  auto window = target_window(app, caller, call);
  if (!window) return std::unexpected(window.error());
  Window& target = **window;
  if (command == "plugin:window|close") return done(target.close());
  if (command == "plugin:window|set_ignore_cursor_events") {
    auto ignore = call.flag("ignore");
    if (!ignore) return std::unexpected(ignore.error());
    return done(target.set_ignore_cursor_events(*ignore));
  }
  if (command == "plugin:window|set_size") {
    auto width = call.pixels("width");
    if (!width) return std::unexpected(width.error());
    auto height = call.pixels("height");
    if (!height) return std::unexpected(height.error());
    return done(target.set_size(*width, *height));
  }
  if (command == "plugin:window|outer_position") {
    auto position = target.outer_position();
    if (!position) return std::unexpected(position.error());
    return json{{"x", position->x}, {"y", position->y}};
  }
  return json(target.scale_factor());
}

bool start_drag_command(App& app, const std::string& caller, const std::string& command, const json& args,
                        const PageReply& reply) {
  bool resize = command == "plugin:window|start_resize_dragging";
  if (!resize && command != "plugin:window|start_dragging") return false;
  Args call(command, args);
  std::optional<ResizeCorner> corner;
  if (resize) {
    auto read = resize_corner(call, command);
    if (!read) {
      reply(std::unexpected(read.error()));
      return true;
    }
    corner = *read;
  }
  auto window = target_window(app, caller, call);
  if (!window) {
    reply(std::unexpected(window.error()));
    return true;
  }
  (*window)->start_drag(corner, [reply](Status ended) { reply(done(ended)); });
  return true;
}

}  // namespace brevant::platform
