/*
 * Serves embedded files by key from a sorted table of Brotli-compressed entries, inflating each
 * one anew on every lookup. AssetStore holds only spans over the generated tables, so those tables
 * must outlive it; embedded_asset_store points it at them, and every page gets the same
 * script-hash list.
 */
#include "exe_desktop/asset_store.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace exe_desktop {

AssetStore::AssetStore(std::span<const AssetEntry> entries, std::span<const std::string_view> script_hashes)
    : entries_(entries), script_hashes_(script_hashes) {}

// Feeds the compressed bytes to the decoder at most 4096 at a time and drains its output through a
// 4096-byte buffer, appending whatever each call wrote; a 10,000-byte input goes in as 4096, 4096
// and 1808 bytes.
std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> stored) {
  constexpr std::size_t kPiece = 4096;
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(stored.size());
  std::uint8_t piece[kPiece];
  std::size_t offset = 0;
  std::size_t available_in = 0;
  const std::uint8_t* next_in = nullptr;
  for (;;) {
    if (available_in == 0 && offset < stored.size()) {
      available_in = std::min(kPiece, stored.size() - offset);
      next_in = stored.data() + offset;
      offset += available_in;
    }
    std::size_t available_out = kPiece;
    std::uint8_t* next_out = piece;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                               &available_out, &next_out, nullptr);
    out.insert(out.end(), piece, next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The decoder still wants input but every stored byte has been handed over, so the stream
        // is truncated; stopping here keeps the loop from spinning forever.
        if (offset >= stored.size() && available_in == 0) return std::nullopt;  // cut short
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

// The entries must be sorted by key for this binary search; a missing key and a stream that fails
// to decode both give nullopt, so a caller cannot tell them apart.
std::optional<std::vector<std::uint8_t>> AssetStore::get(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == entries_.end() || it->key != key) return std::nullopt;
  return decompress_brotli(it->stored);
}

std::vector<std::string> AssetStore::script_hashes(std::string_view /*page_key*/) const {
  // The per-page hash map is empty: every page gets exactly the script hashes.
  return {script_hashes_.begin(), script_hashes_.end()};
}

AssetStore embedded_asset_store() {
  return AssetStore({generated::kAssets, generated::kAssetCount},
                    {generated::kScriptHashes, generated::kScriptHashCount});
}

}  // namespace exe_desktop
