// Verifying the minisign signature of a 50 MB archive beside its floor: hashing the same
// bytes once with libsodium's BLAKE2b-512 (what the prehashed signature covers).
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <random>

#include "updater/updater.hpp"
#include "updater_test/feed.hpp"

namespace {

using namespace updater_test;

constexpr std::size_t kSize = 50u << 20;
std::vector<std::uint8_t> g_data;
std::string g_signature, g_pubkey;

void set_up() {
  static TempDir dir;
  g_data.resize(kSize);
  std::mt19937_64 random(42);
  for (std::size_t i = 0; i < kSize; i += 8) {
    const std::uint64_t v = random();
    std::memcpy(g_data.data() + i, &v, 8);
  }
  write_text(dir.path() / "archive", std::string_view(reinterpret_cast<const char*>(g_data.data()), kSize));
  Key key = make_key(dir.path(), "bench");
  g_signature = text::base64_encode(sign(key, dir.path() / "archive", "version:2.0.0"));
  g_pubkey = key.pubkey_b64();
}

void BM_Verify(benchmark::State& state) {
  for (auto _ : state) {
    auto ok = updater::verify_minisign(g_data, g_signature, g_pubkey, "2.0.0", true);
    if (!ok) state.SkipWithError(ok.error().message.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_HashFloor(benchmark::State& state) {
  std::uint8_t digest[crypto_generichash_BYTES_MAX];
  for (auto _ : state) {
    crypto_generichash(digest, sizeof digest, g_data.data(), g_data.size(), nullptr, 0);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_HashFloor)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (sodium_init() < 0) return 1;
  set_up();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
