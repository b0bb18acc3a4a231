// Target splitting, query and percent decoding, and the path and host rules that read them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "overlay_http/access.hpp"
#include "overlay_http/pages.hpp"
#include "overlay_http/query.hpp"
#include "overlay_http/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevant::overlay_http;
  std::string_view target(reinterpret_cast<const char*>(data), size);
  auto [path, query] = split_target(target);
  for (const auto& [key, value] : parse_query(query)) {
    if (!is_valid_utf8(key) || !is_valid_utf8(value)) __builtin_trap();
  }
  if (!is_valid_utf8(percent_decode(target))) __builtin_trap();
  if (auto route = parse_tab_path(path); route && route->tab_id.empty()) __builtin_trap();
  if (auto key = asset_key_for_path(path)) {
    for (std::string_view rest = std::string_view(*key).substr(7);;) {  // after "assets/"
      std::string_view piece = rest.substr(0, rest.find('/'));
      if (piece.empty() || piece == "." || piece == "..") __builtin_trap();
      if (piece.size() == rest.size()) break;
      rest.remove_prefix(piece.size() + 1);
    }
  }
  (void)split_host_port(normalize_host(target));
  (void)parse_background(target);
  (void)escape_html(target);
  return 0;
}
