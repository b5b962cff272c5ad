/*
 * Checks the asset store against brotli streams built in the test and against the embedded assets:
 * exact key lookup, refusal of truncated or invalid streams, and script hashes that are the same
 * for every page.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>

#include "exe_desktop/asset_store.hpp"

using exe_desktop::AssetEntry;
using exe_desktop::AssetStore;

namespace {

// Compresses at quality 5 into a buffer sized from the encoder's worst-case bound plus slack; size
// is in and out, so after the call it holds the real compressed length that the resize trims to.
std::vector<std::uint8_t> compress(const std::string& text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

std::string text_of(const std::optional<std::vector<std::uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

}  // namespace

TEST(AssetStore, ExactKeysAndDamagedStreams) {
  // A content larger than one 4096-byte piece on both sides of the decoder.
  std::string big;
  for (int i = 0; i < 20000; ++i) big += std::to_string(i * 7919 % 10007) + ",";
  const auto page = compress("<!doctype html><title>x</title>");
  const auto large = compress(big);
  auto cut = large;
  // Half of a valid stream: the lookup must answer nothing rather than a partial text.
  cut.resize(cut.size() / 2);
  std::vector<std::uint8_t> garbage = {0x1b, 0xff, 0xff, 0xff, 0x00, 0x42};
  const std::vector<AssetEntry> entries = {
      {"/assets/big.js", large}, {"/assets/cut.js", cut}, {"/assets/garbage.css", garbage},
      {"/windows/cage.html", page}};
  const std::string_view hashes[] = {"'sha256-a'", "'sha256-b'"};
  AssetStore store(entries, hashes);

  EXPECT_EQ(text_of(store.get("/windows/cage.html")), "<!doctype html><title>x</title>");
  EXPECT_EQ(text_of(store.get("/assets/big.js")), big);
  // Keys match byte for byte: no added slash, case folding, index fallback, trailing slash or
  // empty key is accepted.
  for (std::string_view missing : {"windows/cage.html", "/WINDOWS/CAGE.HTML", "/", "/index.html",
                                   "/windows/cage.htm", "/windows/cage.html/", ""})
    EXPECT_FALSE(store.get(missing).has_value()) << missing;
  EXPECT_FALSE(store.get("/assets/cut.js").has_value());
  EXPECT_FALSE(store.get("/assets/garbage.css").has_value());
  EXPECT_EQ(store.entries().size(), 4u);
  // The hashes do not depend on the key: a page without an entry, and even "/x", gets both given
  // hashes.
  EXPECT_EQ(store.script_hashes("/windows/cage.html"), store.script_hashes("/windows/tray.html"));
  EXPECT_EQ(store.script_hashes("/x").size(), 2u);
}

TEST(EmbeddedAssets, PagesModulesFontsAndNotices) {
  AssetStore store = exe_desktop::embedded_asset_store();
  std::size_t scripts = 0, fonts = 0, pages = 0;
  for (const AssetEntry& entry : store.entries()) {
    ASSERT_EQ(entry.key.substr(0, 1), "/");
    auto content = store.get(entry.key);
    ASSERT_TRUE(content.has_value()) << entry.key;
    const std::string key(entry.key);
    if (key.ends_with(".js")) ++scripts;
    if (key.ends_with(".woff2")) {
      ++fonts;
      // The brotli layer is removed; the font's own compression stays.
      ASSERT_GE(content->size(), 4u);
      EXPECT_EQ(std::string(content->begin(), content->begin() + 4), "wOF2") << key;
    }
    if (key.starts_with("/windows/")) ++pages;
  }
  EXPECT_EQ(pages, 5u);
  EXPECT_EQ(fonts, 5u);
  for (const char* label : {"cage", "tray", "indicator", "blade-details", "update"})
    EXPECT_TRUE(store.get(std::string("/windows/") + label + ".html").has_value()) << label;
  EXPECT_TRUE(store.get("/licenses/page-libraries.txt").has_value());
  EXPECT_TRUE(store.get("/licenses/native-packages.html").has_value());

  const auto hashes = store.script_hashes("/windows/cage.html");
  EXPECT_EQ(hashes.size(), scripts);
  for (const auto& hash : hashes) {
    // 53 characters: "'sha256-" is 8, a 32-byte digest in base64 is 44 ending in one '=', and the
    // closing quote is 1.
    EXPECT_EQ(hash.size(), 53u) << hash;
    EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("='")) << hash;
  }
  EXPECT_EQ(hashes, store.script_hashes("/windows/update.html"));
  const std::string cage = text_of(store.get("/windows/cage.html"));
  EXPECT_NE(cage.find("<title>BladeCage</title>"), std::string::npos);
}
