// The router's access decision on arbitrary request heads, in both bind modes: a page, the feed or a
// tab page is only ever reached with the listener's token in LAN mode, and never from another computer
// in loopback mode.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "overlay_http/access.hpp"
#include "overlay_http/query.hpp"
#include "overlay_http/request.hpp"
#include "overlay_http/text.hpp"
#include "overlay_server/router.hpp"

namespace {

using namespace brevant;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

bool carries_token(std::string_view target) {
  auto query = overlay_http::parse_query(overlay_http::split_target(target).query);
  auto given = query.find("t");
  return given != query.end() && overlay_http::trim_white_space(given->second) == kToken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using overlay_server::RouteKind;
  auto head = overlay_http::parse_request_head(std::string_view(reinterpret_cast<const char*>(data), size));
  if (head.status != overlay_http::HeadStatus::complete) return 0;
  const auto headers = overlay_http::collect_header_pairs(head.headers);
  const overlay_http::AccessRules loopback{false, 4984, std::nullopt};
  const overlay_http::AccessRules lan{true, 4984, std::string(kToken)};
  for (bool local_peer : {true, false}) {
    auto in_loopback = overlay_server::decide_route(loopback, head.target, headers, local_peer);
    if (!local_peer && in_loopback.kind != RouteKind::forbidden) __builtin_trap();

    auto in_lan = overlay_server::decide_route(lan, head.target, headers, local_peer);
    const bool guarded = in_lan.kind == RouteKind::setup_page || in_lan.kind == RouteKind::feed ||
                         in_lan.kind == RouteKind::tab_page;
    if (guarded && !carries_token(head.target)) __builtin_trap();
    if (in_lan.kind != RouteKind::forbidden && !overlay_http::find_header(headers, "host")) __builtin_trap();
    if (in_lan.kind == RouteKind::tab_page && !in_lan.tab) __builtin_trap();
  }
  return 0;
}
