/*
 * Turns RGBA bytes into a GDK pixbuf that shares no memory with the image, since g_bytes_new
 * copies them first.
 */
#include "platform/gtk/pixbuf.hpp"

namespace brevant::platform::gtk {

GdkPixbuf* pixbuf_from(const RgbaImage& image) {
  // A 2 by 3 image must hold exactly 24 bytes.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() !=
          static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                                image.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace brevant::platform::gtk
