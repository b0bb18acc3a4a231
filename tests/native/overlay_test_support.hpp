#pragma once
// Loopback helpers for the overlay server's tests: free ports, raw connections, canned assets.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <random>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "overlay_http/socket.hpp"
#include "overlay_server/shared_state.hpp"
#include "overlay_server/websocket_frames.hpp"

namespace brevant::overlay_test {

using namespace std::chrono_literals;

inline sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A socket listening on 127.0.0.1:port (no address reuse), or a closed one when the port is taken.
inline overlay_http::Socket occupy_port(std::uint16_t port) {
  overlay_http::Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = loopback_address(port);
  if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.fd(), 16) != 0) {
    return {};
  }
  return socket;
}

// The lowest port the system hands out to outgoing connections (and to a bind to port 0).
inline std::uint16_t first_ephemeral_port() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned low = 0;
  if (!(range >> low) || low < 10'000 || low > 65'000) low = 32'768;
  return static_cast<std::uint16_t>(low);
}

// A port p where p and p + 1 were both free on loopback a moment ago. Taken below the ephemeral range:
// while a test restarts its listener, no connection made meanwhile (in this process or another test's)
// can take the port as its own local port.
inline std::uint16_t free_port_pair() {
  const std::uint16_t top = first_ephemeral_port() - 2;
  std::random_device seed;
  std::uniform_int_distribution<unsigned> pick(10'000, top);
  for (int attempt = 0; attempt < 500; ++attempt) {
    const auto port = static_cast<std::uint16_t>(pick(seed));
    overlay_http::Socket first = occupy_port(port),
                         second = occupy_port(static_cast<std::uint16_t>(port + 1));
    if (first.is_open() && second.is_open()) return port;
  }
  return 0;
}

inline overlay_http::Socket connect_loopback(std::uint16_t port) {
  overlay_http::Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = loopback_address(port);
  if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  (void)socket.set_read_timeout(10s);
  (void)socket.set_write_timeout(10s);
  return socket;
}

// A connection to destination:port from the local address source, as from that peer.
inline overlay_http::Socket connect_from(const char* source, const char* destination, std::uint16_t port) {
  overlay_http::Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in address = loopback_address(port);
  inet_pton(AF_INET, destination, &address.sin_addr);
  if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return {};
  }
  (void)socket.set_read_timeout(10s);
  (void)socket.set_write_timeout(10s);
  return socket;
}

// A connection to 127.0.0.1:port from another loopback address (127.0.0.2 and on).
inline overlay_http::Socket connect_loopback_from(const char* source, std::uint16_t port) {
  return connect_from(source, "127.0.0.1", port);
}

// The IPv4 addresses of this computer outside 127.0.0.0/8 (peers on the network are played from them), on any
// interface that is up; none on a computer without one.
inline std::vector<std::string> network_addresses() {
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return {};
  std::vector<std::string> found;
  for (ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP)) continue;
    const in_addr address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr;
    if ((ntohl(address.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    found.emplace_back(text);
  }
  freeifaddrs(interfaces);
  return found;
}

inline std::optional<std::string> network_address() {
  auto found = network_addresses();
  if (found.empty()) return std::nullopt;
  return found.front();
}

// The bytes of one reply with a Content-Length, read without waiting for the connection to end.
inline std::string read_reply(overlay_http::Socket& socket) {
  std::string out;
  std::uint8_t byte;
  for (;;) {
    const auto head_end = out.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      const auto length_at = out.find("Content-Length: ");
      if (length_at == std::string::npos) return out;
      if (out.size() >= head_end + 4 + std::stoul(out.substr(length_at + 16))) return out;
    }
    auto received = socket.receive(std::span(&byte, 1));
    if (received.status == overlay_http::ReceiveStatus::interrupted) continue;
    if (received.status != overlay_http::ReceiveStatus::data) return out;
    out += static_cast<char>(byte);
  }
}

// True when the peer ends the connection (end of stream or reset) before the read time-out passes.
inline bool ended_by_peer(overlay_http::Socket& socket) {
  std::uint8_t chunk[4096];
  for (;;) {
    auto received = socket.receive(chunk);
    if (received.status == overlay_http::ReceiveStatus::interrupted ||
        received.status == overlay_http::ReceiveStatus::data) {
      continue;
    }
    return received.status != overlay_http::ReceiveStatus::timed_out;
  }
}

