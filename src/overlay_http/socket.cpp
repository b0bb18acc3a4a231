/*
 * Wraps the blocking socket calls and turns their results into Status or Received values.
 * Time-outs are options stored on the descriptor, so one that is set stays in force for later
 * calls until it is replaced. The send functions loop until everything is written or a call fails,
 * whereas receive makes a single call and receive_before repeats it until its deadline. Ownership
 * moves through release, which leaves -1 behind so that one value at a time closes the descriptor.
 */
#include "overlay_http/socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

namespace brevant::overlay_http {
namespace {

// Rounds up, so that a fraction of a microsecond isn't lost, and splits the result: 2.5 s becomes
// 2 s and 500,000 microseconds. The minimum of 1 matters because an all-zero timeval switches the
// time-out off.
timeval to_timeval(Clock::duration timeout) {
  auto micros = std::chrono::ceil<std::chrono::microseconds>(timeout).count();
  if (micros < 1) micros = 1;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(micros / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
  return tv;
}

Status set_timeout(int fd, int option, Clock::duration timeout) {
  timeval tv = to_timeval(timeout);
  if (setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) return std::unexpected(last_error_text());
  return {};
}

}  // namespace

// Must be called right after the failing call, since a later call may overwrite errno.
std::string last_error_text() { return std::system_category().message(errno); }

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed first, or it would leak; the self-assignment test keeps
    // an object from closing its own.
    close();
    fd_ = other.release();
  }
  return *this;
}

int Socket::release() { return std::exchange(fd_, -1); }

void Socket::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

Status Socket::set_read_timeout(Clock::duration timeout) { return set_timeout(fd_, SO_RCVTIMEO, timeout); }

Status Socket::set_write_timeout(Clock::duration timeout) { return set_timeout(fd_, SO_SNDTIMEO, timeout); }

Status Socket::set_no_delay() {
  int on = 1;
  if (setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return std::unexpected(last_error_text());
  return {};
}

Status Socket::send_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      // An expired write time-out also ends here, as EAGAIN; part of the bytes may have been sent
      // by then.
      return std::unexpected(last_error_text());
    }
    if (sent == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return {};
}

Status Socket::send_all(std::string_view text) {
  return send_all(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Status Socket::send_gathered(std::span<iovec> pieces) {
  for (;;) {
    while (!pieces.empty() && pieces.front().iov_len == 0) pieces = pieces.subspan(1);
    if (pieces.empty()) return {};
    msghdr message{};
    message.msg_iov = pieces.data();
    message.msg_iovlen = pieces.size();
    ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error_text());
    }
    if (sent == 0) return std::unexpected(std::string("failed to write whole buffer"));
    auto left = static_cast<std::size_t>(sent);
    // Drops the pieces that were sent whole, then shortens the one cut in the middle: with pieces
    // of 10 and 20 bytes and 15 sent, the first goes and the second continues at byte 5 with 15
    // left.
    while (!pieces.empty() && left >= pieces.front().iov_len) {
      left -= pieces.front().iov_len;
      pieces = pieces.subspan(1);
    }
    if (left > 0) {
      pieces.front().iov_base = static_cast<std::uint8_t*>(pieces.front().iov_base) + left;
      pieces.front().iov_len -= left;
    }
  }
}

Received Socket::receive(std::span<std::uint8_t> buffer) {
  // The buffer must not be empty: a request for zero bytes returns 0, which would be reported as
  // closed.
  ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
  if (got > 0) return {ReceiveStatus::data, static_cast<std::size_t>(got), {}};
  if (got == 0) return {ReceiveStatus::closed, 0, {}};
  if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReceiveStatus::timed_out, 0, {}};
  if (errno == EINTR) return {ReceiveStatus::interrupted, 0, {}};
  return {ReceiveStatus::failed, 0, last_error_text()};
}

Received Socket::receive_before(std::span<std::uint8_t> buffer, Clock::time_point deadline) {
  for (;;) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return {ReceiveStatus::timed_out, 0, {}};
    // The remaining time is set anew on each round. It stays on the socket afterwards, so a later
    // plain receive inherits it.
    if (auto set = set_read_timeout(left); !set) return {ReceiveStatus::failed, 0, set.error()};
    Received received = receive(buffer);
    // An interrupted receive is handed back too, and the caller decides whether to go on.
    if (received.status != ReceiveStatus::timed_out) return received;
  }
}

void Socket::shutdown_write() { ::shutdown(fd_, SHUT_WR); }

void Socket::shutdown_both() { ::shutdown(fd_, SHUT_RDWR); }

bool Socket::peer_is_loopback() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  return getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0 && is_loopback(address);
}

bool is_loopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

}  // namespace brevant::overlay_http
