#pragma once
// Request targets: the path, the query and its percent-decoding.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brevant::overlay_http {

using QueryMap = std::map<std::string, std::string>;

struct SplitTarget {
  std::string_view path;   // up to the first "?"
  std::string_view query;  // after it, empty when there is none
};

SplitTarget split_target(std::string_view target);

// "%" and two hex digits give the character with that code point (so 0x80-0xFF give U+0080-U+00FF),
// "+" a blank; every other byte the character of its value. A "%" without two digits stays.
std::string percent_decode(std::string_view text);

// Decodes the way a browser's decodeURIComponent does: "%" and two hex digits give a byte, the bytes must
// form UTF-8, "+" stays "+". Nothing for a malformed escape or bytes that are not UTF-8, so a path that
// the page's own router would not take is not taken here either.
std::optional<std::string> decode_uri_component(std::string_view text);

// Pieces split at "&", empty ones skipped, each split at its first "="; a later key wins.
QueryMap parse_query(std::string_view query);

}  // namespace brevant::overlay_http
