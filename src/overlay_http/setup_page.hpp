#pragma once
// The page at "/" that lists, per tab, the browser-source and feed addresses to paste into OBS
// Studio or vMix.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevant::overlay_http {

// One topic as the page lists it.
struct SetupTopic {
  std::string tab_id;
  std::optional<std::string> overlay_id;
  std::optional<std::string> session_id;
  std::optional<std::string> session_name;
  std::optional<std::string> venue_name;
  std::optional<std::string> overlay_name;
  std::optional<std::string> language;
};

struct SetupPageInput {
  std::string bind_host;
  std::string display_host;  // host for the addresses
  std::uint16_t port = 0;
  bool lan_enabled = false;
  std::optional<std::string> lan_token;
  std::vector<SetupTopic> topics;  // in the server's topic order
};

// The address with "t" added ("?t=" or "&t=") when there is a token.
std::string with_lan_token(std::string address, const std::optional<std::string>& token);

std::string render_setup_page(const SetupPageInput& input);

}  // namespace brevant::overlay_http
