/*
 * Collects a backend, two handlers and a list of named start-up steps, then turns them into an
 * App. The add_* calls only store callables; build() runs them in the order they were added, once
 * the App exists, so a step can read the context and hand over objects to keep. The first step
 * that fails ends the build with its text, and the backend starts only after every step has
 * succeeded. build() moves the backend and handlers out, so a builder serves a single build.
 */
#include <cstdlib>

#include "platform/app.hpp"
#include "platform/concat.hpp"
#include "platform/log_file.hpp"
#include "platform/open_scope.hpp"
#include "platform/single_instance.hpp"

namespace brevant::platform {
namespace {

constexpr std::string_view single_instance_target = "shell::single_instance";

}  // namespace

Builder::Builder(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

Builder& Builder::add_shell_open_plugin() {
  plugins_.emplace_back("shell-open", [](App& app) -> Status {
    // Compiled during build() because the pattern comes from the context, which is not known yet
    // when the plugin is added; a bad pattern therefore stops the start.
    auto scope = OpenScope::compile(app.context().open_pattern);
    if (!scope) return std::unexpected(scope.error());
    app.manage(std::make_shared<OpenScope>(std::move(*scope)));
    return {};
  });
  return *this;
}

// One target: "<product name>.log" in the application's log directory, created when missing.
Builder& Builder::add_log_plugin(LogPluginSettings settings) {
  // The settings are captured by copy, since the step runs long after this method's parameter is
  // gone.
  plugins_.emplace_back("log", [settings](App& app) -> Status {
    auto dir = app.log_dir();
    if (!dir) return std::unexpected(dir.error());
    std::error_code error;
    std::filesystem::create_directories(*dir, error);
    if (error)
      return std::unexpected(
          concat("cannot create the log directory ", dir->string(), ": ", error.message()));
    LogFileSettings file_settings;
    file_settings.path = *dir / (app.context().product_name + ".log");
    file_settings.max_file_size = settings.max_file_size;
    file_settings.level = settings.level;
    auto file = LogFile::open(std::move(file_settings));
    if (!file) return std::unexpected(file.error());
    set_log_sink(*file);
    return {};
  });
  return *this;
}

Builder& Builder::add_notification_plugin() {
  plugins_.emplace_back(
      "notification", [](App& app) { return app.backend().start_notifications(app.context().product_name); });
  return *this;
}

// A second launch hands its argument list and working directory to the running instance, which calls the
// handler on its main thread; the second process then ends with 0.
Builder& Builder::add_single_instance_plugin(SecondInstanceHandler on_second_instance) {
  plugins_.emplace_back("single-instance", [on_second_instance](App& app) -> Status {
    auto claimed = SingleInstance::claim(
        app.context().identifier, this_launch(), [&app, on_second_instance](Launch launch) {
          log_info(single_instance_target, "single_instance: a second launch handed over");
          // The callback only queues the work and moves the launch into it, so the handler runs
          // later from the app's own queue. An empty handler is allowed and does nothing.
          app.post([&app, on_second_instance, launch = std::move(launch)] {
            if (on_second_instance) on_second_instance(app, launch.args, launch.cwd);
          });
        });
    if (!claimed) return std::unexpected(claimed.error());
    // Null without an error means another instance took the launch. Exiting here, inside build(),
    // keeps later plugins and the backend from starting in this process; std::exit does not
    // destroy local objects such as the unfinished App.
    if (*claimed == nullptr) {
      log_info(single_instance_target, "single_instance: handed the launch to the running instance");
      std::exit(0);
    }
    app.manage(std::shared_ptr<SingleInstance>(std::move(*claimed)));
    return {};
  });
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHandler handler) {
  setup_ = std::move(handler);
  return *this;
}

std::expected<std::unique_ptr<App>, std::string> Builder::build(ShellContext context) {
  // The App lives on the heap, so references to it captured by the plugins stay valid when the
  // pointer is moved to the caller.
  auto app =
      std::make_unique<App>(std::move(backend_), std::move(context), std::move(invoke_), std::move(setup_));
  for (const auto& [name, plugin] : plugins_) {
    if (auto started = plugin(*app); !started) {
      // A failing "log" step reads "the log plugin could not be initialised: cannot create the log
      // directory ...".
      return std::unexpected(concat("the ", name, " plugin could not be initialised: ", started.error()));
    }
  }
  if (auto started = app->start_backend(); !started) return std::unexpected(started.error());
  return app;
}

}  // namespace brevant::platform
