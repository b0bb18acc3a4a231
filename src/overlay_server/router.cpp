#include "overlay_server/router.hpp"

#include "obs_http/access.hpp"
#include "obs_http/pages.hpp"
#include "obs_http/query.hpp"
#include "obs_http/response.hpp"
#include "obs_http/setup_page.hpp"
#include "obs_http/text.hpp"
#include "overlay_server/websocket.hpp"

namespace brevant::overlay_server {
namespace {

using obs_http::HttpRequest;
using obs_http::text_response;

constexpr std::string_view kPoisonedPage = "<html><body>Internal error</body></html>";
constexpr std::string_view kNoBundle = "overlay bundle not found - build source/overlay first";
constexpr std::string_view kNotRegistered = "language not enabled - add it in the app";

obs_http::HttpResponse html_response(std::string_view html) {
  return obs_http::with_content_type(text_response(html), obs_http::kTextHtml);
}

obs_http::SetupPageInput setup_page_input(const ObsShared& state) {
  obs_http::SetupPageInput input{state.bind_host, display_host(state), state.port, state.lan_enabled,
                                 state.lan_token, {}};
  for (const auto& [key, topic] : state.topics) {
    const TopicRegistration& r = topic.registration;
    input.topics.push_back({r.tab_id, r.overlay_id, r.session_id, r.session_name, r.venue_name, r.overlay_name,
                            r.language});
  }
  return input;
}

std::string render_setup_page(SharedState& shared) {
  auto state = shared.state.lock();
  if (!state) return std::string(kPoisonedPage);
  return obs_http::render_setup_page(setup_page_input(**state));
}

void serve_asset(HttpRequest request, std::string_view path, const AssetProvider& provider) {
  auto key = obs_http::asset_key_for_path(path);
  if (!key) return std::move(request).respond(text_response(403, "Forbidden"));
  auto bytes = provider ? (*provider)(*key) : std::nullopt;
  if (!bytes) return std::move(request).respond(text_response(404, "Not found"));
  obs_http::HttpResponse response{200, std::string(obs_http::content_type_for(*key)), std::move(*bytes)};
  std::move(request).respond(response);
}

void serve_tab_page(HttpRequest request, const obs_http::TabRoute& route, const obs_http::QueryMap& query,
                    SharedState& shared) {
  bool registered = false;
  AssetProvider provider;
  if (auto state = shared.state.lock()) {
    const auto& topics = (*state)->topics;
    if (route.overlay_id) {
      registered = topics.contains(TopicKey{route.tab_id, route.overlay_id});
    } else {
      auto first = topics.lower_bound(TopicKey{route.tab_id, std::nullopt});
      registered = first != topics.end() && first->first.tab_id == route.tab_id;
    }
    provider = (*state)->asset_provider;
  }
  std::optional<std::vector<std::uint8_t>> page;
  if (registered && provider) page = (*provider)("index.html");
  if (page) {
    std::string_view bytes(reinterpret_cast<const char*>(page->data()), page->size());
    return std::move(request).respond(html_response(obs_http::to_valid_utf8(bytes)));
  }
  auto bg = query.find("bg");
  auto background = obs_http::parse_background(bg == query.end() ? std::nullopt : std::optional<std::string_view>(bg->second));
  std::move(request).respond(html_response(obs_http::placeholder_page(registered ? kNoBundle : kNotRegistered, background)));
}

}  // namespace

void handle_request(const SharedHandle& shared, const ListenerAccess& access, HttpRequest request) {
  const auto [path, query_text] = obs_http::split_target(request.target);
  const std::string path_text(path);
  const obs_http::QueryMap query = obs_http::parse_query(query_text);

  AssetProvider provider;
  {
    auto state = shared->state.lock();
    if (!state) return std::move(request).respond(text_response(500, "Internal error"));
    provider = (*state)->asset_provider;
  }

  const bool is_page = path_text == "/" || path_text == "/index.html";
  const bool is_feed = path_text == "/ws";
  const bool is_asset = path_text.size() >= 8 && path_text.starts_with("/assets/");
  const auto tab_route = is_page || is_feed || is_asset ? std::nullopt : obs_http::parse_tab_path(path_text);

  const obs_http::AccessRequest checked{request.header("host"), request.header("origin"),
                                        is_page || is_feed || tab_route.has_value(), &query,
                                        request.stream.peer_is_loopback()};
  if (!obs_http::access_allowed(access, checked)) return std::move(request).respond(text_response(403, "Forbidden"));

  if (is_page) return std::move(request).respond(html_response(render_setup_page(*shared)));
  if (is_feed) return handle_websocket(shared, std::move(request), query);
  if (is_asset) return serve_asset(std::move(request), path_text, provider);
  if (tab_route) return serve_tab_page(std::move(request), *tab_route, query, *shared);
  std::move(request).respond(text_response(404, "Not found"));
}

}  // namespace brevant::overlay_server
