#pragma once
// The pages, modules, style sheets, fonts and licence notices compiled into the program,
// each as one brotli stream, decompressed anew on every request.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webview/webview.hpp"

namespace exe_desktop {

struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> stored;  // one complete brotli stream
};

class AssetStore final : public webview::AssetSource {
 public:
  // entries must be sorted by key in byte order, keys unique.
  AssetStore(std::span<const AssetEntry> entries, std::span<const std::string_view> script_hashes);

  // The decompressed asset of exactly this key (case-sensitive), or nothing when the key
  // is unknown or its stream is damaged or cut short.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  // Every (key, stored bytes) pair, without decompressing.
  [[nodiscard]] std::span<const AssetEntry> entries() const { return entries_; }
  // The script hashes, then the page's own further hashes (none are configured).
  [[nodiscard]] std::vector<std::string> script_hashes(std::string_view page_key) const;
  void setup() const override {}

 private:
  std::span<const AssetEntry> entries_;
  std::span<const std::string_view> script_hashes_;
};

// Decompresses one brotli stream: in pieces of 4096 bytes, output 4096 bytes at a time;
// nothing unless the stream ends properly.
std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> stored);

// The store over the tables generated at build time from the page build.
AssetStore embedded_asset_store();

namespace generated {
extern const AssetEntry kAssets[];
extern const std::size_t kAssetCount;
extern const std::string_view kScriptHashes[];
extern const std::size_t kScriptHashCount;
}  // namespace generated

}  // namespace exe_desktop
