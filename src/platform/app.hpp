#pragma once
// The desktop shell: an application builder with its plugins, and the running application.
//
// One page call, e.g. invoke("set_schedule_alarms", {group, alarms}) in interface/src/kernel/commands.ts, on
// its way to the command body:
//   1. window.__BREVANT_BRIDGE__.invoke (gtk/bridge_script.hpp) posts {command, args} as JSON text to the
//      script message handler "brevant";
//   2. GtkShellWindow::on_script_message / answer_page_call (gtk/gtk_window.cpp) reads it within the bounds
//      of read_page_call (page_message.cpp: its size and nesting, refused before any value is built), refuses
//      pages that are not the application's own, and calls BackendSettings::on_deferred_page_call with the
//      window's label and the reply to answer through;
//   3. App::handle_deferred_page_call (below) runs the authority (context::check_permission over the
//      capabilities) and starts a window drag, which answers when the drag ends (window_commands.cpp); any
//      other call is answered at once by App::run_page_call:
//   4. run_builtin_command (builtin_commands.cpp) answers the "plugin:*" commands itself, and
//      run_window_plugin_command (window_commands.cpp) the window plugin's;
//   5. the InvokeHandler, application::invoke_handler (application/dispatcher.cpp), finds the command's row
//   in the
//      application's table, decodes the arguments the row names and runs its handler, here
//      schedule_alarm::set_schedule_alarms.
// The reply travels back the same way as {"value": ...} or {"error": "<text>"} (a long text cut in its middle,
// page_answer_text), which the bridge turns into the promise's value or its rejection with the plain text.
// BackendSettings::on_page_call,
// App::handle_page_call, is the same road without drags, answered at once; only the headless back end's tests
// call it.

#include <any>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/backend.hpp"
#include "platform/log.hpp"
#include "platform/result.hpp"
#include "platform/shell_context.hpp"
#include "platform/window.hpp"

namespace brevant::platform {

class App;

// One application command as the dispatcher receives it, after the permission check.
struct Invoke {
  App& app;
  std::shared_ptr<Window> window;  // the calling window
  std::string command;
  // The named arguments, the page's own (not a copy); a binary value stands for a bytes payload.
  const nlohmann::json& args;
};

// Answers the command, or nothing when the command is not one of the dispatcher's ("Command {} not found").
using InvokeHandler = std::function<std::optional<CommandReply>(Invoke& call)>;
using SetupHandler = std::function<Status(App& app)>;
using SecondInstanceHandler =
    std::function<void(App& app, const std::vector<std::string>& args, const std::string& cwd)>;

enum class RunEventKind { ready, exit_requested, exit };

struct RunEvent {
  RunEventKind kind;
  std::optional<int> exit_code;        // exit_requested: absent when the shell asks on its own
  std::function<void()> prevent_exit;  // exit_requested only
};

using RunEventHandler = std::function<void(App& app, RunEvent& event)>;

struct LogPluginSettings {
  LogLevel level = LogLevel::info;
  std::uint64_t max_file_size = 10'485'760;
};

class App {
 public:
  App(std::unique_ptr<Backend> backend, ShellContext context, InvokeHandler invoke, SetupHandler setup);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  const ShellContext& context() const { return context_; }
  Backend& backend() { return *backend_; }

  std::shared_ptr<Window> get_window(std::string_view label) const;
  std::vector<std::string> window_labels() const;
  std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowConfig& config);

  // Sends an event to the page of the window with this label.
  Status emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload);
  // Sends an event to the pages of all windows.
  Status emit(std::string_view event, const nlohmann::json& payload);

  // Queues an exit request; it passes the run-event handler, which may prevent it. Safe from any thread.
  void request_exit(int code);
  // Queues work for the main thread; safe from any thread.
  void post(std::function<void()> work);

  Status set_tray(TrayDefinition tray);
  Status notify(std::string_view title, std::string_view body);
  // Opens an address in the user's browser when the whole address matches the configured open pattern.
  Status open_url(std::string_view url);

  // The application's log directory: $XDG_STATE_HOME/<identifier>/logs.
  std::expected<std::filesystem::path, std::string> log_dir() const;

  // Managed state: one value per type; a second value of a registered type is dropped.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    state_.try_emplace(std::type_index(typeid(T)), std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    auto found = state_.find(std::type_index(typeid(T)));
    if (found == state_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(found->second);
  }

  // Enters the event loop: creates the configured windows, runs setup, then handles events until an exit
  // request goes through. Answers the exit code, or the error of a window or of setup that failed.
  std::expected<int, std::string> run(RunEventHandler on_run_event);

  // The bridge's entry for a page's call: the permission check, the built-in commands, then the dispatcher.
  CommandReply handle_page_call(const std::string& window_label, const std::string& command,
                                const nlohmann::json& args);
  // The same, for calls that may answer later (drags answer when they end).
  void handle_deferred_page_call(const std::string& window_label, const std::string& command,
                                 const nlohmann::json& args, PageReply reply);

 private:
  friend class Builder;
  Status start_backend();
  void start_event_loop(std::optional<std::string>& failure);
  void raise(RunEvent& event);
  void handle_exit_request(std::optional<int> code);
  void forget_window(const std::string& label);
  Status admit(const std::string& window_label, const std::string& command, const nlohmann::json& args) const;
  CommandReply run_page_call(const std::string& window_label, const std::string& command,
                             const nlohmann::json& args);

  std::unique_ptr<Backend> backend_;
  ShellContext context_;
  InvokeHandler invoke_;
  SetupHandler setup_;
  RunEventHandler on_run_event_;
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows_;
  std::optional<int> exit_code_;
  // Last, so that plugin state (the single-instance listener) ends before the rest of the application.
  std::unordered_map<std::type_index, std::any> state_;
};

class Builder {
 public:
  explicit Builder(std::unique_ptr<Backend> backend);

  Builder& add_shell_open_plugin();
  Builder& add_log_plugin(LogPluginSettings settings);
  Builder& add_notification_plugin();
  Builder& add_single_instance_plugin(SecondInstanceHandler on_second_instance);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHandler handler);

  // Initialises the plugins in the order added, then the back end. A second instance hands its launch to the
  // running one and ends the process with 0.
  std::expected<std::unique_ptr<App>, std::string> build(ShellContext context);

 private:
  using Plugin = std::function<Status(App&)>;
  std::unique_ptr<Backend> backend_;
  InvokeHandler invoke_;
  SetupHandler setup_;
  std::vector<std::pair<std::string, Plugin>> plugins_;
};

}  // namespace brevant::platform
