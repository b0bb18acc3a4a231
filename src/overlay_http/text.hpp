#pragma once
// Text helpers of the overlay server's HTTP side: Unicode white space, UTF-8 repair, ASCII case.

#include <string>
#include <string_view>

namespace brevant::overlay_http {

// The text without leading and trailing characters of the Unicode White_Space property.
std::string_view trim_white_space(std::string_view text);

// The bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// ASCII capitals turned into small letters; every other byte kept.
std::string ascii_lower(std::string_view text);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace brevant::overlay_http
