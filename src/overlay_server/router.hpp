#pragma once
// Answers the one request of a connection.

#include "obs_http/request.hpp"
#include "overlay_server/listener.hpp"
#include "overlay_server/shared_state.hpp"

namespace brevant::overlay_server {

// Sends exactly one reply and closes the connection.
void handle_request(const SharedHandle& shared, const ListenerAccess& access, obs_http::HttpRequest request);

}  // namespace brevant::overlay_server
