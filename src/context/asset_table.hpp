#pragma once
// The embedded interface: every file of the interface build, stored as one brotli stream each.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace brevant::context {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-AbCd1234.js"
  std::span<const std::uint8_t> brotli;
  std::size_t size;  // decompressed
};

struct AssetTable {
  std::span<const EmbeddedAsset> assets;  // sorted by path
};

// The table generated from the interface build (linked from brevant_assets).
const AssetTable& embedded_asset_table();

}  // namespace brevant::context
