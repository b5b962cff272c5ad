// The time from an X motion event to a page's "pointer-moved" listener, through the real
// framework (gtk backend), the AppKit layer and the pointer tracker, and the process tree's
// CPU while the pointer sweeps the window at 200 moves a second. Runs on $DISPLAY without a
// window manager (positions are exact). Prints the median, 90th percentile and maximum.
//
// The page's clocks count whole milliseconds (WebKit cuts the precision of performance.now()
// and of performance.timeOrigin to 1 ms, and their sum is cut twice). The page stamps each
// event with Date.now(), the wall clock the driver reads, cut down once: the event reached
// the listener in the millisecond that begins at its stamp. Since the moves are sent at
// every phase of that millisecond, each latency is taken at the middle of its millisecond
// (stamp + 0.5 ms - sent), which leaves the median without the cut's bias.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_pointer_tracker/macos_pointer_tracker.hpp"
#include "webview/webview.hpp"

// Last: Xlib defines Bool, Status and friends as macros.
#include <X11/Xlib.h>

namespace {

constexpr int kWindowX = 100, kWindowY = 100, kWidth = 400, kHeight = 200;
constexpr double kRate = 200;
constexpr int kMoves = 1000;

// The page stamps every "pointer-moved" with the wall clock, as the driver does.
constexpr const char* kPage = R"(<!doctype html><html><body style="margin:0;height:100vh">
<script>
const seen = [];
const w = window.__WEBVIEW__;
w.listen("pointer-moved", w.label, (p) => seen.push([p[0], p[1], Date.now()]))
  .then(() => w.listen("bench-flush", null, () => w.invoke("report", { seen })))
  .then(() => w.invoke("ready", {}));
</script></body></html>)";

class Assets final : public webview::AssetSource {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    if (key != "/windows/probe.html") return std::nullopt;
    std::string_view page(kPage);
    return std::vector<std::uint8_t>(page.begin(), page.end());
  }
};

double wall_ms() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::vector<int> tree(int root) {
  std::vector<int> out{root};
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::ifstream children("/proc/" + std::to_string(out[i]) + "/task/" + std::to_string(out[i]) + "/children");
    int child = 0;
    while (children >> child) out.push_back(child);
  }
  return out;
}

// CPU seconds used so far by the process and its descendants.
double tree_cpu() {
  double ticks = 0;
  for (int pid : tree(getpid())) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    for (int i = 3; i <= 15 && fields >> f; ++i)
      if (i == 14 || i == 15) ticks += std::stod(f);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  // --without-tracker: the same sweep with no tracker installed, for the baseline.
  const bool tracker = !(argc > 1 && std::string(argv[1]) == "--without-tracker");
  std::atomic<bool> ready{false};
  std::vector<std::array<double, 3>> seen;
  std::atomic<bool> reported{false};

  webview::Context context;
  context.config.product_name = "pointer-bench";
  context.config.identifier = "dev.bladecage.pointer-bench";
  webview::WindowConfig window;
  window.label = "cage";
  window.url = "windows/probe.html";
  window.title = "probe";
  window.width = kWidth;
  window.height = kHeight;
  window.decorations = false;
  window.resizable = false;
  context.config.windows.push_back(window);
  context.assets = std::make_shared<Assets>();
  // The page listens to events through the framework's own commands.
  for (const char* key : {"plugin:event|listen", "plugin:event|unlisten"}) {
    webview::Grant grant;
    grant.windows.push_back(*webview::Pattern::compile("cage"));
    context.authority.allowed.emplace_back(key, std::vector<webview::Grant>{grant});
  }

  webview::Builder builder;
  builder.invoke_handler([&](const webview::AppHandle&, webview::InvokeRequest& request) {
    if (request.command == "ready") {
      ready = true;
    } else if (request.command == "report") {
      for (const auto& entry : std::get<webview::Json>(request.payload)["seen"])
        seen.push_back({entry[0].get<double>(), entry[1].get<double>(), entry[2].get<double>()});
      reported = true;
    } else {
      return false;
    }
    request.resolver.resolve("null");
    return true;
  });
  builder.setup([tracker](webview::App& app) -> webview::Result<void> {
    auto cage = app.handle().get_webview_window("cage");
    (void)cage->set_position(webview::PhysicalPosition{kWindowX, kWindowY});
    if (tracker) app_pointer_tracker::install_pointer_tracker(*cage);
    return {};
  });
  auto app = builder.build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().message.c_str());
    return 1;
  }
  auto handle = app->handle();

  std::map<std::pair<int, int>, double> sent;
  double idle_cpu = 0, sweep_cpu = 0, seconds = kMoves / kRate;
  std::thread driver([&] {
    Display* dpy = XOpenDisplay(nullptr);
    for (int i = 0; !ready && i < 3000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, 5, 5);
    XFlush(dpy);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double before = tree_cpu();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    idle_cpu = tree_cpu() - before;
    before = tree_cpu();
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < kMoves; ++i) {
      int x = 10 + i % (kWidth - 20), y = 10 + (i / (kWidth - 20)) * 7;
      double t = wall_ms();
      XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, kWindowX + x, kWindowY + y);
      XFlush(dpy);
      sent[{x, y}] = t;
      next += std::chrono::microseconds(static_cast<long>(1e6 / kRate));
      std::this_thread::sleep_until(next);
    }
    sweep_cpu = tree_cpu() - before;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)handle.emit("bench-flush", "null");
    for (int i = 0; tracker && !reported && i < 1000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    XCloseDisplay(dpy);
    handle.exit(0);
  });
  int code = app->run([](const webview::AppHandle&, const webview::RunEvent&) {});
  driver.join();

  // Each stamp names the millisecond [t, t + 1) in which the listener ran.
  constexpr double kStampResolution = 1.0;
  std::vector<double> latencies;
  for (const auto& [x, y, t] : seen)
    if (auto it = sent.find({static_cast<int>(x), static_cast<int>(y)}); it != sent.end())
      latencies.push_back(t + kStampResolution / 2 - it->second);
  std::printf("moves sent %zu, received %zu, matched %zu\n", sent.size(), seen.size(), latencies.size());
  std::printf("X motion -> page listener: median %.3f ms, p90 %.3f ms, max %.3f ms (each within 0.5 ms: the page's "
              "clock counts whole milliseconds)\n",
              percentile(latencies, 0.5), percentile(latencies, 0.9), percentile(latencies, 1.0));
  std::printf("process tree CPU: idle %.1f %%, sweeping at %.0f moves/s %.1f %% of one core (added %.1f %%)\n",
              100 * idle_cpu / seconds, kRate, 100 * sweep_cpu / seconds, 100 * (sweep_cpu - idle_cpu) / seconds);
  return code;
}
