// The pages an executable embeds: the test build's carry the test hooks and the stand-in's origin, the
// normal build's neither, though both come out of one build tree.
#include <gtest/gtest.h>

#include <string_view>

#include "context/asset_lookup.hpp"
#include "context/asset_table.hpp"

namespace brevant::context {
namespace {

constexpr bool kTestBuild = BREVANT_EXPECT_TEST_BUILD;

// Whether any embedded file holds the text.
bool embedded_files_hold(std::string_view text) {
  bool found = false;
  for (const EmbeddedAsset& asset : embedded_asset_table().assets) {
    auto bytes = decompress_asset(asset);
    EXPECT_TRUE(bytes.has_value()) << asset.path << " does not decompress";
    if (!bytes) continue;
    std::string_view content(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    found = found || content.find(text) != std::string_view::npos;
  }
  return found;
}

TEST(EmbeddedInterface, TestHooksAndTheStandInOriginAreInTheTestBuildAlone) {
  ASSERT_FALSE(embedded_asset_table().assets.empty());
  EXPECT_EQ(embedded_files_hold("__BREVANT_TEST__"), kTestBuild) << "the page's test object";
  EXPECT_EQ(embedded_files_hold(BREVANT_STANDIN_ORIGIN), kTestBuild) << "the stand-in's origin";
}

}  // namespace
}  // namespace brevant::context
