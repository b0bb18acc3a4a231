#pragma once

#include "platform/shell_context.hpp"

namespace brevant::context {

// The default icon of every window: a navy square with rounded corners and a gold plus sign, 32 by 32.
platform::RgbaImage default_window_icon();

}  // namespace brevant::context
