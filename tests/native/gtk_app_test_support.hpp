#pragma once
// Running the desktop back end's application in a test: its main loop with a deadline, so a page that never
// reports cannot hang the test.

#include <glib.h>

#include "platform/app.hpp"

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

}  // namespace brevant::test
