// A program that restarts itself once through AppHandle::restart and reports, in files of
// the folder named by RESTART_PROBE_OUT, what each of its two runs saw.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "webview/webview.hpp"

namespace fs = std::filesystem;
using namespace webview;

namespace {

// Serves the page and its script from memory, keyed by path with a leading slash; std::less<> lets
// find take the string_view key without building a string.
class Assets final : public AssetSource {
 public:
  std::map<std::string, std::string, std::less<>> files{
      {"/windows/main.html",
       R"(<!doctype html><html><head><meta charset="UTF-8"><title>p</title>)"
       R"(<script type="module" src="/assets/main.js"></script></head><body></body></html>)"},
      {"/assets/main.js", R"(window.__WEBVIEW__.invoke("loaded", {});)"},
  };
  // An unknown path gives nullopt; a known one gives a copy of its text as bytes.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    auto it = files.find(key);
    if (it == files.end()) return std::nullopt;
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
};

// Lists this process's children whose command name begins with "WebKit" by reading the stat file
// of every numeric /proc entry. The name lies between the first '(' and the last ')', since it may
// hold parentheses itself; state and parent pid follow the last one.
std::vector<long> webkit_children() {
  std::vector<long> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto open = stat.find('('), close = stat.rfind(')');
    // A process that has gone leaves stat empty, so it is skipped here.
    if (open == std::string::npos || close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) continue;
    if (ppid == getpid() && stat.substr(open + 1, 6) == "WebKit") found.push_back(std::stol(entry.path().filename()));
  }
  return found;
}

void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

int main(int, char** argv) {
  const char* dir = std::getenv("RESTART_PROBE_OUT");
  // Exit codes 2 and 3 differ from 0, so the test sees a failed start as a failure.
  if (dir == nullptr) return 2;
  const fs::path out(dir);
  // The first run writes "first"; its presence tells the relaunched process that it is the second
  // run, so the folder must start empty.
  const bool second = fs::exists(out / "first");
  constexpr int kInherited = 20;  // a descriptor opened without close-on-exec by the first run
  if (!second) {
    // dup2 places the file at descriptor 20 without close-on-exec; the second run looks at where
    // 20 points.
    int fd = open((out / "inherited").c_str(), O_CREAT | O_WRONLY, 0600);
    dup2(fd, kInherited);
    close(fd);
  }

  Context ctx;
  ctx.package.name = "Probe";
  ctx.config.product_name = "Probe";
  ctx.config.identifier = "dev.bladecage.restartprobe";
  WindowConfig main;
  main.label = "main";
  main.url = "windows/main.html";
  main.title = "Probe";
  ctx.config.windows = {main};
  ctx.assets = std::make_shared<Assets>();

  Builder builder;
  // The page's script sends "loaded" once the page has loaded, in each of the two runs.
  builder.invoke_handler([&](const AppHandle& app, InvokeRequest& request) {
    if (request.command != "loaded") return false;
    request.resolver.resolve("null");
    std::ostringstream report;
    // Lines one and two are the pid and argv[0]; in the first run a third line lists the WebKit
    // child pids separated by spaces.
    report << getpid() << "\n" << argv[0] << "\n";
    if (!second) {
      for (long pid : webkit_children()) report << pid << " ";
      write(out / "first", report.str() + "\n");
      // Restart is called from a worker thread; "returned" is written only if the call comes back,
      // and the test expects that file not to exist.
      std::thread([app, out] {
        app.restart();
        write(out / "returned", "");
      }).detach();
    } else {
      // The number may have been taken again by this run; what counts is the file.
      std::error_code ec;
      // Only a descriptor 20 that still points at the first run's file counts as open; another
      // target or no descriptor gives "closed".
      const bool kept = fs::read_symlink("/proc/self/fd/" + std::to_string(kInherited), ec) == out / "inherited";
      report << (kept ? "open" : "closed") << "\n";
      std::ifstream first(out / "first");
      std::string line;
      for (int i = 0; i < 3 && std::getline(first, line); ++i) {}
      std::istringstream old(line);
      int alive = 0, count = 0;
      // kill with signal 0 only tests that the pid exists; count is the number of pids listed,
      // alive the number still present.
      for (long pid; old >> pid; ++count)
        if (kill(static_cast<pid_t>(pid), 0) == 0) ++alive;
      report << count << " " << alive << "\n";
      write(out / "second", report.str());
      app.exit(0);
    }
    return true;
  });
  auto app = builder.build(std::move(ctx));
  if (!app) return 3;
  return app->run([&](const AppHandle&, const RunEvent& event) {
    // Written only in the first run, when its Exit event arrives before the relaunch.
    if (event.kind == RunEventKind::Exit && !second) write(out / "exit-seen", "");
  });
}