// True when the peer has closed its socket, so that what is sent to it is refused (a peer that only ended its
// sending side, or still reads, takes it), within a few seconds.
inline bool closed_by_peer(overlay_http::Socket& socket) {
  for (int attempt = 0; attempt < 250; ++attempt) {
    if (!socket.send_all(std::string_view("x"))) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Everything the peer sends until it closes (or the read time-out passes).
inline std::string read_until_closed(overlay_http::Socket& socket) {
  std::string out;
  std::uint8_t chunk[4096];
  for (;;) {
    auto received = socket.receive(chunk);
    if (received.status == overlay_http::ReceiveStatus::interrupted) continue;
    if (received.status != overlay_http::ReceiveStatus::data) return out;
    out.append(reinterpret_cast<const char*>(chunk), received.size);
  }
}

// Sends the bytes on a new loopback connection and answers what comes back.
inline std::string round_trip(std::uint16_t port, const std::string& request) {
  overlay_http::Socket socket = connect_loopback(port);
  if (!socket.is_open()) return {};
  (void)socket.send_all(request);
  return read_until_closed(socket);
}

inline overlay_server::AssetProvider fake_assets(std::map<std::string, std::string> files) {
  return std::make_shared<const overlay_server::AssetFunction>(
      [files = std::move(files)](std::string_view path) -> std::optional<std::vector<std::uint8_t>> {
        auto found = files.find(std::string(path));
        if (found == files.end()) return std::nullopt;
        return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
      });
}

// The status code of an HTTP reply, 0 when there is none.
inline int status_of(const std::string& reply) {
  if (!reply.starts_with("HTTP/1.1 ") || reply.size() < 12) return 0;
  return std::stoi(reply.substr(9, 3));
}

inline std::string body_of(const std::string& reply) {
  auto end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// A minimal WebSocket client over a raw loopback connection.
class WsClient {
 public:
  // Sends the upgrade request; `reply` holds the server's head (or whole error reply).
  WsClient(std::uint16_t port, const std::string& target, const std::string& extra_headers = "") {
    socket_ = connect_loopback(port);
    (void)socket_.send_all("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" + extra_headers + "\r\n");
    while (reply.find("\r\n\r\n") == std::string::npos) {
      std::uint8_t byte;
      auto received = socket_.receive(std::span(&byte, 1));
      if (received.status != overlay_http::ReceiveStatus::data) return;
      reply += static_cast<char>(byte);
    }
    if (!reply.starts_with("HTTP/1.1 101")) reply += read_until_closed(socket_);
  }

  bool upgraded() const { return reply.starts_with("HTTP/1.1 101 "); }

  // False when the bytes could not all be sent.
  bool send_raw(const overlay_server::Bytes& bytes) { return socket_.send_all(bytes).has_value(); }

  // A client frame: masked unless told otherwise, `first` is the whole first byte.
  bool send(std::uint8_t first, const overlay_server::Bytes& payload, bool masked = true) {
    overlay_server::Bytes frame{first};
    const std::uint8_t mask_bit = masked ? 0x80 : 0;
    if (payload.size() < 126) {
      frame.push_back(static_cast<std::uint8_t>(mask_bit | payload.size()));
    } else if (payload.size() <= 0xFFFF) {
      frame.push_back(mask_bit | 126);
      frame.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
      frame.push_back(static_cast<std::uint8_t>(payload.size()));
    } else {
      frame.push_back(mask_bit | 127);
      for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>(payload.size() >> shift));
    }
    const std::uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
    if (masked) frame.insert(frame.end(), key, key + 4);
    for (std::size_t i = 0; i < payload.size(); ++i) frame.push_back(masked ? payload[i] ^ key[i % 4] : payload[i]);
    return send_raw(frame);
  }

  void send_text(const std::string& text) { send(0x81, overlay_server::Bytes(text.begin(), text.end())); }

  struct Frame {
    std::uint8_t first = 0;
    overlay_server::Bytes payload;
    std::string text() const { return std::string(payload.begin(), payload.end()); }
    std::uint8_t opcode() const { return first & 0x0F; }
  };

  // The next server frame, or nothing when the connection ended.
  std::optional<Frame> receive() {
    std::uint8_t head[2];
    if (!read_exact(head, 2)) return std::nullopt;
    if (head[1] & 0x80) return std::nullopt;  // servers never mask
    std::uint64_t length = head[1] & 0x7F;
    if (length >= 126) {
      std::uint8_t extended[8];
      std::size_t size = length == 126 ? 2 : 8;
      if (!read_exact(extended, size)) return std::nullopt;
      length = 0;
      for (std::size_t i = 0; i < size; ++i) length = (length << 8) | extended[i];
    }
    Frame frame{head[0], overlay_server::Bytes(length)};
    if (length > 0 && !read_exact(frame.payload.data(), length)) return std::nullopt;
    return frame;
  }

  // Receives until a close frame arrives; its payload, or nothing when the stream ended first.
  std::optional<overlay_server::Bytes> receive_close() {
    while (auto frame = receive()) {
      if (frame->opcode() == overlay_server::kOpClose) return frame->payload;
    }
    return std::nullopt;
  }

  // True when the server closed the connection (end of stream) within the read time-out.
  bool ended() { return ended_by_peer(socket_); }

  overlay_http::Socket& socket() { return socket_; }

  std::string reply;

 private:
  bool read_exact(std::uint8_t* out, std::size_t size) {
    while (size > 0) {
      auto received = socket_.receive(std::span(out, size));
      if (received.status == overlay_http::ReceiveStatus::interrupted) continue;
      if (received.status != overlay_http::ReceiveStatus::data) return false;
      out += received.size;
      size -= received.size;
    }
    return true;
  }

  overlay_http::Socket socket_;
};

}  // namespace brevant::overlay_test
