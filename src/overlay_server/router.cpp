#include "overlay_server/router.hpp"

#include "obs_http/response.hpp"

namespace brevant::overlay_server {

void handle_request(const SharedHandle&, const ListenerAccess&, obs_http::HttpRequest request) {
  std::move(request).respond(obs_http::text_response(404, "Not found"));
}

}  // namespace brevant::overlay_server
