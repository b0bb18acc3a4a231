#pragma once
// Who may reach the overlay server's pages: Host, Origin and LAN-token checks.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "overlay_http/query.hpp"

namespace brevant::overlay_http {

// The rules of one listener, fixed when it starts.
struct AccessRules {
  bool lan = false;
  std::uint16_t port = 0;
  std::optional<std::string> token;  // present in LAN mode
};

struct AccessRequest {
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
  bool needs_token = false;  // the setup page, "/ws" and the tab pages
  const QueryMap* query = nullptr;
  bool peer_is_loopback = false;
};

// Trimmed, leading "http://" and then "https://" removed, trailing "/" removed, lower case.
std::string normalize_host(std::string_view value);

struct HostPort {
  std::string host;
  std::optional<std::uint16_t> port;
};

std::optional<HostPort> split_host_port(std::string_view value);

std::array<std::string, 6> loopback_allow_list(std::uint16_t port);

bool access_allowed(const AccessRules& rules, const AccessRequest& request);

}  // namespace brevant::overlay_http
