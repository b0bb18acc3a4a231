/*
 * Builds small in-memory asset tables and checks what a path resolves to, which fallback answers a
 * miss, and what media type and policy come with the result. The fixture's add() compresses one
 * file and rebuilds the table, and the lookups then find a path in it and decompress the stored
 * stream. A test therefore adds its files first and looks them up afterwards. The media type
 * mapping is checked separately, without a table.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "context/asset_lookup.hpp"

namespace {

using brevant::context::AssetTable;
using brevant::context::EmbeddedAsset;

// A small table built the way the packer builds the real one.
class AssetFixture : public testing::Test {
 protected:
  void add(std::string path, const std::string& content) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    std::size_t size = out.size();
    // The size variable goes in as the buffer's capacity and comes back as the compressed length,
    // so the resize below cuts off the unused tail.
    ASSERT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                      reinterpret_cast<const std::uint8_t*>(content.data()), &size, out.data()));
    out.resize(size);
    streams_.push_back(std::move(out));
    paths_.push_back(std::move(path));
    // The entry refers to the stored stream and owns no copy. The deque matters here: its
    // push_back leaves references to earlier elements valid.
    entries_.push_back({paths_.back(), streams_.back(), content.size()});
    // Keeps the entries in path order, whatever order a test adds them in.
    std::sort(entries_.begin(), entries_.end(), [](auto& a, auto& b) { return a.path < b.path; });
    table_ = AssetTable{entries_};
  }
  std::string text_of(const std::optional<brevant::platform::Asset>& asset) {
    return asset ? std::string(asset->bytes.begin(), asset->bytes.end()) : "<none>";
  }

  std::deque<std::vector<std::uint8_t>> streams_;
  std::deque<std::string> paths_;
  std::vector<EmbeddedAsset> entries_;
  AssetTable table_;
};

TEST_F(AssetFixture, ResolvesExactHitsThenEachFallback) {
  add("/index.html", "<page>");
  add("/assets/index-AbCd1234.js", std::string(20000, 'x') + "console.log(1)");
  add("/help.html", "<help>");
  add("/guide/index.html", "<guide>");

  const std::pair<std::string, std::string> cases[] = {
      {"index.html", "<page>"},
      {"/index.html", "<page>"},
      {"index.html?window=overlay&id=1", "<page>"},
      {"help", "<help>"},
      {"guide", "<guide>"},
      {"guide/", "<guide>"},
      {"assets/missing-00000000.js", "<page>"},
      {"no/such/thing", "<page>"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(text_of(resolve_asset(table_, path, "csp")), expected) << path;

  const auto script = resolve_asset(table_, "assets/index-AbCd1234.js", "csp");
  ASSERT_TRUE(script);
  // 20000 filler bytes plus the 14 of "console.log(1)".
  EXPECT_EQ(script->bytes.size(), 20014u);
  EXPECT_EQ(script->mime_type, "text/javascript");
  EXPECT_FALSE(script->content_security_policy);

  // A missing stylesheet gets the page, so type and policy follow the file served and not the path
  // asked for.
  const auto page = resolve_asset(table_, "assets/nothing.css", "csp");
  EXPECT_EQ(page->mime_type, "text/html");
  EXPECT_EQ(page->content_security_policy, "csp");
}

TEST_F(AssetFixture, DecompressesEachRequestIntoItsOwnBuffer) {
  add("/index.html", "<page>");
  auto first = resolve_asset(table_, "index.html", "");
  auto second = resolve_asset(table_, "index.html", "");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->bytes, second->bytes);
  // Both results are still alive here, so different addresses prove separate buffers.
  EXPECT_NE(first->bytes.data(), second->bytes.data());
}

TEST_F(AssetFixture, BrokenStreamCountsAsMissing) {
  add("/index.html", "<page>");
  add("/assets/broken-00000000.css", "body{}");
  // The table sees this change because its entry refers to these same bytes.
  streams_.back().back() ^= 0xff;  // corrupt the end of the stream
  EXPECT_EQ(text_of(resolve_asset(table_, "assets/broken-00000000.css", "")), "<page>");
}

TEST_F(AssetFixture, OverlayProviderRefusesThePageFallback) {
  add("/index.html", "<page>");
  add("/assets/obsMain-12345678.css", "body{}");
  auto bytes = [&](std::string_view path) {
    auto found = load_overlay_asset(table_, path);
    return found ? std::string(found->begin(), found->end()) : "<none>";
  };
  EXPECT_EQ(bytes("index.html"), "<page>");
  EXPECT_EQ(bytes("assets/obsMain-12345678.css"), "body{}");
  // The same miss through resolve_asset would answer "<page>".
  EXPECT_EQ(bytes("assets/missing-00000000.js"), "<none>");
}

TEST(MimeTypes, FollowTheExtension) {
  EXPECT_EQ(brevant::context::mime_type_for("/a.html"), "text/html");
  EXPECT_EQ(brevant::context::mime_type_for("/a.js"), "text/javascript");
  EXPECT_EQ(brevant::context::mime_type_for("/a.css"), "text/css");
  EXPECT_EQ(brevant::context::mime_type_for("/a.bin"), "application/octet-stream");
}

}  // namespace
