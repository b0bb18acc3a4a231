/*
 * Builds the tray icon's picture and menu and answers its events. tray_definition packs both with
 * two callbacks that lead to on_tray_menu_event and on_tray_icon_event. From there, opening and
 * settings go to the control window, while quitting depends on the quit-protection flag. The menu
 * ids in tray_definition must match the strings compared in on_tray_menu_event, because an unknown
 * id is dropped without a log line.
 */
#include "application/tray.hpp"

#include <array>
#include <cstdint>

#include "application/control_window.hpp"
#include "application/log_target.hpp"
#include "application/quit_protection.hpp"
#include "application/report.hpp"
#include "context/permissions.hpp"

namespace brevant::application {

namespace {

constexpr int icon_size = 32;
constexpr std::array<std::uint8_t, 3> icon_colour = {0x22, 0xC5, 0x5E};

// The alpha of the columns first..last of a row.
struct Span {
  // Both ends are included: {14, 17} covers four columns and {13, 13} covers one.
  int first;
  int last;
  std::uint8_t alpha;
};

// Rows first..last share their spans; rows not listed are transparent.
struct Rows {
  int first;
  int last;
  std::vector<Span> spans;
};

// cross_rows copies these spans, so they must be initialized before it, which declaration order
// ensures.
const std::vector<Span> bar_top_edge = {{13, 13, 0xC0}, {14, 17, 0xFF}, {18, 18, 0xC0}};
const std::vector<Span> bar_top_corner = {{13, 13, 0x60}, {14, 17, 0xFF}, {18, 18, 0x50}};
const std::vector<Span> vertical_bar = {{13, 18, 0xFF}};

// The rows run from 2 to 29, so rows 0, 1, 30 and 31 keep alpha 0. Rows and columns must stay
// within 0 to 31, since the drawing loop indexes without a bounds check.
const std::vector<Rows> cross_rows = {
    {2, 2, {{14, 14, 0x50}, {15, 16, 0xBF}, {17, 17, 0x50}}},
    {3, 3, bar_top_corner},
    {4, 4, bar_top_edge},
    {5, 10, vertical_bar},
    {11, 11, {{5, 5, 0x60}, {6, 6, 0xEF}, {7, 24, 0xFF}, {25, 25, 0xEF}, {26, 26, 0x60}}},
    {12, 12, {{4, 4, 0x40}, {5, 26, 0xFF}, {27, 27, 0x40}}},
    {13, 14, {{4, 4, 0x80}, {5, 26, 0xFF}, {27, 27, 0x80}}},
    {15, 15, {{4, 4, 0x20}, {5, 5, 0xF0}, {6, 25, 0xFF}, {26, 26, 0xF0}, {27, 27, 0x10}}},
    {16, 16,
     {{5, 5, 0x20}, {6, 6, 0x90}, {7, 12, 0xC0}, {13, 18, 0xFF}, {19, 24, 0xC0}, {25, 25, 0x90}, {26, 26, 0x20}}},
    {17, 26, vertical_bar},
    {27, 27, bar_top_edge},
    {28, 28, bar_top_corner},
    {29, 29, {{14, 14, 0x50}, {15, 16, 0xC0}, {17, 17, 0x50}}},
};

void show_settings(platform::App& app) {
  show_control(app);
  report_failure("tray settings: emit open-settings failed: ", app.emit_to(control_label, context::open_settings_event, nullptr));
}

void quit(platform::App& app) {
  // The flag is read once, so the logged value and the branch taken cannot disagree.
  const bool protect = quit_protected();
  platform::log_info(log_target, std::string("tray: quit (protected=") + (protect ? "true" : "false") + ")");
  if (protect) {
    refuse_quit(app, "tray quit");
  } else {
    app.request_exit(0);
  }
}

}  // namespace

platform::RgbaImage tray_icon_image() {
  platform::RgbaImage image{icon_size, icon_size, {}};
  image.rgba.reserve(icon_size * icon_size * 4);
  // Every pixel gets the full colour with alpha 0, so the loops below only have to set alpha.
  for (int pixel = 0; pixel < icon_size * icon_size; ++pixel) {
    image.rgba.insert(image.rgba.end(), icon_colour.begin(), icon_colour.end());
    image.rgba.push_back(0);
  }
  for (const auto& rows : cross_rows) {
    for (int row = rows.first; row <= rows.last; ++row) {
      for (const auto& span : rows.spans) {
        for (int column = span.first; column <= span.last; ++column) {
          // Four bytes per pixel, alpha last: row 5, column 13 is pixel 5 * 32 + 13 = 173, and its
          // alpha is byte 173 * 4 + 3 = 695.
          image.rgba[(row * icon_size + column) * 4 + 3] = span.alpha;
        }
      }
    }
  }
  return image;
}

platform::TrayDefinition tray_definition(platform::App& app) {
  // Both callbacks keep a reference to the application, so it must outlive the tray definition and
  // its copies.
  return {
      .icon = tray_icon_image(),
      .tooltip = app.context().product_name,
      .menu = {{"open", "Open"}, {"settings", "Settings\u2026"}, {"quit", "Quit"}},
      .on_menu_event = [&app](const std::string& item_id) { on_tray_menu_event(app, item_id); },
      .on_icon_event = [&app](const platform::TrayIconEvent& event) { on_tray_icon_event(app, event); },
  };
}

void on_tray_icon_event(platform::App& app, const platform::TrayIconEvent& event) {
  // Press and release are separate states; reacting to the release alone shows the window once per
  // click.
  if (event.kind == platform::TrayIconEventKind::click && event.button == platform::MouseButton::left &&
      event.state == platform::MouseButtonState::released) {
    show_control(app);
  }
}

void on_tray_menu_event(platform::App& app, std::string_view item_id) {
  if (item_id == "open") {
    platform::log_info(log_target, "tray: open");
    show_control(app);
  } else if (item_id == "settings") {
    platform::log_info(log_target, "tray: settings");
    show_settings(app);
  } else if (item_id == "quit") {
    quit(app);
  }
}

}  // namespace brevant::application
