/*
 * Decides whether a request may reach the server, by one of two rule sets that rules.lan selects.
 * LAN mode demands a Host, holds its port and the Origin against the listener and each other, and
 * can ask for a token. Loopback mode demands a loopback peer and looks up Host and Origin in a
 * fixed list. Both modes compare hosts only after normalize_host, so scheme, case and trailing
 * slashes do not matter to the comparisons.
 */
#include "overlay_http/access.hpp"

#include <algorithm>
#include <charconv>

#include "overlay_http/text.hpp"

namespace brevant::overlay_http {
namespace {

// std::from_chars takes no plus sign, so one is stripped first. The rest must be digits that fit
// 16 bits: "+8080" gives 8080, while "80a" and "70000" give nothing.
std::optional<std::uint16_t> read_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint16_t port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

// A header that holds only white space counts as absent.
bool present(const std::optional<std::string_view>& value) {
  return value && !trim_white_space(*value).empty();
}

std::string host_name(const std::string& normalized) {
  auto split = split_host_port(normalized);
  return split ? split->host : normalized;
}

// Compares without stopping at the first difference, so the time taken tells nothing of the token.
bool same_secret(std::string_view given, std::string_view expected) {
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  // Runs over the expected length, with 0 for bytes the given text lacks; unequal lengths have
  // already failed through the starting value.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned char>(a ^ static_cast<unsigned char>(expected[i]));
  }
  return difference == 0;
}

bool lan_allowed(const AccessRules& rules, const AccessRequest& request) {
  if (!present(request.host)) return false;
  const std::string host = normalize_host(*request.host);
  // With rules.port 8080, "pc:9000" is refused here, while "pc" names no port and goes on.
  if (auto split = split_host_port(host); split && split->port && *split->port != rules.port) return false;
  if (present(request.origin)) {
    const std::string origin = normalize_host(*request.origin);
    if (origin != host && host_name(origin) != host_name(host)) return false;
  }
  if (request.needs_token && rules.token) {
    if (!request.query) return false;
    auto given = request.query->find("t");
    if (given == request.query->end()) return false;
    if (!same_secret(trim_white_space(given->second), *rules.token)) return false;
  }
  return true;
}

bool loopback_allowed(const AccessRules& rules, const AccessRequest& request) {
  if (!request.peer_is_loopback) return false;
  const auto allowed = loopback_allow_list(rules.port);
  auto on_list = [&](std::string_view value) {
    // Entries match whole, port included, so on port 8080 "localhost:3000" is refused.
    return std::find(allowed.begin(), allowed.end(), normalize_host(value)) != allowed.end();
  };
  if (present(request.origin) && !on_list(*request.origin)) return false;
  if (present(request.host) && !on_list(*request.host)) return false;
  return true;
}

}  // namespace

std::string normalize_host(std::string_view value) {
  value = trim_white_space(value);
  while (value.starts_with("http://")) value.remove_prefix(7);
  while (value.starts_with("https://")) value.remove_prefix(8);
  while (value.ends_with('/')) value.remove_suffix(1);
  return ascii_lower(value);
}

std::optional<HostPort> split_host_port(std::string_view value) {
  if (value.starts_with('[')) {
    std::size_t close = value.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = value.substr(close + 1);
    while (rest.starts_with(':')) rest.remove_prefix(1);
    return HostPort{std::string(value.substr(0, close + 1)), read_port(rest)};
  }
  std::size_t colon = value.find(':');
  // Several colons without brackets mean a bare IPv6 address such as "::1", which is kept whole
  // with no port.
  if (colon == std::string_view::npos || value.find(':', colon + 1) != std::string_view::npos) {
    return HostPort{std::string(value), std::nullopt};
  }
  return HostPort{std::string(value.substr(0, colon)), read_port(value.substr(colon + 1))};
}

std::array<std::string, 6> loopback_allow_list(std::uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  return {"127.0.0.1" + suffix, "localhost" + suffix, "[::1]" + suffix, "127.0.0.1", "localhost", "[::1]"};
}

bool access_allowed(const AccessRules& rules, const AccessRequest& request) {
  return rules.lan ? lan_allowed(rules, request) : loopback_allowed(rules, request);
}

}  // namespace brevant::overlay_http
