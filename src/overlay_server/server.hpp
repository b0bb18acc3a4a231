#pragma once
// The overlay server: its runtime with the listener and bind mode, and the operations behind the
// five overlay commands. Tests make as many as they like; the commands use one process-wide server.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "overlay_server/lan.hpp"
#include "overlay_server/listener.hpp"
#include "overlay_server/poison_lock.hpp"
#include "overlay_server/shared_state.hpp"
#include "platform/result.hpp"

namespace brevant::overlay_server {

inline constexpr std::string_view kLockPoisoned = "obs runtime lock poisoned";
inline constexpr std::string_view kNotStarted = "OBS server is not started yet";

class ObsServer {
 public:
  explicit ObsServer(ServerTimings timings = {}, LanAddressLearner learner = learn_lan_address);
  ObsServer(const ObsServer&) = delete;
  ObsServer& operator=(const ObsServer&) = delete;
  // Stops the listener; connections already accepted run on to their end.
  ~ObsServer();

  // First call: makes the server state and listens in loopback mode on the port or the next one.
  // Later calls keep the port for the next restart and serve from the new provider at once.
  std::expected<std::uint16_t, std::string> start(AssetProvider provider, std::uint16_t port);

  CommandReply server_info();
  CommandReply set_lan_mode(bool enabled);
  CommandReply register_topic(const TopicRegistration& registration);
  CommandReply unregister_topic(const std::string& tab_id, const std::optional<std::string>& overlay_id);
  CommandReply publish_frame(const nlohmann::json& frame);

  // The shared state once started, for the server's own threads and for tests.
  SharedHandle shared();

 private:
  struct Runtime {
    std::optional<ListenerHandle> listener;
    SharedHandle shared;
    std::uint16_t port = 0;
    // Why nothing listens after a restart failed; empty while listening.
    std::optional<std::string> listen_failure;
  };

  std::expected<std::uint16_t, std::string> start_listener(Runtime& runtime, bool lan);

  ServerTimings timings_;
  LanAddressLearner learn_lan_address_;
  PoisonLock<std::optional<Runtime>> runtime_;
};

// {bindHost, displayHost, port, lanEnabled, lanToken} under the shared-state lock.
CommandReply snapshot_server_info(SharedState& shared);

// The recorded port; 4984 when the shared-state lock is poisoned.
std::uint16_t current_port(SharedState& shared);

}  // namespace brevant::overlay_server
