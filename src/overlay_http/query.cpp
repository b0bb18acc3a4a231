/*
 * Cuts a request target into path and query and decodes percent escapes in two different ways.
 * Query keys and values go through percent_decode, which accepts any input and maps each byte to a
 * character of its own. decode_uri_component instead joins escapes into UTF-8 and can fail.
 * Splitting comes before decoding throughout, so escaped separators stay part of the data.
 */
#include "overlay_http/query.hpp"

#include <cstdint>

namespace brevant::overlay_http {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes U+0000 to U+00FF as UTF-8, in two bytes from 0x80 up: 0xE9 becomes 0xC3 0xA9.
void append_code_point(std::string& out, std::uint8_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    // The mask keeps the payload bits of a longer form's lead byte. For E2 82 AC it leaves 2, and
    // the two following bytes bring that to 0x82 and then 0x20AC. A single byte skips the mask,
    // which would cut off its bit 6.
    std::uint32_t code_point = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    // Indexed by length: the lowest code point that needs that many bytes, so E0 80 80 fails as
    // overlong.
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < smallest[length] || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

SplitTarget split_target(std::string_view target) {
  std::size_t mark = target.find('?');
  // The views point into the target. A target that ends in "?" gives the same empty query as one
  // without it.
  if (mark == std::string_view::npos) return {target, {}};
  return {target.substr(0, mark), target.substr(mark + 1)};
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // Each escape stands alone, so "%C3%A9" gives two characters here, where
      // decode_uri_component gives one.
      append_code_point(out, static_cast<std::uint8_t>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else if (c == '+') {
      out += ' ';
    } else {
      append_code_point(out, static_cast<std::uint8_t>(c));
    }
  }
  return out;
}

std::optional<std::string> decode_uri_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || hex_value(text[i + 1]) < 0 || hex_value(text[i + 2]) < 0) return std::nullopt;
    out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
    i += 2;
  }
  // Checked only once all bytes are in place, because one character may span several escapes:
  // "%C3%A9" passes, "%E9" alone does not.
  if (!is_utf8(out)) return std::nullopt;
  return out;
}

QueryMap parse_query(std::string_view query) {
  QueryMap map;
  for (;;) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    if (!piece.empty()) {
      std::size_t equals = piece.find('=');
      std::string_view key = piece.substr(0, equals);
      std::string_view value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
      // "a=1&&a=2&b" ends as "a" with "2" and "b" with an empty value. A "%26" or "%3D" becomes
      // "&" or "=" only now, too late to split anything.
      map.insert_or_assign(percent_decode(key), percent_decode(value));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return map;
}

}  // namespace brevant::overlay_http
