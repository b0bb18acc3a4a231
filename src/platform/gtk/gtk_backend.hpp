#pragma once
// The desktop back end: GTK 3 and WebKitGTK windows, an AppIndicator tray, libnotify, the GIO default
// handler.

#include <memory>

#include "platform/backend.hpp"

namespace brevant::platform::gtk {

// Web views get mock capture devices instead of the real ones when BREVANT_MOCK_CAPTURE is 1 (for tests).
std::unique_ptr<Backend> make_backend();

}  // namespace brevant::platform::gtk
