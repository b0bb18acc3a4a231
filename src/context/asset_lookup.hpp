#pragma once
// Finding an embedded asset by path, as the web views and the overlay server ask for it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/asset_table.hpp"
#include "platform/shell_context.hpp"

namespace brevant::context {

// Decompresses one stored stream; nothing when the stream is broken or its length is not the recorded one.
std::optional<std::vector<std::uint8_t>> decompress_asset(const EmbeddedAsset& asset);

// The content type that follows the path's extension.
std::string mime_type_for(std::string_view path);

// Resolves a path the way the shell serves it: an exact hit, then the path + ".html", then the path +
// "/index.html", and last the page "index.html" itself. A query or fragment is ignored. HTML pages carry
// the content-security policy.
std::optional<platform::Asset> resolve_asset(const AssetTable& table, std::string_view path,
                                             std::string_view content_security_policy);

// What the overlay server may serve: the asset's bytes, or nothing when the lookup fell back to the page
// for a path that does not end in ".html".
std::optional<std::vector<std::uint8_t>> load_overlay_asset(const AssetTable& table, std::string_view path);

}  // namespace brevant::context
