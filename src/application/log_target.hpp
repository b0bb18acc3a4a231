#pragma once

#include <string_view>

namespace brevant::application {

// The target of the application's log lines.
inline constexpr std::string_view log_target = "velorin_lib";

}  // namespace brevant::application
