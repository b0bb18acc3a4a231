#pragma once
// The state that the commands, the listener and every connection share.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "overlay_http/timings.hpp"
#include "overlay_server/channel.hpp"
#include "overlay_server/encoded_frame.hpp"
#include "overlay_server/poison_lock.hpp"
#include "overlay_server/records.hpp"

namespace brevant::overlay_server {

using overlay_http::Clock;
using namespace std::chrono_literals;

// The target of the server's log lines.
inline constexpr std::string_view kServerLogTarget = "velorin_lib::overlay_server";

// Path ("index.html", "assets/x.js") to the asset's bytes, or nothing. Shared and called from many
// threads at once.
using AssetFunction = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view path)>;
using AssetProvider = std::shared_ptr<const AssetFunction>;

// Every time-out and retry interval of the server.
struct ServerTimings {
  overlay_http::HttpTimings http;
  Clock::duration bind_retry_window = 2s;      // address-in-use retries of a restart, per port
  Clock::duration bind_retry_interval = 25ms;
  Clock::duration wake_timeout = 1s;           // connecting to a listener to stop it
  Clock::duration accept_error_pause = 50ms;    // after a failed accept, doubled while failures go on
  Clock::duration accept_error_pause_max = 1s;
  Clock::duration busy_write_timeout = 200ms;
  Clock::duration probation_head_deadline = 1s;  // the head of a connection over its peer's share
  Clock::duration ws_read_timeout = 20s;       // silence before a WebSocket ping
  Clock::duration ws_write_timeout = 5s;
  std::uint32_t max_missed_pings = 2;
};

inline constexpr std::size_t kFrameCacheLimit = 30;
inline constexpr std::size_t kSubscriberChannelSize = 32;

using FrameSender = Sender<SharedFrame>;
using FrameReceiver = Receiver<SharedFrame>;

struct Topic {
  TopicRegistration registration;
  std::deque<SharedFrame> frames;                              // translation and clear frames, oldest first
  std::map<std::uint64_t, FrameSender> subscribers;
  std::map<std::optional<std::string>, SharedFrame> configs;  // by the frame's overlay id, absent first
  // Made by a subscription and never registered nor given a frame: it goes with its last subscriber.
  bool subscription_only = false;
};

struct ObsShared {
  std::string bind_host = "127.0.0.1";
  std::optional<std::string> lan_token;
  std::optional<std::string> display_host;
  Clock::duration ws_read_timeout;
  Clock::duration ws_write_timeout;
  std::uint32_t max_missed_pings;
  AssetProvider asset_provider;
  std::map<TopicKey, Topic> topics;
  std::map<std::string, SharedFrame> backgrounds;
  FrameEncoder encode = encode_frame;  // once per published frame
  std::uint64_t next_subscriber_id = 0;
  std::uint16_t port = 0;
  bool lan_enabled = false;
  // Counts listener starts; only connections of the listener with this number are served.
  std::uint64_t current_listener = 0;
};

// The shared-state lock with its state. Held by reference count; lives while any thread uses it.
struct SharedState {
  SharedState(ServerTimings server_timings, AssetProvider provider);

  const ServerTimings timings;  // fixed for the server's life, read without the lock
  PoisonLock<ObsShared> state;
};

using SharedHandle = std::shared_ptr<SharedState>;

// The learned LAN address when LAN mode is on and one is known, else "127.0.0.1".
std::string display_host(const ObsShared& state);

}  // namespace brevant::overlay_server
