// Peak memory of a check that downloads and verifies a 50 MB release, above the program
// when idle. The program is the application's update subsystem on the testing backend
// (its three plug-ins and UpdateState) after a first check that found nothing, so that
// the HTTP client and TLS are loaded in both figures. The peak is the kernel's resident
// high-water mark (VmHWM), reset to the idle resident size just before the check.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>

#include "app_updater/check.hpp"
#include "app_updater/update_state.hpp"
#include "notification/notification.hpp"
#include "store/store.hpp"
#include "updater/updater.hpp"
#include "updater_test/feed.hpp"
#include "webview/testing.hpp"

namespace {

using namespace updater_test;

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

}  // namespace

int main() {
  TempDir dir;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  TestCa ca = make_ca(dir.path());
  Key key = make_key(dir.path(), "bench");
  HttpsServer server(ca, dir.path() / "www");

  constexpr std::size_t kSize = 50u << 20;
  {
    std::string archive(kSize, '\0');
    std::mt19937_64 random(3);
    for (std::size_t i = 0; i < kSize; i += 8) {
      const std::uint64_t v = random();
      std::memcpy(archive.data() + i, &v, 8);
    }
    write_text(dir.path() / "release.tar.gz", archive);
    server.put("release.tar.gz", 200, "OK", archive, "Content-Type: application/octet-stream\r\n");
  }
  const std::string sig = text::base64_encode(sign(key, dir.path() / "release.tar.gz", "version:2.0.0"));
  const std::string manifest = "{\"version\":\"2.0.0\",\"platforms\":{\"linux-x86_64\":{\"url\":\"" +
                               server.url("release.tar.gz") + "\",\"signature\":\"" + sig + "\"}}}";
  server.put("latest.json", 204, "No Content", "");

  webview::Context ctx;
  ctx.package.name = "BladeCage";
  ctx.package.version = "1.0.0";
  ctx.config.identifier = "dev.bench.updates";
  ctx.config.plugins["updater"] = {{"endpoints", {server.url("latest.json")}},
                                   {"pubkey", key.pubkey_b64()},
                                   {"trustRoots", ca.ca_cert.string()}};
  auto app = webview::testing::builder()
                 .plugin(updater::make_plugin())
                 .plugin(notification::make_plugin())
                 .plugin(store::make_plugin())
                 .build(std::move(ctx));
  if (!app || !webview::testing::start(*app, [](const webview::AppHandle&, const webview::RunEvent&) {})) return 1;
  const webview::AppHandle handle = app->handle();
  handle.manage(app_updater::UpdateState{});

  // Idle: after a check that found nothing.
  if (!app_updater::check_and_download(handle)) return 1;
  server.put("latest.json", 200, "OK", manifest, "Content-Type: application/json\r\n");
  const long idle_kb = status_kb("VmRSS:");
  std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM to the current resident size

  auto checked = app_updater::check_and_download(handle);
  const long peak_kb = status_kb("VmHWM:");
  if (!checked) {
    std::fprintf(stderr, "check failed: %s\n", checked.error().message.c_str());
    return 1;
  }
  const bool stored = handle.state<app_updater::UpdateState>()->pending.lock()->has_value();
  const double archive_mb = static_cast<double>(kSize) / (1 << 20);
  const double above_mb = static_cast<double>(peak_kb - idle_kb) / 1024.0;
  std::printf("archive %.1f MiB, downloaded and stored: %s\n", archive_mb, stored ? "yes" : "no");
  std::printf("idle resident %.1f MiB, peak during the check %.1f MiB\n", idle_kb / 1024.0, peak_kb / 1024.0);
  std::printf("peak above idle %.1f MiB = %.2f times the archive (goal: under 1.30)\n", above_mb, above_mb / archive_mb);
  return 0;
}
