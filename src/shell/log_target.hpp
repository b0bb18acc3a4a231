#pragma once

#include <string_view>

namespace brevant::shell {

// The target of the shell's log lines.
inline constexpr std::string_view log_target = "velorin_lib";

}  // namespace brevant::shell
