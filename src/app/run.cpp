#include "app/run.hpp"

#include <iostream>

#include "application/control_window.hpp"
#include "application/dispatcher.hpp"
#include "application/quit_protection.hpp"
#include "application/setup.hpp"
#include "context/asset_table.hpp"
#include "context/context.hpp"
#include "platform/app.hpp"
#include "platform/context_thread.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/process_end.hpp"

namespace brevant {
namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::cerr << message << std::endl;
  platform::end_process(1);
}

}  // namespace

void run() {
  platform::Builder builder(platform::gtk::make_backend());
  builder.add_shell_open_plugin()
      .add_log_plugin({.level = platform::LogLevel::info, .max_file_size = 10'485'760})
      .add_notification_plugin()
      .add_single_instance_plugin(application::on_second_instance)
      .invoke_handler([](platform::Invoke& call) {
        return application::invoke_handler(call, application::application_commands());
      })
      .setup([](platform::App& app) {
        return application::setup(app, application::application_setup_services());
      });

  const context::AssetTable& table = context::embedded_asset_table();
  auto context =
      platform::create_context_on_thread([&table] { return context::context_creation_thread(table); });
  if (!context) fatal(context.error());

  auto app = builder.build(std::move(*context));
  if (!app) fatal("error while building the application: " + app.error());

  platform::run_to_end(std::move(*app), application::on_run_event);
}

}  // namespace brevant
