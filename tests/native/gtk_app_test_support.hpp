#pragma once
// Running the desktop back end's application in a test: its main loop with a deadline, so a page that never
// reports cannot hang the test.

#include <glib.h>

#include <filesystem>
#include <string>
#include <utility>

#include "platform/app.hpp"
#include "platform/shell_context.hpp"
#include "test_support.hpp"

namespace brevant::test {

// Runs the application until it exits; one still running after `seconds` is made to exit with 2.
inline auto run_with_deadline(platform::App& app, guint seconds = 60) {
  guint timeout = g_timeout_add_seconds(
      seconds,
      [](gpointer data) -> gboolean {
        static_cast<platform::App*>(data)->request_exit(2);
        return G_SOURCE_REMOVE;
      },
      &app);
  auto exit_code = app.run(nullptr);
  g_source_remove(timeout);
  return exit_code;
}

// HOME and the web views' data and cache directories under `home`, for as long as this lives.
struct WebViewHome {
  explicit WebViewHome(const std::filesystem::path& home)
      : home_env("HOME", home.string()),
        data_env("XDG_DATA_HOME", (home / "data").string()),
        cache_env("XDG_CACHE_HOME", (home / "cache").string()) {}
  ScopedEnv home_env;
  ScopedEnv data_env;
  ScopedEnv cache_env;
};

// A shell that opens the control window alone, on index.html served by `assets`, and allows every command.
inline platform::ShellContext control_window_context(std::string identifier, platform::AssetResolver assets) {
  platform::ShellContext context;
  context.product_name = "Brevant Overlay";
  context.identifier = std::move(identifier);
  platform::WindowConfig control;
  control.label = "control";
  control.url = "index.html";
  context.windows = {control};
  context.assets = std::move(assets);
  context.authority = [](std::string_view, std::string_view, const nlohmann::json&) -> Status { return {}; };
  return context;
}

}  // namespace brevant::test
