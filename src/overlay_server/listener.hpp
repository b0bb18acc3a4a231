#pragma once
// The listening socket, its accept thread and the connection threads it starts.

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "overlay_http/access.hpp"
#include "overlay_http/socket.hpp"
#include "overlay_server/peer_shares.hpp"
#include "overlay_server/shared_state.hpp"

namespace brevant::overlay_server {

inline constexpr std::size_t kMaxLiveConnections = 128;
// Connections one remote address on the network without the token may keep that are not subscribers (reading a
// head, being answered, draining after a reply); beyond them it gets only short looks.
inline constexpr std::size_t kPeerShare = 16;
// Places kept for peers on this computer and those that presented the token: once the live connections pass
// the others, a peer on the network without the token gets only short looks, and at the limit every place of
// such peers gives way to those kept for.
inline constexpr std::size_t kKeptPlaces = 64;

// The access rules of one listener, fixed when it starts and handed to each of its connections, so
// that a later switch of mode never changes how they are judged; and the listener's number, so that
// its connections are refused once another listener has replaced it.
struct ListenerAccess {
  overlay_http::AccessRules rules;
  std::uint64_t listener_id = 0;
};

// True while the listener that accepted the connection is the server's current one.
inline bool is_current(const ObsShared& state, const ListenerAccess& access) {
  return state.current_listener == access.listener_id;
}

struct BoundListener {
  overlay_http::Socket socket;
  sockaddr_storage address{};
  std::uint16_t port = 0;
};

// A running listener. Dropping the handle stops it.
class ListenerHandle {
 public:
  ListenerHandle(const sockaddr_storage& address, std::shared_ptr<std::atomic<bool>> stop,
                 std::shared_ptr<PeerShares> shares, Clock::duration wake_timeout)
      : address_(address), stop_(std::move(stop)), shares_(std::move(shares)), wake_timeout_(wake_timeout) {}
  ListenerHandle(ListenerHandle&&) noexcept = default;
  ListenerHandle& operator=(ListenerHandle&&) = delete;
  ~ListenerHandle() { stop(); }

  void set_thread(std::thread thread) { thread_ = std::move(thread); }
  // Sets the stop flag, wakes the accept with a connection of its own and waits for the thread;
  // one that cannot be woken in time is left to run detached. Then ends the connections still
  // reading their heads. Does nothing the second time.
  void stop();

 private:
  sockaddr_storage address_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<PeerShares> shares_;
  Clock::duration wake_timeout_;
  std::thread thread_;
};

// Why no listener started: the text, and whether every candidate port was held by another socket.
struct ListenFailure {
  std::string text;
  bool ports_in_use = false;
};

// Binds host:port or host:port+1 (only 65535 when the port is 65535), retrying each for the window
// while the address is in use.
std::expected<BoundListener, ListenFailure> bind_listener(const std::string& host, std::uint16_t preferred,
                                                          Clock::duration retry_window,
                                                          Clock::duration retry_interval);

std::expected<ListenerHandle, std::string> start_listener_thread(BoundListener bound, SharedHandle shared,
                                                                 ListenerAccess access);

}  // namespace brevant::overlay_server
