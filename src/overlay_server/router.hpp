#pragma once
// Answers the one request of a connection.

#include <optional>
#include <string>
#include <string_view>

#include "overlay_http/access.hpp"
#include "overlay_http/pages.hpp"
#include "overlay_http/query.hpp"
#include "overlay_http/request.hpp"
#include "overlay_server/listener.hpp"
#include "overlay_server/shared_state.hpp"

namespace brevant::overlay_server {

enum class RouteKind { forbidden, setup_page, feed, asset, tab_page, not_found };

struct RouteDecision {
  RouteKind kind = RouteKind::not_found;
  std::string path;
  overlay_http::QueryMap query;
  std::optional<overlay_http::TabRoute> tab;  // tab_page
  bool token_presented = false;           // a page or the feed, let in by the listener's LAN token
};

// Where a request goes under the listener's access rules, from its target, headers and peer alone.
RouteDecision decide_route(const overlay_http::AccessRules& rules, std::string_view target,
                           const overlay_http::HeaderList& headers, bool peer_is_loopback);

// Sends exactly one reply and closes the connection; a connection of a replaced listener gets none. A request
// let in by the token makes its peer the operator's own; the connection's place in its peer's share is given up
// once it subscribes; a reply to a peer that may not hold the place with it is not drained.
void handle_request(const SharedHandle& shared, const ListenerAccess& access,
                    overlay_http::HttpRequest request, PeerShares::Ticket& place);

}  // namespace brevant::overlay_server
