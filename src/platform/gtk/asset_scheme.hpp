#pragma once
// The embedded-asset scheme: the application's pages are brevant://localhost/<path into the assets>.

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "platform/shell_context.hpp"

namespace brevant::platform::gtk {

// The address of a page of the embedded assets ("index.html?window=overlay").
std::string app_page_uri(std::string_view asset_url);

// Whether the address is one of the application's own pages.
bool is_app_uri(std::string_view uri);

// Serves the assets under the scheme on every web view of the context; the scheme counts as secure (so pages
// get a secure context) and CORS-enabled (so module scripts load). `assets` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const AssetResolver* assets);

}  // namespace brevant::platform::gtk
