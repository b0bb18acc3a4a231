#pragma once
// Routes and small pages of the overlay server: tab paths, asset keys and types, backgrounds and the
// placeholder page.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brevant::overlay_http {

// "&", "<", ">", the double quote and the apostrophe as entities.
std::string escape_html(std::string_view text);

// The composite page of a tab (no overlay id) or the page of one overlay; ids percent-decoded.
struct TabRoute {
  std::string tab_id;
  std::optional<std::string> overlay_id;

  bool operator==(const TabRoute&) const = default;
};

// "/tab/{tab}" or "/tab/{tab}/overlay/{overlay}", empty pieces dropped.
std::optional<TabRoute> parse_tab_path(std::string_view path);

enum class AssetPathError { forbidden };

// The provider key ("assets/...") of a path under "/assets/": pieces must be non-empty, not "." or
// "..", and only ASCII letters, digits, "-", "." and "_".
std::expected<std::string, AssetPathError> asset_key_for_path(std::string_view path);

std::string_view content_type_for(std::string_view key);

struct PageBackground {
  enum class Kind { transparent, chroma, solid };
  Kind kind = Kind::transparent;
  std::string hex;  // six hex digits for chroma and solid

  bool operator==(const PageBackground&) const = default;
};

// Six hex digits (any case, kept) after trimming and removing leading "#"; else nothing.
std::optional<std::string> parse_hex_color(std::string_view text);
PageBackground parse_background(std::optional<std::string_view> value);

// How soon a page asks for its address again when it cannot become the browser source by itself: a placeholder
// (a browser source opened before its tab had a topic turns into the browser-source page, with no script), the
// browser-source page until its script has come (its script then stops the refresh), and the busy reply of a
// server whose places are all taken.
inline constexpr int kPageRefreshSeconds = 3;

std::string placeholder_page(std::string_view message, const PageBackground& background);

}  // namespace brevant::overlay_http
