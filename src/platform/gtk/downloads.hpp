#pragma once
// Downloads the pages start (a QR image through an anchor with a download name): saved in the user's
// download directory under the suggested name, never over an existing file, each outcome logged.

#include <webkit2/webkit2.h>

#include <string_view>

namespace brevant::platform::gtk {

void watch_downloads(WebKitWebContext* context);

// A data address of an image: the pages hand these to the anchor download, which becomes a download here.
bool is_data_image_uri(std::string_view uri);

}  // namespace brevant::platform::gtk
