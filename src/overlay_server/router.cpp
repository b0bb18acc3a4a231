/*
 * Answers one HTTP request of the overlay server. handle_request() checks that the accepting
 * listener is still current, has decide_route() turn target and headers into a route with access
 * already settled, reports a presented token to the connection's place, and passes the request to
 * the handler for that route. The state lock is not held from one step to the next, so the page
 * functions take it again and must allow for a value poisoned or a listener replaced in between.
 * The request is moved into whichever function answers it.
 */
#include "overlay_server/router.hpp"

#include "overlay_http/access.hpp"
#include "overlay_http/pages.hpp"
#include "overlay_http/query.hpp"
#include "overlay_http/response.hpp"
#include "overlay_http/setup_page.hpp"
#include "overlay_http/text.hpp"
#include "overlay_server/websocket.hpp"

namespace brevant::overlay_server {
namespace {

using overlay_http::HttpRequest;
using overlay_http::text_response;

constexpr std::string_view kPoisonedPage = "<html><body>Internal error</body></html>";
constexpr std::string_view kNoBundle = "overlay bundle not found - build source/overlay first";
constexpr std::string_view kNotRegistered = "language not enabled - add it in the app";

overlay_http::HttpResponse html_response(std::string_view html) {
  return overlay_http::with_content_type(text_response(html), overlay_http::kTextHtml);
}

// The setup and placeholder pages, made here with their styles inline.
overlay_http::HttpResponse own_page_response(std::string_view html) {
  overlay_http::HttpResponse response = html_response(html);
  response.content_security_policy = overlay_http::kInlineStylePagePolicy;
  return response;
}

// Reads the settings and topics straight from the state, so the caller must hold its lock.
overlay_http::SetupPageInput setup_page_input(const ObsShared& state) {
  overlay_http::SetupPageInput input{state.bind_host,   display_host(state), state.port,
                                     state.lan_enabled, state.lan_token,     {}};
  for (const auto& [key, topic] : state.topics) {
    const TopicRegistration& r = topic.registration;
    input.topics.push_back({r.tab_id, r.overlay_id, r.session_id, r.session_name, r.venue_name, r.overlay_name,
                            r.language});
  }
  return input;
}

// The page; nothing once the listener that accepted the request was replaced.
std::optional<std::string> render_setup_page(SharedState& shared, const ListenerAccess& access) {
  auto state = shared.state.lock();
  if (!state) return std::string(kPoisonedPage);
  if (!is_current(**state, access)) return std::nullopt;
  // Rendered while the guard is held, since the input comes from the locked state; the finished
  // text is then sent without the lock.
  return overlay_http::render_setup_page(setup_page_input(**state));
}

void serve_asset(HttpRequest request, std::string_view path, const AssetProvider& provider,
                 overlay_http::AfterReply after) {
  auto key = overlay_http::asset_key_for_path(path);
  // A path that yields no key gets 403; a missing provider and a key the provider has nothing for
  // both end as 404.
  if (!key) return std::move(request).respond(text_response(403, "Forbidden"), after);
  auto bytes = provider ? (*provider)(*key) : std::nullopt;
  if (!bytes) return std::move(request).respond(text_response(404, "Not found"), after);
  overlay_http::HttpResponse response{200, std::string(overlay_http::content_type_for(*key)),
                                      std::move(*bytes)};
  std::move(request).respond(response, after);
}

// A page whose address holds the LAN token is kept in no cache.
overlay_http::HttpResponse page_reply(overlay_http::HttpResponse response, const RouteDecision& route) {
  response.no_store = route.token_presented;
  return response;
}

void serve_tab_page(HttpRequest request, const RouteDecision& decision, SharedState& shared,
                    const ListenerAccess& access) {
  const overlay_http::TabRoute& route = *decision.tab;
  const overlay_http::QueryMap& query = decision.query;
  bool registered = false;
  AssetProvider provider;
  // A poisoned state is no error here: registered stays false and the request gets the placeholder
  // page. The guard ends with this block, so the provider runs and the reply is sent without the
  // lock.
  if (auto state = shared.state.lock()) {
    if (!is_current(**state, access)) return;
    const auto& topics = (*state)->topics;
    if (route.overlay_id) {
      registered = topics.contains(TopicKey{route.tab_id, route.overlay_id});
    } else {
      // An absent overlay id sorts before any present one, so this finds the tab's first topic:
      // with only {a, x} stored, the search for {a, none} lands on {a, x}. For a tab without
      // topics it lands on a later tab or the end, which the next line rules out.
      auto first = topics.lower_bound(TopicKey{route.tab_id, std::nullopt});
      registered = first != topics.end() && first->first.tab_id == route.tab_id;
    }
    provider = (*state)->asset_provider;
  }
  std::optional<std::vector<std::uint8_t>> page;
  // The provider is asked only for a registered topic. If no page comes of it, the placeholder
  // text below tells a missing bundle from a missing registration.
  if (registered && provider) page = (*provider)("index.html");
  if (page) {
    std::string_view bytes(reinterpret_cast<const char*>(page->data()), page->size());
    // Should its script be refused (every place of the server taken), the page comes again by itself.
    overlay_http::HttpResponse response = html_response(overlay_http::to_valid_utf8(bytes));
    response.refresh_seconds = overlay_http::kPageRefreshSeconds;
    return std::move(request).respond(page_reply(response, decision));
  }
  auto bg = query.find("bg");
  auto background = overlay_http::parse_background(
      bg == query.end() ? std::nullopt : std::optional<std::string_view>(bg->second));
  std::move(request).respond(page_reply(
      own_page_response(overlay_http::placeholder_page(registered ? kNoBundle : kNotRegistered, background)),
      decision));
}

}  // namespace

RouteDecision decide_route(const overlay_http::AccessRules& rules, std::string_view target,
                           const overlay_http::HeaderList& headers, bool peer_is_loopback) {
  const auto [path, query_text] = overlay_http::split_target(target);
  RouteDecision decision{RouteKind::not_found, std::string(path), overlay_http::parse_query(query_text),
                         std::nullopt};
  // The fixed paths are matched first and parse_tab_path() gets only what is left. A tab_page
  // route therefore has decision.tab set, which serve_tab_page() dereferences unchecked.
  if (decision.path == "/" || decision.path == "/index.html") {
    decision.kind = RouteKind::setup_page;
  } else if (decision.path == "/ws") {
    decision.kind = RouteKind::feed;
  } else if (decision.path.size() >= 8 && decision.path.starts_with("/assets/")) {
    decision.kind = RouteKind::asset;
  } else if ((decision.tab = overlay_http::parse_tab_path(decision.path))) {
    decision.kind = RouteKind::tab_page;
  }
  // Assets and unknown paths need no token but still go through the access check, so a refused
  // request for an unknown path is answered 403, not 404.
  const bool needs_token = decision.kind == RouteKind::setup_page || decision.kind == RouteKind::feed ||
                           decision.kind == RouteKind::tab_page;
  const overlay_http::AccessRequest checked{overlay_http::find_header(headers, "host"),
                                            overlay_http::find_header(headers, "origin"), needs_token,
                                            &decision.query, peer_is_loopback};
  if (!overlay_http::access_allowed(rules, checked)) {
    decision.kind = RouteKind::forbidden;
  } else {
    // No token is compared here: passing the check on a route that needs one, under LAN rules with
    // a token set, counts as having presented it. The flag may be set for a loopback peer too; its
    // place has no address, so presented_token() changes nothing.
    decision.token_presented = needs_token && rules.lan && rules.token.has_value();
  }
  return decision;
}

void handle_request(const SharedHandle& shared, const ListenerAccess& access, HttpRequest request,
                    PeerShares::Ticket& place) {
  AssetProvider provider;
  {
    // The guard must end with this block: the page functions take the same lock again and would
    // wait on their own thread if it were still held.
    auto state = shared->state.lock();
    if (!state) return std::move(request).respond(text_response(500, "Internal error"));
    if (!is_current(**state, access)) return;  // closed unanswered: another listener took over
    provider = (*state)->asset_provider;
  }
  const RouteDecision route =
      decide_route(access.rules, request.target, request.headers, request.stream.peer_is_loopback());
  // Must come before reply_drains(): presenting the token clears the place's address, so a
  // connection let in for a look, unless it gave way, has its reply to this same request drained.
  if (route.token_presented) place.presented_token();
  const auto after = place.reply_drains() ? overlay_http::AfterReply::drain : overlay_http::AfterReply::close;
  switch (route.kind) {
    case RouteKind::forbidden: return std::move(request).respond(text_response(403, "Forbidden"), after);
    case RouteKind::setup_page: {
      auto page = render_setup_page(*shared, access);
      if (page) std::move(request).respond(page_reply(own_page_response(*page), route));
      return;
    }
    // The feed gets the ticket itself, because a connection that becomes a subscriber releases its
    // place while it lives on.
    case RouteKind::feed: return handle_websocket(shared, access, std::move(request), route.query, place);
    case RouteKind::asset: return serve_asset(std::move(request), route.path, provider, after);
    case RouteKind::tab_page: return serve_tab_page(std::move(request), route, *shared, access);
    case RouteKind::not_found: return std::move(request).respond(text_response(404, "Not found"), after);
  }
}

}  // namespace brevant::overlay_server
