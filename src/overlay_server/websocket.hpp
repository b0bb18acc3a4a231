#pragma once
// The feed at "/ws": the upgrade, the subscription, the reader on the connection thread and the
// writer thread that sends the topic's frames.

#include <optional>
#include <string>
#include <string_view>

#include "overlay_http/query.hpp"
#include "overlay_http/request.hpp"
#include "overlay_server/encoded_frame.hpp"
#include "overlay_server/listener.hpp"
#include "overlay_server/shared_state.hpp"

namespace brevant::overlay_server {

std::optional<std::string_view> find_websocket_key(const overlay_http::HeaderList& headers);

// Base64 of the SHA-1 of the trimmed key followed by the protocol's GUID.
std::string websocket_accept(std::string_view key);

// The frame that follows every replay, {"tabId":...,"type":"replayed"}: the overlays the replay named are all
// the topic has, so a page drops those it kept from an earlier connection (of a server since restarted) and
// the replay left out.
SharedFrame replayed_frame(const std::string& tab_id);

// Checks the upgrade request and answers it with an error reply, or runs the session to its end (the replay,
// the replayed frame, then what is published), giving up the connection's place in its peer's share once
// subscribed. A connection of a listener that was replaced
// meanwhile is not subscribed: it is closed after the 101.
void handle_websocket(const SharedHandle& shared, const ListenerAccess& access,
                      overlay_http::HttpRequest request, const overlay_http::QueryMap& query,
                      PeerShares::Ticket& place);

}  // namespace brevant::overlay_server
