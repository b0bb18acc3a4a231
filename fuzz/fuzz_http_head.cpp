// The request-head parser and header collection on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "overlay_http/request.hpp"
#include "overlay_http/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view buffer(reinterpret_cast<const char*>(data), size);
  auto head = brevant::overlay_http::parse_request_head(buffer);
  if (head.status == brevant::overlay_http::HeadStatus::complete) {
    if (head.length > size || head.headers.size() > brevant::overlay_http::kHeaderSlots) __builtin_trap();
    for (const auto& [name, value] : brevant::overlay_http::collect_header_pairs(head.headers)) {
      if (name.empty() || !brevant::overlay_http::is_valid_utf8(value)) __builtin_trap();
    }
  }
  return 0;
}
