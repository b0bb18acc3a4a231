/*
 * Binds an IPv4 TCP port, accepts connections on one thread and serves each admitted one on a
 * detached thread of its own. bind_listener yields the socket, and start_listener_thread moves it
 * into the accept thread and returns the handle that stops it. A connection needs a ticket from
 * the shared PeerShares; without one it gets the busy reply and is closed. The live counter goes
 * up before admission and comes down on each path that ends a connection. Flag, counter, access
 * rules and shares are held by shared pointers, because detached threads may outlive the handle.
 */
#include "overlay_server/listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "overlay_http/pages.hpp"
#include "overlay_http/request.hpp"
#include "overlay_server/router.hpp"
#include "platform/log.hpp"

namespace brevant::overlay_server {
namespace {

// Connections waiting for the accept thread. A flood of connections from the network is refused one by one on
// that thread; a queue this deep (the system may hold it lower) keeps the connections of this computer that come
// meanwhile from being dropped and tried again only a second later.
constexpr int kBacklog = 4096;
// Nothing of the request is read, so every refused connection gets the same reply. Its refresh is for a browser
// source whose page request it answers: the page asks again by itself until a place is free.
constexpr std::string_view kBusyReply =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 4\r\n"
    "Refresh: 3\r\n"
    "Connection: close\r\n"
    "\r\n"
    "Busy";
static_assert(overlay_http::kPageRefreshSeconds == 3, "the busy reply refreshes as the pages do");

using LiveCounter = std::shared_ptr<std::atomic<std::size_t>>;
using StopFlag = std::shared_ptr<std::atomic<bool>>;
using AccessHandle = std::shared_ptr<const ListenerAccess>;
using SharesHandle = std::shared_ptr<PeerShares>;

struct BindFailure {
  bool address_in_use = false;
  std::string text;
};

// The host must be a dotted IPv4 address; names are not resolved.
std::expected<BoundListener, BindFailure> try_bind(const std::string& host, std::uint16_t port) {
  std::string text = host + ":" + std::to_string(port);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    return std::unexpected(BindFailure{false, "invalid bind address: invalid socket address syntax: " + text});
  }
  // Runs while the return value is being built, so errno is read before the destructor of bound
  // closes the socket and may change it.
  auto failure = [] {
    return std::unexpected(BindFailure{errno == EADDRINUSE, overlay_http::last_error_text()});
  };
  BoundListener bound;
  bound.socket = overlay_http::Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!bound.socket.is_open()) return failure();
  int on = 1;
  // Lets a restarted server take the port while old connections on it are still in TIME_WAIT.
  if (setsockopt(bound.socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return failure();
  if (::bind(bound.socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return failure();
  if (::listen(bound.socket.fd(), kBacklog) != 0) return failure();
  socklen_t length = sizeof bound.address;
  // Reads back the port really bound, which differs from the one asked for when that was 0.
  if (getsockname(bound.socket.fd(), reinterpret_cast<sockaddr*>(&bound.address), &length) != 0) return failure();
  bound.port = ntohs(reinterpret_cast<sockaddr_in&>(bound.address).sin_port);
  return bound;
}

void send_busy(overlay_http::Socket connection, Clock::duration write_timeout) {
  // This runs on the accept thread, so the timeout limits how long a peer that does not read can
  // hold up the next accept.
  if (connection.set_write_timeout(write_timeout)) (void)connection.send_all(kBusyReply);
  connection.shutdown_both();
}

void connection_thread(LiveCounter live, overlay_http::Socket connection, SharedHandle shared,
                       AccessHandle access, PeerShares::Ticket place) {
  // The place goes back before the thread stops counting, so the two never let in more than the limit.
  struct Release {
    LiveCounter& live;
    PeerShares::Ticket& place;
    ~Release() {
      place.release();
      live->fetch_sub(1);
    }
  } release{live, place};
  try {
    // A copy, so that the shorter deadline applies to this connection alone. Probation can only
    // shorten it: 10 s and 2 s give 2 s.
    overlay_http::HttpTimings timings = shared->timings.http;
    if (place.on_probation()) {
      timings.head_deadline = std::min(timings.head_deadline, shared->timings.probation_head_deadline);
    }
    auto request = overlay_http::read_request(std::move(connection), timings);
    // Told before the request is looked at, so the ticket learns that the head phase is over even
    // when no request came of it.
    place.head_read();
    if (request) handle_request(shared, *access, std::move(*request), place);
  } catch (const std::exception& error) {
    platform::log_warn(kServerLogTarget, std::string("obs connection failed: ") + error.what());
  } catch (...) {
    platform::log_warn(kServerLogTarget, "obs connection failed");
  }
}

// Failed accepts (out of descriptors, say) are retried after a pause that doubles while they go on;
// one warn line per run of failures.
class AcceptBackoff {
 public:
  explicit AcceptBackoff(const ServerTimings& timings) : first_(timings.accept_error_pause), max_(timings.accept_error_pause_max) {}

  // With a first pause of 100 ms and a maximum of 500 ms, the pauses run 100, 200, 400, 500, 500.
  // The sleep holds the accept thread, so a stop may have to wait it out.
  void failed(int error) {
    if (pause_ == Clock::duration::zero()) {
      platform::log_warn(kServerLogTarget,
                         "obs listener accept failed: " + std::system_category().message(error));
      pause_ = first_;
    } else {
      pause_ = std::min(pause_ * 2, max_);
    }
    std::this_thread::sleep_for(pause_);
  }

  void succeeded() { pause_ = Clock::duration::zero(); }

 private:
  Clock::duration first_;
  Clock::duration max_;
  Clock::duration pause_ = Clock::duration::zero();
};

void accept_loop(const overlay_http::Socket& listening, const SharedHandle& shared, const StopFlag& stop,
                 const LiveCounter& live, const AccessHandle& access, const SharesHandle& shares) {
  AcceptBackoff backoff(shared->timings);
  for (;;) {
    sockaddr_storage peer{};
    socklen_t peer_length = sizeof peer;
    int fd = ::accept4(listening.fd(), reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC);
    // Saved at once, before later calls can overwrite errno.
    int error = errno;
    overlay_http::Socket connection(fd);
    // Checked before the descriptor is used, because the connection that wakes the loop for a stop
    // is itself accepted here; returning closes it.
    if (stop->load()) return;
    if (fd < 0) {
      // These concern a single connection or a signal, not the listener, so there is no pause.
      if (error == ECONNRESET || error == ECONNABORTED || error == EINTR) continue;
      backoff.failed(error);
      continue;
    }
    backoff.succeeded();
    // fetch_add returns the old value, so the added 1 counts this connection too: with 127 live,
    // admit is given 128.
    auto ticket = shares->admit(peer, connection, live->fetch_add(1) + 1);
    if (!ticket) {
      live->fetch_sub(1);
      send_busy(std::move(connection), shared->timings.busy_write_timeout);
      continue;
    }
    try {
      std::thread(connection_thread, live, std::move(connection), shared, access, std::move(*ticket)).detach();
    } catch (const std::system_error& failure) {
      // connection_thread never ran, so its Release cannot lower the count.
      live->fetch_sub(1);
      platform::log_warn(kServerLogTarget,
                         std::string("obs listener could not start a connection thread: ") + failure.what());
    }
  }
}

// Owns the listening socket, which closes when the loop ends. The counter is made here, so each
// listener counts only its own connections.
void listener_thread(overlay_http::Socket listening, SharedHandle shared, StopFlag stop, AccessHandle access,
                     SharesHandle shares) {
  auto live = std::make_shared<std::atomic<std::size_t>>(0);
  try {
    accept_loop(listening, shared, stop, live, access, shares);
  } catch (const std::exception& error) {
    platform::log_warn(kServerLogTarget, std::string("obs listener failed: ") + error.what());
  } catch (...) {
    platform::log_warn(kServerLogTarget, "obs listener failed");
  }
}

// A connection to the listener's own address, loopback in place of the unspecified address.
overlay_http::Socket connect_to_wake(const sockaddr_storage& listening, Clock::duration timeout) {
  sockaddr_in address = reinterpret_cast<const sockaddr_in&>(listening);
  if (address.sin_addr.s_addr == htonl(INADDR_ANY)) address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Non-blocking, so that the wait for the connection is bounded by the poll below and not by the
  // system's own connect timeout.
  overlay_http::Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.is_open()) return {};
  if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return {};
    pollfd waiting{socket.fd(), POLLOUT, 0};
    // Rounded up and at least 1: 0.4 ms becomes 1, and a negative value, which poll takes as no
    // limit, cannot get through.
    auto millis = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    if (::poll(&waiting, 1, static_cast<int>(std::max<long long>(millis, 1))) != 1) return {};
    int error = 0;
    socklen_t length = sizeof error;
    // poll only tells that the attempt has ended; SO_ERROR tells whether it succeeded.
    if (getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return {};
  }
  return socket;
}

}  // namespace

std::expected<BoundListener, ListenFailure> bind_listener(const std::string& host, std::uint16_t preferred,
                                                          Clock::duration retry_window,
                                                          Clock::duration retry_interval) {
  std::vector<std::uint16_t> candidates{preferred};
  // 65535 + 1 would wrap to 0, which asks the system for any free port.
  if (preferred < 65535) candidates.push_back(static_cast<std::uint16_t>(preferred + 1));
  std::string last_failure;
  bool all_in_use = true;
  for (std::uint16_t port : candidates) {
    // Each port has its own window, so two busy ports can take about twice that time. Any failure
    // other than a port in use moves on at once.
    const auto deadline = Clock::now() + retry_window;
    for (;;) {
      auto bound = try_bind(host, port);
      if (bound) return std::move(*bound);
      if (bound.error().address_in_use && Clock::now() < deadline) {
        std::this_thread::sleep_for(retry_interval);
        continue;
      }
      last_failure = bound.error().text;
      all_in_use = all_in_use && bound.error().address_in_use;
      break;
    }
  }
  return std::unexpected(ListenFailure{"failed to bind OBS server at " + host + ":" + std::to_string(preferred) +
                                           " or " + std::to_string(candidates.back()) + ": " +
                                           (last_failure.empty() ? "unknown error" : last_failure),
                                       all_in_use});
}

std::expected<ListenerHandle, std::string> start_listener_thread(BoundListener bound, SharedHandle shared,
                                                                 ListenerAccess access) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto shares =
      std::make_shared<PeerShares>(kMaxLiveConnections, kPeerShare, kMaxLiveConnections - kKeptPlaces);
  // Made while shared still holds the state, which is moved into the thread below. If the thread
  // cannot start, the handle's destructor finds nothing to join and returns.
  ListenerHandle handle(bound.address, stop, shares, shared->timings.wake_timeout);
  try {
    handle.set_thread(std::thread(listener_thread, std::move(bound.socket), std::move(shared), stop,
                                  std::make_shared<const ListenerAccess>(std::move(access)), shares));
  } catch (const std::system_error& failure) {
    return std::unexpected(std::string("failed to start the OBS listener thread: ") + failure.what());
  }
  return handle;
}

void ListenerHandle::stop() {
  // Also covers a moved-from handle, whose shared pointers are null and must not be reached.
  if (!thread_.joinable()) return;
  // Set before the wake, since the loop looks at the flag only after accept returns.
  stop_->store(true);
  overlay_http::Socket wake = connect_to_wake(address_, wake_timeout_);
  if (wake.is_open()) {
    // Waits for the accept loop alone; connection threads are detached and may still be running.
    thread_.join();
  } else {
    platform::log_warn(kServerLogTarget, "obs listener could not be woken for shutdown; detaching it");
    thread_.detach();
  }
  // Comes last because, after the join, no further connection can be admitted behind it.
  shares_->end_all();
}

}  // namespace brevant::overlay_server
