#pragma once
// Joins texts and integers into one text (messages of this layer).

#include <concepts>
#include <string>
#include <string_view>

namespace brevant::platform {

namespace detail {
inline void append_part(std::string& out, std::string_view text) { out += text; }
template <std::integral Number>
requires(!std::same_as<Number, char> && !std::same_as<Number, bool>) void append_part(std::string& out,
                                                                                      Number number) {
  out += std::to_string(number);
}
}  // namespace detail

template <class... Parts>
std::string concat(const Parts&... parts) {
  std::string out;
  (detail::append_part(out, parts), ...);
  return out;
}

}  // namespace brevant::platform
