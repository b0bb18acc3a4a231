#pragma once
// The overlay server: its runtime with the listener and bind mode, and the operations behind the
// five overlay commands. Tests make as many as they like; the commands use one process-wide server.
//
// One connection, e.g. a browser source in OBS opening "/ws?tab=<tab id>&overlay=<overlay id>", from its
// accept to the captions it is sent:
//   1. the listener's accept thread (listener.cpp, accept_loop) admits it (PeerShares::admit,
//   peer_shares.hpp):
//      it gets a place (a PeerShares::Ticket) and a connection thread while fewer than kMaxLiveConnections
//      live; at the limit a place of a peer on the network without the token gives way to it (that connection
//      is ended) when it comes from this computer or the operator's own, or from a tokenless address holding
//      at least two places fewer than the one giving way; otherwise it is answered "503 Busy", with a refresh
//      so that a browser source's page asks again by itself, and closed. A tokenless one gets only a short
//      look beyond its address's share (kPeerShare), once the live connections pass the places not kept for
//      this computer and the operator's own (kKeptPlaces), or in the last share of those;
//   2. connection_thread (listener.cpp) reads the request head under its deadline (a look's is short;
//      overlay_http::read_request, overlay_http/request.hpp) and tells its place that the head is read;
//   3. handle_request (router.cpp) leaves a request of a replaced listener unanswered; decide_route picks the
//      route from the path and checks the Host and Origin headers and, for the setup page, "/ws" and the tab
//      pages, the LAN token (overlay_http/access.hpp); a request with the token makes its address the
//      operator's own (Ticket::presented_token), held to no share from then on; a refused request is answered
//      403; a tokenless connection's reply is closed at once rather than drained when it was a look or fills
//      its address's share;
//   4. the setup page (overlay_http/setup_page.hpp), an asset, or a tab page (the embedded page, or a
//   placeholder
//      from overlay_http/pages.hpp) is answered and the connection ends; "/ws" goes on to handle_websocket
//      (websocket.cpp);
//   5. the upgrade is checked and answered 101; under the shared state's lock (shared_state.hpp) the
//      connection subscribes to its topic (subscribe, feed.cpp) with the sending end of a bounded channel
//      (channel.hpp) and takes the replay (the tab's background, the topic's config frames and kept frames);
//      it gives its place back, and its thread reads the client's frames (pings, pongs, the close) from then
//      on;
//   6. a frame the page publishes (the obs_publish_frame command, commands.cpp, ObsServer::publish_frame
//      below) is read and normalised (records.hpp), encoded once (encoded_frame.hpp), filed in the caches and
//      offered to every subscriber's channel without waiting (publish_frame and broadcast, feed.cpp); a
//      subscriber whose channel is full is dropped;
//   7. the connection's writer thread (websocket_writer.cpp) sends the replay and the "replayed" frame that
//      ends it (websocket.hpp), then whatever its channel holds, a batch at a time, until a write fails or
//      the channel closes (its subscriber dropped, or unsubscribed once the reader has ended); then it sends
//      a close frame unless one went already.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "overlay_server/bind_mode_record.hpp"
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

  // First call: makes the server state and listens on the port or the next one, in the mode the record holds
  // (loopback mode without one); every later switch of mode is kept in the record. When neither port can be
  // bound the server stays not started, and every command answers why.
  // Later calls keep the port for the next restart and serve from the new provider at once.
  std::expected<std::uint16_t, std::string> start(AssetProvider provider, std::uint16_t port,
                                                  std::optional<BindModeRecord> record = std::nullopt);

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

  std::expected<std::uint16_t, ListenFailure> start_listener(Runtime& runtime, bool lan);
  // The answer of a command while the server is not started; the caller holds the runtime lock.
  std::unexpected<std::string> not_started() const;

  ServerTimings timings_;
  LanAddressLearner learn_lan_address_;
  PoisonLock<std::optional<Runtime>> runtime_;
  // Why the first start failed, until a start succeeds; read and written only under the runtime lock.
  std::optional<std::string> start_failure_;
  // Where the host's mode is kept, from the first start on; read only under the runtime lock.
  std::optional<BindModeRecord> record_;
};

// {bindHost, displayHost, port, lanEnabled, lanToken} under the shared-state lock.
CommandReply snapshot_server_info(SharedState& shared);

// The recorded port; 4984 when the shared-state lock is poisoned.
std::uint16_t current_port(SharedState& shared);

}  // namespace brevant::overlay_server
