/*
 * Turns request paths and query values into routes, asset keys and backgrounds, and builds the
 * placeholder page from a message and a background. The functions keep no state, and the parsers
 * answer bad input with an empty result, an error or a default instead of throwing on it. Paths
 * are cut at "/" before anything is decoded, and parse_background supplies the colour that
 * placeholder_page writes into its markup.
 */
#include "overlay_http/pages.hpp"

#include <array>
#include <utility>
#include <vector>

#include "overlay_http/query.hpp"
#include "overlay_http/text.hpp"

namespace brevant::overlay_http {
namespace {

// Gives one piece more than there are separators, empty ones included: "a//b" gives "a", "" and
// "b", and empty text gives one empty piece. The pieces are views into the text, which must
// outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

bool is_asset_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The count must equal the number of rows. A spare slot would hold an empty ending, which every
// key ends with, so unknown keys would get an empty type instead of the fallback. No ending here
// is the end of another, so the order of rows is free.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kContentTypes = {{
    {".js", "application/javascript"},
    {".css", "text/css"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".json", "application/json"},
    {".html", "text/html; charset=utf-8"},
    {".map", "application/json"},
}};

}  // namespace

// Each character is replaced once, so text that is already escaped is escaped again: "&lt;"
// becomes "&amp;lt;".
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Decoding comes after the split, so an escaped slash stays inside its id: "/tab/a%2Fb" gives the
// tab "a/b". The words "tab" and "overlay" are compared as sent. An id that does not decode makes
// the whole path no route.
std::optional<TabRoute> parse_tab_path(std::string_view path) {
  std::vector<std::string_view> pieces;
  for (auto piece : split(path, '/')) {
    if (!piece.empty()) pieces.push_back(piece);
  }
  if (pieces.size() == 2 && pieces[0] == "tab") {
    auto tab = decode_uri_component(pieces[1]);
    if (tab) return TabRoute{std::move(*tab), std::nullopt};
  }
  if (pieces.size() == 4 && pieces[0] == "tab" && pieces[2] == "overlay") {
    auto tab = decode_uri_component(pieces[1]);
    auto overlay = decode_uri_component(pieces[3]);
    if (tab && overlay) return TabRoute{std::move(*tab), std::move(*overlay)};
  }
  return std::nullopt;
}

std::expected<std::string, AssetPathError> asset_key_for_path(std::string_view path) {
  constexpr std::string_view kPrefix = "/assets/";
  if (!path.starts_with(kPrefix)) return std::unexpected(AssetPathError::forbidden);
  std::string_view rest = path.substr(kPrefix.size());
  for (auto piece : split(rest, '/')) {
    // Also refuses "/assets/" alone and a trailing slash, as both leave an empty piece.
    if (piece.empty() || piece == "." || piece == "..") return std::unexpected(AssetPathError::forbidden);
    for (char c : piece) {
      // Nothing is percent-decoded here; "%" is outside the class, so an escaped dot or slash is
      // refused rather than passed on in the key.
      if (!is_asset_char(c)) return std::unexpected(AssetPathError::forbidden);
    }
  }
  return "assets/" + std::string(rest);
}

std::string_view content_type_for(std::string_view key) {
  for (const auto& [ending, type] : kContentTypes) {
    if (key.ends_with(ending)) return type;
  }
  return "application/octet-stream";
}

std::optional<std::string> parse_hex_color(std::string_view text) {
  text = trim_white_space(text);
  while (text.starts_with('#')) text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  for (char c : text) {
    if (!is_hex_digit(c)) return std::nullopt;
  }
  return std::string(text);
}

// A missing or unknown value gives the transparent default. A known kind with a bad colour keeps
// its kind and takes the fallback: "solid=red" gives solid with "0f172a".
PageBackground parse_background(std::optional<std::string_view> value) {
  std::string_view text = trim_white_space(value.value_or("transparent"));
  if (text.starts_with("chroma=")) {
    return {PageBackground::Kind::chroma, parse_hex_color(text.substr(7)).value_or("00FF00")};
  }
  if (text.starts_with("solid=")) {
    return {PageBackground::Kind::solid, parse_hex_color(text.substr(6)).value_or("0f172a")};
  }
  return {};
}

std::string placeholder_page(std::string_view message, const PageBackground& background) {
  // The hex goes into the style attribute unescaped, so it must be six hex digits without "#", as
  // parse_background gives it; only the message is escaped.
  const std::string colour =
      background.kind == PageBackground::Kind::transparent ? "transparent" : "#" + background.hex;
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"" +
         std::to_string(kPageRefreshSeconds) + "\"><title>OBS/vMix overlay</title></head>"
         "<body style=\"margin:0;background:" +
         colour +
         ";color:#cbd5e1;font-family:system-ui,sans-serif;display:flex;align-items:center;"
         "justify-content:center;height:100vh;\"><div style=\"font-size:14px;opacity:0.85;"
         "background:rgba(15,23,42,0.45);padding:10px 12px;border-radius:10px;\">" +
         escape_html(message) + "</div></body></html>";
}

}  // namespace brevant::overlay_http
