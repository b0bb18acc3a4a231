/*
 * Carries out the overlay commands on one optional runtime, which holds the listener and the state
 * shared with connection threads. A command takes the runtime lock first and the shared-state lock
 * inside it, and answers an error string when either is poisoned or nothing has started. The first
 * successful start fills the runtime; later starts only swap the provider and note the port. A
 * switch of mode tears the listener down and binds another, while the shared state, with its
 * topics, lives on.
 */
#include "overlay_server/server.hpp"

#include <openssl/crypto.h>

#include <utility>

#include "overlay_server/feed.hpp"
#include "platform/log.hpp"

namespace brevant::overlay_server {
namespace {

constexpr std::uint16_t kPortWhenPoisoned = 4984;
constexpr const char* kLoopbackHost = "127.0.0.1";
constexpr const char* kAllInterfaces = "0.0.0.0";

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

// Runs a command body; an exception that escapes it (after poisoning any lock it held) becomes the
// command's error instead of reaching the event loop.
template <class Body>
auto guarded(std::string_view name, Body body) -> decltype(body()) {
  // Locks taken inside the body are released while the exception unwinds, before this handler
  // builds the error text.
  try {
    return body();
  } catch (const std::exception& error) {
    return std::unexpected(std::string(name) + " failed: " + error.what());
  }
}

// Read time-outs and the ping limit are copied into the lockable state, where a new WebSocket
// session picks them up under the lock. Host, port and token keep their defaults until
// start_listener succeeds.
ObsShared initial_state(const ServerTimings& timings, AssetProvider provider) {
  ObsShared state;
  state.ws_read_timeout = timings.ws_read_timeout;
  state.ws_write_timeout = timings.ws_write_timeout;
  state.max_missed_pings = timings.max_missed_pings;
  state.asset_provider = std::move(provider);
  return state;
}

// What every command answers after the first start failed: both ports held by other programs is said as such.
std::string start_failure_text(const ListenFailure& why, std::uint16_t port) {
  if (!why.ports_in_use) return "OBS server could not start: " + why.text;
  // The bound avoids wrapping to 0 at 65535. For port 4984 the text names 4984 and 4985.
  const std::uint16_t fallback = port < 65535 ? static_cast<std::uint16_t>(port + 1) : port;
  return "OBS server could not start: ports " + std::to_string(port) + " and " + std::to_string(fallback) +
         " are in use by another program";
}

}  // namespace

SharedState::SharedState(ServerTimings server_timings, AssetProvider provider)
    : timings(server_timings), state(initial_state(server_timings, std::move(provider))) {}

std::string display_host(const ObsShared& state) {
  // LAN mode can be on with no learned address; loopback is then shown.
  if (state.lan_enabled && state.display_host) return *state.display_host;
  return kLoopbackHost;
}

// Takes the shared-state lock itself, so set_lan_mode calls it only after its own guard on that
// state has ended.
CommandReply snapshot_server_info(SharedState& shared) {
  auto state = shared.state.lock();
  if (!state) return failure(kLockPoisoned);
  return nlohmann::json{
      {"bindHost", (*state)->bind_host},
      {"displayHost", display_host(**state)},
      {"port", (*state)->port},
      {"lanEnabled", (*state)->lan_enabled},
      {"lanToken", (*state)->lan_token ? nlohmann::json(*(*state)->lan_token) : nlohmann::json(nullptr)},
  };
}

std::uint16_t current_port(SharedState& shared) {
  auto state = shared.state.lock();
  return state ? (*state)->port : kPortWhenPoisoned;
}

ObsServer::ObsServer(ServerTimings timings, LanAddressLearner learner)
    : timings_(timings), learn_lan_address_(std::move(learner)) {
  // Connection threads are detached and may still hash a handshake while the process exits: OpenSSL must
  // not free its locks in an exit handler under them.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

// Ignores poison so that the listener is stopped even after a command failed while holding the
// lock. Connection threads keep the shared state alive through their own handles.
ObsServer::~ObsServer() { runtime_.lock_ignoring_poison()->reset(); }

// Null until a start has succeeded.
SharedHandle ObsServer::shared() {
  auto runtime = runtime_.lock_ignoring_poison();
  return *runtime ? (*runtime)->shared : nullptr;
}

std::expected<std::uint16_t, std::string> ObsServer::start(AssetProvider provider, std::uint16_t port,
                                                           std::optional<BindModeRecord> record) {
  return guarded("start_obs_server", [&]() -> std::expected<std::uint16_t, std::string> {
    auto runtime = runtime_.lock();
    if (!runtime) return failure(kLockPoisoned);
    // Also taken again after a failed start, since the runtime is still empty then.
    if (!**runtime) {
      // Built aside and moved in only once it listens, so a failure leaves the server not started.
      Runtime fresh{std::nullopt, std::make_shared<SharedState>(timings_, std::move(provider)), port, std::nullopt};
      record_ = std::move(record);
      auto bound = start_listener(fresh, record_ && record_->lan());
      if (!bound) {
        start_failure_ = start_failure_text(bound.error(), port);
        return std::unexpected(bound.error().text);
      }
      start_failure_.reset();
      // Copied before the move below empties the local runtime.
      SharedHandle shared = fresh.shared;
      (**runtime).emplace(std::move(fresh));
      // The port really bound, which may be one above the requested one.
      return current_port(*shared);
    }
    Runtime& started = ***runtime;
    // The running listener is left alone; the next start_listener binds this port.
    started.port = port;
    {
      auto state = started.shared->state.lock();
      if (!state) return failure(kLockPoisoned);
      (*state)->asset_provider = std::move(provider);
    }
    // After a failed restart the new provider is in place, but the caller still learns that
    // nothing listens.
    if (started.listen_failure) return std::unexpected(*started.listen_failure);
    return current_port(*started.shared);
  });
}

std::expected<std::uint16_t, ListenFailure> ObsServer::start_listener(Runtime& runtime, bool lan) {
  std::uint64_t listener_id = 0;
  {
    // From here on no connection of the old listener is served or subscribed.
    auto state = runtime.shared->state.lock();
    if (!state) return std::unexpected(ListenFailure{std::string(kLockPoisoned)});
    drop_all_subscribers(**state);
    // Raised under the same lock as the drop. A connection checks its number under this lock
    // before subscribing, so none of the old listener can slip in between. The number stays raised
    // even if binding fails.
    listener_id = ++(*state)->current_listener;
  }
  Clock::duration retry_window = Clock::duration::zero();
  if (runtime.listener) {
    // The old listener must go before the bind, as it may hold the very port wanted. Only then is
    // address-in-use retried, for 2 s per port at 25 ms steps by default; a first start does not
    // retry.
    runtime.listener.reset();
    retry_window = timings_.bind_retry_window;
  }
  auto fail = [&](ListenFailure why) {
    runtime.listen_failure = why.text;
    return std::unexpected(std::move(why));
  };

  const std::string host = lan ? kAllInterfaces : kLoopbackHost;
  auto bound = bind_listener(host, runtime.port, retry_window, timings_.bind_retry_interval);
  if (!bound) return fail(bound.error());
  const std::uint16_t port = bound->port;
  // The rules carry the bound port, not the requested one, and a token only in LAN mode. Each LAN
  // restart asks for a new token.
  ListenerAccess access{{lan, port, lan ? std::optional(new_lan_token()) : std::nullopt}, listener_id};
  std::optional<std::string> lan_address = lan ? learn_lan_address_() : std::nullopt;
  auto handle = start_listener_thread(std::move(*bound), runtime.shared, access);
  if (!handle) return fail({handle.error()});

  // Written together under one lock and only after the thread runs, so a snapshot never mixes two
  // listeners. After an earlier failure the state still describes the previous listener.
  auto state = runtime.shared->state.lock();
  if (!state) return fail({std::string(kLockPoisoned)});  // dropping the handle stops the new listener
  (*state)->port = port;
  (*state)->bind_host = host;
  (*state)->lan_enabled = lan;
  (*state)->lan_token = access.rules.token;
  (*state)->display_host = std::move(lan_address);
  runtime.listener.emplace(std::move(*handle));
  runtime.listen_failure.reset();
  return port;
}

std::unexpected<std::string> ObsServer::not_started() const {
  return failure(start_failure_ ? std::string_view(*start_failure_) : kNotStarted);
}

CommandReply ObsServer::server_info() {
  return guarded("obs_get_server_info", [&]() -> CommandReply {
    auto runtime = runtime_.lock();
    if (!runtime) return failure(kLockPoisoned);
    if (!**runtime) return not_started();
    // Checked first because the shared state would still show the last listener that worked.
    if ((**runtime)->listen_failure) {
      return std::unexpected("OBS server is not listening: " + *(**runtime)->listen_failure);
    }
    return snapshot_server_info(*(**runtime)->shared);
  });
}

CommandReply ObsServer::set_lan_mode(bool enabled) {
  return guarded("obs_set_lan_mode", [&]() -> CommandReply {
    auto runtime = runtime_.lock();
    if (!runtime) return failure(kLockPoisoned);
    if (!**runtime) return not_started();
    Runtime& started = ***runtime;
    // Copied out in a short scope, because start_listener locks the same state.
    bool recorded_lan = false, has_display_host = false;
    {
      auto state = started.shared->state.lock();
      if (!state) return failure(kLockPoisoned);
      recorded_lan = (*state)->lan_enabled;
      has_display_host = (*state)->display_host.has_value();
    }
    // Nothing listening after a failed restart: every request binds again.
    bool restart = !started.listener || recorded_lan != enabled || (enabled && !has_display_host);
    // With LAN on and an address known, asking for LAN again keeps the listener, its token and its
    // subscribers. With LAN on but no address, it restarts to try learning one.
    if (restart) {
      // A failed switch returns before the record is touched, so the stored mode stays as it was.
      if (auto bound = start_listener(started, enabled); !bound) return std::unexpected(bound.error().text);
    }
    // Kept even without a restart. A failed write is only logged, since the mode is already in
    // effect.
    if (record_) {
      if (auto kept = record_->keep(enabled); !kept) platform::log_warn(kServerLogTarget, kept.error());
    }
    return snapshot_server_info(*started.shared);
  });
}

CommandReply ObsServer::register_topic(const TopicRegistration& registration) {
  return guarded("obs_register_topic", [&]() -> CommandReply {
    auto runtime = runtime_.lock();
    if (!runtime) return failure(kLockPoisoned);
    if (!**runtime) return not_started();
    auto state = (**runtime)->shared->state.lock();
    if (!state) return failure(kLockPoisoned);
    if (auto registered = overlay_server::register_topic(**state, registration); !registered) {
      return std::unexpected(registered.error());
    }
    return nullptr;
  });
}

CommandReply ObsServer::unregister_topic(const std::string& tab_id, const std::optional<std::string>& overlay_id) {
  return guarded("obs_unregister_topic", [&]() -> CommandReply {
    auto runtime = runtime_.lock();
    if (!runtime) return failure(kLockPoisoned);
    if (!**runtime) return not_started();
    // Trimmed as the WebSocket handler trims its tab, so both name the same topic.
    std::string tab = trim_text(tab_id);
    if (tab.empty()) return failure("tabId is required");
    auto state = (**runtime)->shared->state.lock();
    if (!state) return failure(kLockPoisoned);
    overlay_server::unregister_topic(**state, tab, overlay_id);
    return nullptr;
  });
}

CommandReply ObsServer::publish_frame(const nlohmann::json& value) {
  return guarded("obs_publish_frame", [&]() -> CommandReply {
    // Parsed before any lock is taken, so a malformed frame holds nobody up and is reported even
    // when the server is not started.
    auto frame = read_frame(value);
    if (!frame) return std::unexpected(frame.error());
    auto runtime = runtime_.lock();
    if (!runtime) return failure(kLockPoisoned);
    if (!**runtime) return not_started();
    auto state = (**runtime)->shared->state.lock();
    if (!state) return failure(kLockPoisoned);
    // Publishing and subscribing share this lock, so a joining client cannot have its replay taken
    // halfway through a publish.
    if (auto published = overlay_server::publish_frame(**state, std::move(*frame)); !published) {
      return std::unexpected(published.error());
    }
    return nullptr;
  });
}

}  // namespace brevant::overlay_server
