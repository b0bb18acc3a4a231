#pragma once
// A connected TCP socket owned by one value: blocking I/O bounded by time-outs, closed when dropped.

#include <sys/socket.h>
#include <sys/uio.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/result.hpp"

namespace brevant::overlay_http {

using Clock = std::chrono::steady_clock;

enum class ReceiveStatus { data, closed, timed_out, interrupted, failed };

struct Received {
  ReceiveStatus status = ReceiveStatus::failed;
  std::size_t size = 0;  // bytes placed in the buffer (status data)
  std::string error;     // status failed
};

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release();
  void close();

  // Time-outs for one blocking receive or send. A duration of zero or less, which the system would
  // take as "wait forever", is raised to the smallest time-out it can hold.
  Status set_read_timeout(Clock::duration timeout);
  Status set_write_timeout(Clock::duration timeout);
  Status set_no_delay();

  // Writes every byte; a call interrupted by a signal is retried and one that takes no byte fails.
  // Never raises SIGPIPE.
  Status send_all(std::span<const std::uint8_t> bytes);
  Status send_all(std::string_view text);
  // Writes every byte of the pieces in order with gathered writes; after a partial write the next one
  // goes on where it stopped (the pieces are adjusted). Never raises SIGPIPE.
  Status send_gathered(std::span<iovec> pieces);
  // One receive of at most buffer.size() bytes.
  Received receive(std::span<std::uint8_t> buffer);
  // One receive that waits until the deadline on the steady clock: the system's time-out may end a
  // wait a little early, and then the rest is waited for, so timed_out always means the deadline passed.
  Received receive_before(std::span<std::uint8_t> buffer, Clock::time_point deadline);

  void shutdown_write();
  void shutdown_both();

  // True when the connected peer's address is 127.0.0.0/8, ::1 or a v4-mapped loopback address.
  bool peer_is_loopback() const;

 private:
  int fd_ = -1;
};

// True for 127.0.0.0/8, ::1 and v4-mapped loopback addresses.
bool is_loopback(const sockaddr_storage& address);

// The text of the calling thread's errno.
std::string last_error_text();

}  // namespace brevant::overlay_http
