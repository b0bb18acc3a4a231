#pragma once
// Images of the shell context as GDK pixbufs.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/shell_context.hpp"

namespace brevant::platform::gtk {

// A new pixbuf (the caller owns the reference), or nullptr when the image is empty or its size is wrong.
GdkPixbuf* pixbuf_from(const RgbaImage& image);

}  // namespace brevant::platform::gtk
