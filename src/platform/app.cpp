/*
 * Runs the application on top of a Backend: it keeps the windows by label, routes page calls to
 * their handlers and steers the way to exit. run enters the back end's loop, whose first event
 * creates the configured windows, runs setup and raises ready. Exit requests, whether from
 * request_exit or from the last window closing, are posted to the main thread and meet in
 * handle_exit_request, which stores the code that run returns.
 */
#include "platform/app.hpp"

#include "platform/builtin_commands.hpp"
#include "platform/window_commands.hpp"
#include "platform/concat.hpp"
#include "platform/open_scope.hpp"
#include "platform/xdg.hpp"

namespace brevant::platform {

App::App(std::unique_ptr<Backend> backend, ShellContext context, InvokeHandler invoke, SetupHandler setup)
    : backend_(std::move(backend)),
      context_(std::move(context)),
      invoke_(std::move(invoke)),
      setup_(std::move(setup)) {}

// Managed state goes first, while the windows and the back end still exist for whatever its
// destructors use.
App::~App() {
  state_.clear();
  windows_.clear();
}

std::shared_ptr<Window> App::get_window(std::string_view label) const {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

// The label is the key for every later lookup, so a duplicate is refused before the back end is
// asked. A window that failed to open is not registered, which leaves its label free for another
// try.
std::expected<std::shared_ptr<Window>, std::string> App::create_window(const WindowConfig& config) {
  if (windows_.contains(config.label)) {
    return std::unexpected(concat("a window with the label ", config.label, " already exists"));
  }
  auto window = backend_->create_window(config);
  if (window) windows_.emplace(config.label, *window);
  return window;
}

Status App::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  auto window = get_window(label);
  if (!window) return std::unexpected(concat("no window with the label ", label));
  return window->deliver_event(event, payload);
}

Status App::emit(std::string_view event, const nlohmann::json& payload) {
  Status outcome;
  for (const auto& [label, window] : windows_) {
    // A failure does not stop the loop: if the first and third windows fail, the others still get
    // the event and the first error is returned.
    if (auto delivered = window->deliver_event(event, payload); !delivered && outcome) outcome = delivered;
  }
  return outcome;
}

void App::request_exit(int code) {
  post([this, code] { handle_exit_request(code); });
}

void App::post(std::function<void()> work) { backend_->post(std::move(work)); }

Status App::set_tray(TrayDefinition tray) { return backend_->set_tray(std::move(tray)); }

Status App::notify(std::string_view title, std::string_view body) { return backend_->notify(title, body); }

// Without a registered OpenScope every address is refused, so the back end sees an address only
// after the scope has allowed it.
Status App::open_url(std::string_view url) {
  auto scope = state<OpenScope>();
  if (!scope) return std::unexpected(std::string("open: the shell-open plugin is not installed"));
  if (!scope->allows(url)) return std::unexpected(concat("open: ", url, " is outside the allowed scope"));
  return backend_->open_uri(url);
}

std::expected<std::filesystem::path, std::string> App::log_dir() const {
  auto dir = state_home();
  if (!dir) return dir;
  return *dir / context_.identifier / "logs";
}

std::expected<int, std::string> App::run(RunEventHandler on_run_event) {
  on_run_event_ = std::move(on_run_event);
  std::optional<std::string> failure;
  // The lambda holds a reference to the local failure, which works because the back end's run
  // blocks until the loop is left.
  backend_->run([this, &failure] { start_event_loop(failure); });
  if (failure) return std::unexpected(*failure);
  return exit_code_.value_or(0);
}

// The first handler that gives a reply wins, in the order built-in, window, application, so an
// application command cannot replace a built-in one of the same name. The permission check comes
// before all three, and a refused command reaches none of them.
CommandReply App::handle_page_call(const std::string& window_label, const std::string& command,
                                   const nlohmann::json& args) {
  auto window = get_window(window_label);
  if (!window) return std::unexpected(concat("no window with the label ", window_label));
  // Without an authority nothing is granted.
  Status allowed = context_.authority
                       ? context_.authority(window_label, command, args)
                       : Status(std::unexpected(concat("Command ", command, " not allowed by ACL")));
  if (!allowed) return std::unexpected(allowed.error());
  if (auto reply = run_builtin_command(*this, command, args)) return *reply;
  if (auto reply = run_window_command(*window, command)) return *reply;
  if (invoke_) {
    Invoke call{*this, window, command, args};
    if (auto reply = invoke_(call)) return *reply;
  }
  return std::unexpected(concat("Command ", command, " not found"));
}

// The callbacks capture this, so the App must stay at its address for as long as the back end can
// call them.
Status App::start_backend() {
  BackendSettings settings;
  settings.product_name = context_.product_name;
  settings.identifier = context_.identifier;
  settings.assets = context_.assets;
  settings.on_page_call = [this](const std::string& label, const std::string& command,
                                 const nlohmann::json& args) {
    return handle_page_call(label, command, args);
  };
  settings.on_window_destroyed = [this](const std::string& label) { forget_window(label); };
  settings.default_window_icon = context_.default_window_icon;
  return backend_->initialise(std::move(settings));
}

// The first event of the loop: the configured windows, then setup, then the ready event.
void App::start_event_loop(std::optional<std::string>& failure) {
  for (const auto& config : context_.windows) {
    if (auto created = create_window(config); !created) {
      // Leaves through the error that run returns: setup, the ready event and the exit events are
      // all skipped.
      failure = created.error();
      backend_->quit();
      return;
    }
  }
  if (setup_) {
    if (auto done = setup_(*this); !done) {
      failure = done.error();
      backend_->quit();
      return;
    }
  }
  RunEvent ready{RunEventKind::ready, std::nullopt, {}};
  raise(ready);
}

void App::raise(RunEvent& event) {
  if (on_run_event_) on_run_event_(*this, event);
}

void App::handle_exit_request(std::optional<int> code) {
  if (exit_code_) return;  // the loop is ending already
  // Shared ownership keeps the flag valid even if a handler stores prevent_exit beyond this call.
  // It counts only while the event is being raised, as the flag is read right after.
  auto prevented = std::make_shared<bool>(false);
  RunEvent request{RunEventKind::exit_requested, code, [prevented] { *prevented = true; }};
  raise(request);
  // exit_code_ is still unset here, so a prevented request leaves the loop running and a later
  // request is put to the handler again.
  if (*prevented) return;
  // Set before the exit event, so a request arriving during or after it is ignored and the first
  // code stands. With no code, as after the last window closed, it becomes 0.
  exit_code_ = code.value_or(0);
  RunEvent exit{RunEventKind::exit, exit_code_, {}};
  raise(exit);
  backend_->quit();
}

// With its last window gone the shell asks to exit on its own (no exit code).
void App::forget_window(const std::string& label) {
  // An unknown label changes nothing, so a repeated report for the same window cannot ask for the
  // exit twice.
  if (windows_.erase(label) == 0 || !windows_.empty()) return;
  // Posted instead of called directly, so the run-event handler does not run inside the back end's
  // window-destroyed callback.
  post([this] { handle_exit_request(std::nullopt); });
}

}  // namespace brevant::platform
