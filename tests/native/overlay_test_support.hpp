#pragma once
// Loopback helpers for the overlay server's tests: free ports, raw connections, canned assets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "obs_http/socket.hpp"
#include "overlay_server/shared_state.hpp"

namespace brevant::overlay_test {

using namespace std::chrono_literals;

// A socket listening on 127.0.0.1:port (no address reuse), or a closed one when the port is taken.
inline obs_http::Socket occupy_port(std::uint16_t port) {
  obs_http::Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.fd(), 16) != 0) {
    return {};
  }
  return socket;
}

// A port p where p and p + 1 were both free on loopback a moment ago.
inline std::uint16_t free_port_pair() {
  for (int attempt = 0; attempt < 200; ++attempt) {
    obs_http::Socket probe = occupy_port(0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(probe.fd(), reinterpret_cast<sockaddr*>(&address), &length);
    std::uint16_t port = ntohs(address.sin_port);
    if (port >= 65000) continue;
    probe.close();
    obs_http::Socket first = occupy_port(port), second = occupy_port(static_cast<std::uint16_t>(port + 1));
    if (first.is_open() && second.is_open()) return port;
  }
  return 0;
}

inline obs_http::Socket connect_loopback(std::uint16_t port) {
  obs_http::Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  (void)socket.set_read_timeout(10s);
  (void)socket.set_write_timeout(10s);
  return socket;
}

// Everything the peer sends until it closes (or the read time-out passes).
inline std::string read_until_closed(obs_http::Socket& socket) {
  std::string out;
  std::uint8_t chunk[4096];
  for (;;) {
    auto received = socket.receive(chunk);
    if (received.status == obs_http::ReceiveStatus::interrupted) continue;
    if (received.status != obs_http::ReceiveStatus::data) return out;
    out.append(reinterpret_cast<const char*>(chunk), received.size);
  }
}

// Sends the bytes on a new loopback connection and answers what comes back.
inline std::string exchange(std::uint16_t port, const std::string& request) {
  obs_http::Socket socket = connect_loopback(port);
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

}  // namespace brevant::overlay_test
