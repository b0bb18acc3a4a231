/*
 * Finds the local IPv4 address that the system would use for outgoing traffic, and makes random
 * tokens. The address comes from the system's own routing choice rather than from a list of
 * interfaces, so a computer with several gives the one its route uses.
 */
#include "overlay_server/lan.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "overlay_http/socket.hpp"

namespace brevant::overlay_server {
namespace {

// Any routable public address serves: connecting a UDP socket only picks the outgoing interface.
constexpr const char* kRoutableAddress = "192.0.2.1";
constexpr std::uint16_t kRoutablePort = 80;

}  // namespace

std::optional<std::string> learn_lan_address() {
  overlay_http::Socket udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!udp.is_open()) return std::nullopt;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(udp.fd(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return std::nullopt;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(kRoutablePort);
  inet_pton(AF_INET, kRoutableAddress, &remote.sin_addr);
  // Fails when there is no route; otherwise the system has now set the socket's local address,
  // which getsockname reads.
  if (::connect(udp.fd(), reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) return std::nullopt;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (getsockname(udp.fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
  if ((ntohl(local.sin_addr.s_addr) >> 24) == 127) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) return std::nullopt;
  return std::string(text);
}

std::string new_lan_token() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("the system's random source failed");
  }
  // These two lines set the UUID's version and variant bits: 0xAB becomes 0x4B here, and 0xFF
  // becomes 0xBF below.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(32);
  for (unsigned char byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 0x0F];
  }
  return token;
}

}  // namespace brevant::overlay_server
