// The application for the end-to-end tests of the self-update: the real program, with the
// updater's feed settings of its generated configuration taken from the environment, so
// that one build can be pointed at a local HTTPS feed started by the test:
//   BLADECAGE_E2E_UPDATE_ENDPOINT     the manifest's https address
//   BLADECAGE_E2E_UPDATE_PUBKEY_FILE  the minisign public-key file
//   BLADECAGE_E2E_UPDATE_TRUST_ROOTS  the PEM file of the feed's certificate authority
// and its version from the file `bladecage.version` beside the executable when there is
// one, so that an install tree can carry a release of another version.
// This program is built for the tests only and never installed.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "exe_desktop/app.hpp"
#include "exe_desktop/asset_store.hpp"
#include "exe_desktop/config.hpp"
#include "semver/semver.hpp"
#include "text/text.hpp"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

webview::Context feed_context() {
  webview::Context context = exe_desktop::context_creation_closure(exe_desktop::embedded_asset_store());
  webview::Json& updater = context.config.plugins["updater"];
  if (const char* endpoint = std::getenv("BLADECAGE_E2E_UPDATE_ENDPOINT"))
    updater["endpoints"] = webview::Json::array({std::string(endpoint)});
  if (const char* key = std::getenv("BLADECAGE_E2E_UPDATE_PUBKEY_FILE")) updater["pubkey"] = text::base64_encode(read_file(key));
  if (const char* roots = std::getenv("BLADECAGE_E2E_UPDATE_TRUST_ROOTS")) updater["trustRoots"] = std::string(roots);

  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  if (exe.ends_with(" (deleted)")) exe.resize(exe.size() - 10);
  const auto version_file = std::filesystem::path(exe).parent_path() / "bladecage.version";
  if (std::filesystem::exists(version_file)) {
    std::string text = read_file(version_file);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    auto version = semver::parse(text);
    if (!version) throw std::runtime_error("invalid version in " + version_file.string());
    context.package.version = semver::to_string(*version);
  }
  return context;
}

}  // namespace

int main() { exe_desktop::run_app_with(feed_context); }
