// Unpacking a 50 MB release archive and swapping it in place of an install tree, beside
// `tar -xzf` of the same archive into an empty folder. The install also checks both trees
// against their markers and the new one's links, and removes the previous tree after the
// swap; tar has no tree to replace.
#include <benchmark/benchmark.h>

#include <random>

#include "updater/updater.hpp"
#include "updater_test/feed.hpp"

namespace {

using namespace updater_test;

TempDir* g_dir = nullptr;
fs::path g_archive;
std::vector<std::uint8_t> g_bytes;

// Writes an install tree's marker listing these files (and itself).
void write_marker(const fs::path& tree, std::vector<std::string> files) {
  std::string text = "An installed BladeCage.\nfiles:\n";
  files.emplace_back(updater::kInstallTreeMarker);
  for (const auto& f : files) text += f + "\n";
  write_text(tree / std::string(updater::kInstallTreeMarker), text);
}

// An install tree of 50 files of 1 MiB each that do not compress (like a built program's
// sections and assets that are compressed already), the program first, with its marker,
// packed as scripts/package packs it.
void set_up() {
  g_dir = new TempDir();
  const fs::path tree = g_dir->path() / "tree";
  std::mt19937_64 random(7);
  std::string chunk(1u << 20, '\0');
  std::vector<std::string> files;
  for (int i = 0; i < 50; ++i) {
    for (std::size_t k = 0; k < chunk.size(); k += 8) {
      const std::uint64_t v = random();
      std::memcpy(chunk.data() + k, &v, 8);
    }
    files.push_back(i == 0 ? std::string(updater::kInstallTreeProgram) : "share/file" + std::to_string(i));
    write_text(tree / files.back(), chunk);
  }
  fs::permissions(tree / std::string(updater::kInstallTreeProgram), fs::perms::owner_exec, fs::perm_options::add);
  write_marker(tree, files);
  g_archive = g_dir->path() / "release.tar.gz";
  must("tar --create --gzip --file " + quote(g_archive) + " --transform 's,^\\.,bladecage-2.0.0,S' -C " +
       quote(tree) + " .");
  const std::string text = read_text(g_archive);
  g_bytes.assign(text.begin(), text.end());
  const fs::path app = g_dir->path() / "apps" / "BladeCage";
  write_text(app / std::string(updater::kInstallTreeProgram), "old");
  write_marker(app, {std::string(updater::kInstallTreeProgram)});
}

void BM_InstallAndSwap(benchmark::State& state) {
  const fs::path app = g_dir->path() / "apps" / "BladeCage";
  for (auto _ : state) {
    auto ok = updater::install_into(app, g_bytes);
    if (!ok) state.SkipWithError(ok.error().message.c_str());
  }
  state.counters["archive_MB"] = static_cast<double>(g_bytes.size()) / 1e6;
}

void BM_TarXzf(benchmark::State& state) {
  const fs::path out = g_dir->path() / "tar-out";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();
    must("tar -xzf " + quote(g_archive) + " -C " + quote(out));
  }
}

BENCHMARK(BM_InstallAndSwap)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TarXzf)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  set_up();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete g_dir;
  return 0;
}
