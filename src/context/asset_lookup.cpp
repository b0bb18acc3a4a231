/*
 * Turns a requested path into the bytes of an embedded asset. The path is normalized to a table
 * key, a short list of candidate keys is searched in order, and the first one found that also
 * decompresses wins. resolve_asset adds the content type and, for HTML, the policy;
 * load_overlay_asset returns bare bytes and filters out HTML that was not asked for by name.
 * Nothing is cached, so each lookup decompresses again.
 */
#include "context/asset_lookup.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace brevant::context {

namespace {

const EmbeddedAsset* find_exact(const AssetTable& table, std::string_view key) {
  // The binary search relies on the table being sorted by the same byte-wise order as
  // string_view's <; an entry out of order may not be found.
  auto found = std::lower_bound(table.assets.begin(), table.assets.end(), key,
                                [](const EmbeddedAsset& asset, std::string_view k) { return asset.path < k; });
  return found != table.assets.end() && found->path == key ? &*found : nullptr;
}

// "index.html", "/index.html" and "index.html?window=overlay" all name "/index.html".
std::string asset_key(std::string_view path) {
  // With no query or fragment, find_first_of gives npos and substr keeps the whole path.
  // "//assets/a.js?v=1" becomes "/assets/a.js", and an empty path becomes "/".
  path = path.substr(0, path.find_first_of("?#"));
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return "/" + std::string(path);
}

struct Resolved {
  // The table entry that matched, which may not be the path asked for. It points into the table,
  // so the table must outlive it.
  const EmbeddedAsset* asset;
  std::vector<std::uint8_t> bytes;
};

// Exact hit, then the two HTML spellings, then the page; a stream that does not decompress counts as missing.
std::optional<Resolved> resolve_entry(const AssetTable& table, std::string_view path) {
  const std::string key = asset_key(path);
  // One trailing slash is dropped before the HTML spellings are built: "/help/" is tried as
  // "/help/", "/help.html", "/help/index.html" and "/index.html". The key "/" is left whole.
  const std::string trimmed = key.size() > 1 && key.back() == '/' ? key.substr(0, key.size() - 1) : key;
  for (const std::string& candidate : {key, trimmed + ".html", trimmed + "/index.html", std::string("/index.html")}) {
    if (const EmbeddedAsset* asset = find_exact(table, candidate)) {
      if (auto bytes = decompress_asset(*asset)) return Resolved{asset, std::move(*bytes)};
    }
  }
  return std::nullopt;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decompress_asset(const EmbeddedAsset& asset) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  // The compressed size is only a first guess at the capacity; the vector grows as needed.
  out.reserve(asset.brotli.size());
  std::array<std::uint8_t, 4096> buffer;
  const std::uint8_t* next_in = asset.brotli.data();
  std::size_t available_in = asset.brotli.size();
  // The decoder advances next_in and available_in across rounds, while the output buffer starts
  // afresh in each. A result asking for more output simply leads to the next round.
  for (;;) {
    std::uint8_t* next_out = buffer.data();
    std::size_t available_out = buffer.size();
    const auto result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Appended before the result is examined, because the call that reports success can also
    // deliver the last bytes.
    out.insert(out.end(), buffer.data(), next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
    // The whole stream was offered from the start, so a wish for more input means it is cut short.
    if (result == BROTLI_DECODER_RESULT_ERROR || result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      return std::nullopt;
    }
  }
  if (out.size() != asset.size) return std::nullopt;
  return out;
}

std::string mime_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},      {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},        {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},       {".ico", "image/x-icon"},     {".woff2", "font/woff2"},
      {".woff", "font/woff"},      {".wasm", "application/wasm"}, {".txt", "text/plain"},
  };
  for (const auto& [extension, type] : types) {
    // The comparison is case-sensitive and includes the dot, so "a.mjs" does not match ".js".
    if (ends_with(path, extension)) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<platform::Asset> resolve_asset(const AssetTable& table, std::string_view path,
                                             std::string_view content_security_policy) {
  auto resolved = resolve_entry(table, path);
  if (!resolved) return std::nullopt;
  // The type follows the entry found, not the request: "/help" served from "/help.html" is
  // text/html and so gets the policy.
  platform::Asset asset{std::move(resolved->bytes), mime_type_for(resolved->asset->path), std::nullopt};
  if (asset.mime_type == "text/html") asset.content_security_policy = std::string(content_security_policy);
  return asset;
}

std::optional<std::vector<std::uint8_t>> load_overlay_asset(const AssetTable& table, std::string_view path) {
  auto resolved = resolve_entry(table, path);
  if (!resolved) return std::nullopt;
  // The request's own spelling decides: if neither is in the table, "/missing.js" yields nothing,
  // while "/missing.html" gets the page's bytes.
  if (mime_type_for(resolved->asset->path) == "text/html" && !ends_with(path, ".html")) return std::nullopt;
  return std::move(resolved->bytes);
}

}  // namespace brevant::context
