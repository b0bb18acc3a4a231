/*
 * Trims, repairs, checks and compares byte strings without using a locale. to_valid_utf8 and
 * is_valid_utf8 both walk the input with next_sequence, which measures one sequence at a time, so
 * they agree on what is valid. Trimming peels one white-space character after another from each
 * end and returns a view into the caller's text.
 */
#include "overlay_http/text.hpp"

#include <array>
#include <cstdint>

namespace brevant::overlay_http {
namespace {

// The UTF-8 forms of the White_Space characters beyond ASCII.
constexpr std::array<std::string_view, 19> kWideWhiteSpace = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// The range from '\t' to '\r' covers the codes 9 to 13: tab, line feed, vertical tab, form feed
// and carriage return.
bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the white-space character that starts (front) or ends (back) the text, 0 when none.
std::size_t white_space_at_front(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_white_space(text.front())) return 1;
  for (auto form : kWideWhiteSpace) {
    if (text.starts_with(form)) return form.size();
  }
  return 0;
}

std::size_t white_space_at_back(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_white_space(text.back())) return 1;
  for (auto form : kWideWhiteSpace) {
    if (text.ends_with(form)) return form.size();
  }
  return 0;
}

// Length of the valid UTF-8 sequence at the start of the bytes, or of the maximal invalid prefix
// (at least 1) when `valid` comes back false.
std::size_t next_sequence(std::string_view bytes, bool& valid) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  // The bytes must not be empty; both callers test that before each call.
  std::uint8_t lead = byte(0);
  valid = true;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Bounds for the second byte only. Some leads narrow them: E0 and F0 to refuse overlong forms,
  // ED to refuse surrogates, F4 to refuse code points above U+10FFFF.
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    valid = false;
    return 1;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) {
      valid = false;
      return i;
    }
    std::uint8_t b = byte(i);
    std::uint8_t min = i == 1 ? low : 0x80, max = i == 1 ? high : 0xBF;
    if (b < min || b > max) {
      valid = false;
      // The offending byte isn't counted, so it is examined again as a possible lead: E2 82 41
      // gives 2 here, and to_valid_utf8 then yields one U+FFFD followed by "A".
      return i;
    }
  }
  return length;
}

}  // namespace

// Both loops end on empty text, for which the helpers return 0, so text of nothing but white space
// comes back empty.
std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = white_space_at_front(text)) text.remove_prefix(n);
  while (std::size_t n = white_space_at_back(text)) text.remove_suffix(n);
  return text;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  // Only a first estimate: a replacement takes 3 bytes, so a single stray byte makes the output
  // longer than the input.
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    bool valid = false;
    std::size_t n = next_sequence(bytes, valid);
    if (valid) {
      out.append(bytes.substr(0, n));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    bytes.remove_prefix(n);
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    bool valid = false;
    std::size_t n = next_sequence(bytes, valid);
    if (!valid) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

}  // namespace brevant::overlay_http
