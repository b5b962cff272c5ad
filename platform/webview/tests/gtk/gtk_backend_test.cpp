// The gtk backend for real, under an Xvfb started for this test program.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "webview/webview.hpp"

namespace webview {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ---- an X server and a home folder of our own ------------------------------------------

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    char tmpl[] = "/tmp/webview-gtk-home-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    home = tmpl;
    setenv("HOME", home.c_str(), 1);
    for (const char* v : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "WAYLAND_DISPLAY"}) unsetenv(v);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    for (int n = 100 + getpid() % 300, tries = 0; tries < 40; ++n, ++tries) {
      if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      std::string display = ":" + std::to_string(n);
      pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // no stray server when a test crashes
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
      }
      std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      for (int i = 0; i < 500; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) { pid = -1; break; }  // lost the race: next number
        if (fs::exists(socket)) break;
        std::this_thread::sleep_for(10ms);
      }
      if (pid > 0 && fs::exists(socket)) {
        server = pid;
        setenv("DISPLAY", display.c_str(), 1);
        return;
      }
      if (pid > 0) { kill(pid, SIGKILL); waitpid(pid, nullptr, 0); }
    }
  }
  void TearDown() override {
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
    if (!home.empty()) fs::remove_all(home);
  }
  pid_t server = -1;
  std::string home;
};

XvfbEnvironment* const xvfb = static_cast<XvfbEnvironment*>(::testing::AddGlobalTestEnvironment(new XvfbEnvironment));

#define REQUIRE_DISPLAY()                                                                   \
  do {                                                                                      \
    ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "Xvfb is not installed";               \
    ASSERT_GT(xvfb->server, 0) << "Xvfb did not start";                                     \
  } while (0)

// ---- pages -------------------------------------------------------------------------------

class Assets final : public AssetSource {
 public:
  std::map<std::string, std::string, std::less<>> files;
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    auto it = files.find(key);
    if (it == files.end()) return std::nullopt;
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
};

std::string page(const char* module) {
  return std::string(R"(<!doctype html><html lang="en"><head><meta charset="UTF-8"><title>t</title>)") +
         R"(<script type="module" crossorigin src="/assets/)" + module + R"("></script></head><body></body></html>)";
}

constexpr const char* main_js = R"JS(
const w = window.__WEBVIEW__;
const report = (body) => w.invoke("report", body);
await w.listen("poke", null, (payload) => report({ step: "poke", label: w.label, payload }));
await w.listen("poke-own", w.label, (payload) => report({ step: "own", label: w.label, payload }));
const stop = await w.listen("gone", null, () => report({ step: "gone", label: w.label }));
await stop();
const echoed = await w.invoke("echo", { a: [1, "x"], skip: undefined });
let missing = null;
try { await w.invoke("nope", {}); } catch (e) { missing = e; }
let refused = null;
try { await w.invoke("plugin:window|title", {}); } catch (e) { refused = e; }
const json = await fetch("/assets/data.json");
const mime = (await json.clone().blob()).type;
let absent = "served";
try { await fetch("/assets/none.js"); } catch (e) { absent = "failed"; }
await report({ step: "ready", label: w.label, echoed, missing, refused,
               mime, data: await json.json(), absent,
               dark: matchMedia("(prefers-color-scheme: dark)").matches });
)JS";

constexpr const char* second_js = R"JS(
const w = window.__WEBVIEW__;
await w.listen("poke-own", null, (payload) => w.invoke("report", { step: "own", label: w.label, payload }));
await w.invoke("report", { step: "ready", label: w.label });
)JS";

Grant local(std::string_view label) {
  Grant g;
  g.windows.push_back(*Pattern::compile(label));
  return g;
}

Context context(std::shared_ptr<Assets> assets) {
  Context ctx;
  ctx.package.name = "Test";
  ctx.config.product_name = "Test";
  ctx.config.identifier = "dev.bladecage.webviewtest";
  WindowConfig main;
  main.label = "main";
  main.url = "windows/main.html";
  main.title = "Main Window";
  main.width = 640;
  main.height = 480;
  main.theme = Theme::Dark;
  WindowConfig second;
  second.label = "second";
  second.url = "windows/second.html";
  second.title = "Second";
  second.width = 300;
  second.height = 200;
  second.visible = false;
  second.resizable = false;
  second.decorations = false;
  ctx.config.windows = {main, second};
  for (const char* key : {"plugin:event|listen", "plugin:event|unlisten"})
    ctx.authority.allowed.push_back({key, {local("main"), local("second")}});
  assets->files["/windows/main.html"] = page("main.js");
  assets->files["/windows/second.html"] = page("second.js");
  assets->files["/assets/main.js"] = main_js;
  assets->files["/assets/second.js"] = second_js;
  assets->files["/assets/data.json"] = R"({"k":1})";
  ctx.assets = assets;
  return ctx;
}

// Ends the run after a while in any case, so that a broken page fails instead of hanging.
// The timer goes with the loop's main context; remove it after the run.
guint guard(const AppHandle& app) {
  return g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, 30,
      +[](gpointer data) -> gboolean {
        static_cast<AppHandle*>(data)->exit(7);
        return G_SOURCE_REMOVE;
      },
      new AppHandle(app), +[](gpointer data) { delete static_cast<AppHandle*>(data); });
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// This program, like the shipped one, links the framework without webview_testing: no part
// of the testing backend comes along with it.
TEST(GtkBackend, TheTestingBackendIsNotPartOfTheLibrary) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  FILE* pipe = popen(("nm -C '" + self + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string symbols;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) symbols.append(chunk, n);
  ASSERT_EQ(pclose(pipe), 0);
  ASSERT_NE(symbols.find("webview::Builder::build"), std::string::npos) << "the symbol table was not read";
  for (const char* part : {"webview::testing::", "::TestingBackend::", "::TestingTray::", "make_testing_tray"})
    EXPECT_EQ(symbols.find(part), std::string::npos) << part;
}

TEST(GtkBackend, PagesCommandsEventsAndWindows) {
  REQUIRE_DISPLAY();
  setenv("WEBVIEW_TRACE_LOADS", "1", 1);
  auto assets = std::make_shared<Assets>();
  std::mutex mutex;
  std::vector<Json> reports;
  bool poked = false;

  Builder builder;
  builder.invoke_handler([&](const AppHandle& app, InvokeRequest& r) {
    if (r.command == "echo") {
      r.resolver.resolve(std::get<Json>(r.payload).dump());
      return true;
    }
    if (r.command != "report") return false;
    Json body = std::get<Json>(r.payload);
    body["window"] = r.window_label;  // the sender the framework names
    int ready = 0, heard = 0;
    {
      std::lock_guard lock(mutex);
      reports.push_back(body);
      for (const auto& j : reports) (j["step"] == "ready" ? ready : heard) += 1;
    }
    r.resolver.resolve("null");
    if (ready == 2 && !poked) {
      poked = true;
      // From a worker: events are posted to the pages.
      std::thread([app] {
        (void)app.emit("poke", R"({"n":1})");
        (void)app.emit("gone", "null");
        (void)app.emit_to("main", "poke-own", "2");
        (void)app.emit_to("second", "poke-own", "3");
        (void)app.emit_to("nobody", "poke-own", "4");
      }).detach();
    }
    if (heard == 3) {
      // All expected events arrived; give stray ones a moment to show up, then leave.
      std::thread([app] {
        std::this_thread::sleep_for(300ms);
        app.exit(0);
      }).detach();
    }
    return true;
  });
  guint timer = 0;
  struct Seen {
    std::string title;
    std::optional<PhysicalSize> main_size, second_size;
    std::optional<bool> main_visible, second_visible;
    std::optional<PhysicalPosition> moved;
    std::optional<Monitor> primary;
  } seen;
  builder.setup([&](App& app) -> Result<void> {
    auto h = app.handle();
    timer = guard(h);
    auto main = h.get_webview_window("main");
    auto second = h.get_webview_window("second");
    if (!main || !second) return std::unexpected(Error{"windows missing at setup"});
    seen.title = gtk_window_get_title(GTK_WINDOW(main->native_window()));
    seen.main_size = main->outer_size().value_or(PhysicalSize{});
    seen.second_size = second->outer_size().value_or(PhysicalSize{});
    seen.main_visible = main->is_visible().value_or(false);
    seen.second_visible = second->is_visible().value_or(true);
    (void)second->set_position(LogicalPosition{100, 50});
    seen.moved = second->outer_position().value_or(PhysicalPosition{});
    if (auto p = main->primary_monitor(); p && *p) seen.primary = **p;
    return {};
  });
  auto app = builder.build(context(assets));
  ASSERT_TRUE(app) << app.error().message;

  // Capture the load trace written to standard error.
  std::string trace = xvfb->home + "/trace.txt";
  int saved = dup(2);
  int file = open(trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, 2);
  std::vector<RunEvent> events;
  int code = app->run([&](const AppHandle&, const RunEvent& e) {
    if (e.kind != RunEventKind::WindowEvent) events.push_back(e);
  });
  g_source_remove(timer);
  dup2(saved, 2);
  close(file);
  close(saved);
  unsetenv("WEBVIEW_TRACE_LOADS");

  EXPECT_EQ(code, 0);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, RunEventKind::Ready);
  EXPECT_EQ(events[events.size() - 2].kind, RunEventKind::ExitRequested);
  EXPECT_EQ(events.back().kind, RunEventKind::Exit);

  EXPECT_EQ(seen.title, "Main Window");
  EXPECT_EQ(seen.main_size->width, 640u);
  EXPECT_EQ(seen.main_size->height, 480u);
  EXPECT_EQ(seen.second_size->width, 300u);
  EXPECT_EQ(seen.second_size->height, 200u);
  EXPECT_TRUE(*seen.main_visible);
  EXPECT_FALSE(*seen.second_visible);
  EXPECT_EQ(seen.moved->x, 100);
  EXPECT_EQ(seen.moved->y, 50);
  ASSERT_TRUE(seen.primary);
  EXPECT_EQ(seen.primary->work_area_size.width, 1920u);
  EXPECT_EQ(seen.primary->scale_factor, 1.0);

  std::lock_guard lock(mutex);
  std::map<std::string, Json> by;
  for (const auto& r : reports) {
    std::string key = r["step"].get<std::string>() + "@" + r["label"].get<std::string>();
    EXPECT_FALSE(by.contains(key)) << "twice: " << r.dump();
    by[key] = r;
    EXPECT_EQ(r["window"], r["label"]) << r.dump();
  }
  ASSERT_TRUE(by.contains("ready@main")) << Json(reports).dump();
  const Json& ready = by["ready@main"];
  EXPECT_EQ(ready["echoed"], (Json{{"a", {1, "x"}}}));
  EXPECT_EQ(ready["missing"], "Command nope not found");
  EXPECT_EQ(ready["refused"], "plugin:window|title not allowed on window \"main\"");
  EXPECT_EQ(ready["mime"], "application/json");
  EXPECT_EQ(ready["data"], (Json{{"k", 1}}));
  EXPECT_EQ(ready["absent"], "failed");
  EXPECT_EQ(ready["dark"], true);
  EXPECT_TRUE(by.contains("ready@second"));
  EXPECT_EQ(by["poke@main"]["payload"], (Json{{"n", 1}}));
  EXPECT_EQ(by["own@main"]["payload"], 2);
  EXPECT_EQ(by["own@second"]["payload"], 3);
  EXPECT_EQ(reports.size(), 5u) << Json(reports).dump();  // no "gone", no stray targets

  std::string lines = read_file(trace);
  EXPECT_TRUE(std::regex_search(lines, std::regex(R"(webview: loaded main \d+\.\d\n)"))) << lines;
  EXPECT_TRUE(std::regex_search(lines, std::regex(R"(webview: loaded second \d+\.\d\n)"))) << lines;

  // WebKit kept nothing under the home folder.
  for (const char* dir : {"/.local/share/", "/.cache/"})
    EXPECT_FALSE(fs::exists(xvfb->home + dir + g_get_prgname())) << dir;
}

// Runs an application until `quit` ends it; answers the exit code and the run events.
std::pair<int, std::vector<RunEventKind>> run_until(std::function<void(const AppHandle&)> quit,
                                                    std::function<void(const AppHandle&)> check = {}) {
  auto assets = std::make_shared<Assets>();
  Builder builder;
  guint timer = 0;
  builder.setup([&](App& app) -> Result<void> {
    timer = guard(app.handle());
    if (check) check(app.handle());
    return {};
  });
  auto app = builder.build(context(assets));
  EXPECT_TRUE(app) << app.error().message;
  if (!app) return {-1, {}};
  std::vector<RunEventKind> kinds;
  int code = app->run([&](const AppHandle& h, const RunEvent& e) {
    if (e.kind == RunEventKind::WindowEvent) return;
    kinds.push_back(e.kind);
    if (e.kind == RunEventKind::Ready) quit(h);
  });
  g_source_remove(timer);
  return {code, kinds};
}

const std::vector<RunEventKind> ready_to_exit{RunEventKind::Ready, RunEventKind::ExitRequested, RunEventKind::Exit};

TEST(GtkBackend, QuitMenuItemEndsTheLoop) {
  REQUIRE_DISPLAY();
  std::string label, accel;
  auto [code, kinds] = run_until(
      [](const AppHandle& h) {
        auto* window = GTK_WINDOW(h.get_webview_window("main")->native_window());
        g_action_group_activate_action(G_ACTION_GROUP(gtk_window_get_application(window)), "quit", nullptr);
      },
      [&](const AppHandle& h) {
        GtkApplication* app = gtk_window_get_application(GTK_WINDOW(h.get_webview_window("main")->native_window()));
        GMenuModel* menu = gtk_application_get_app_menu(app);
        ASSERT_NE(menu, nullptr);
        gchar* text = nullptr;
        if (g_menu_model_get_item_attribute(menu, 0, "label", "s", &text)) label = text;
        g_free(text);
        gchar** accels = gtk_application_get_accels_for_action(app, "app.quit");
        if (accels[0] != nullptr) accel = accels[0];
        g_strfreev(accels);
      });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(kinds, ready_to_exit);
  EXPECT_EQ(label, "Quit Test");
  EXPECT_EQ(accel, "<Primary>q");
}

TEST(GtkBackend, SigtermAndExitEndTheLoop) {
  REQUIRE_DISPLAY();
  auto [code, kinds] = run_until([](const AppHandle&) { kill(getpid(), SIGTERM); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(kinds, ready_to_exit);
  // An exit asked for inside the setup hook ends the loop once it is ready.
  auto [asked, asked_kinds] = run_until([](const AppHandle&) {}, [](const AppHandle& h) { h.exit(5); });
  EXPECT_EQ(asked, 5);
  EXPECT_EQ(asked_kinds, ready_to_exit);
}

}  // namespace
}  // namespace webview

namespace webview {
namespace {

TEST(GtkBackend, CommandsFromAForeignPageAreRefused) {
  REQUIRE_DISPLAY();
  struct Watch {
    AppHandle app;
    std::string title;
  };
  std::optional<Watch> watch;
  auto [code, kinds] = run_until([&](const AppHandle& h) {
    watch.emplace(Watch{h, {}});
    auto* window = GTK_WINDOW(h.get_webview_window("second")->native_window());
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(window));
    g_signal_connect(view, "notify::title", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
                       auto* w = static_cast<Watch*>(data);
                       gchar* title = nullptr;
                       g_object_get(object, "title", &title, nullptr);
                       if (title != nullptr && std::string_view(title).starts_with("answer:")) {
                         w->title = title;
                         w->app.exit(0);
                       }
                       g_free(title);
                     }),
                     &*watch);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), R"(<script>
      window.__WEBVIEW__.invoke("anything", {}).then(
        () => { document.title = "answer:accepted"; },
        (e) => { document.title = "answer:" + e; });
    </script>)", "http://example.invalid/");
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(kinds, ready_to_exit);
  EXPECT_EQ(watch->title, "answer:commands are accepted only from the application's own pages");
}

}  // namespace
}  // namespace webview

namespace webview {
namespace {

TEST(GtkBackend, LastHandleDroppedOnAWorkerIsReleasedOnTheMainThread) {
  REQUIRE_DISPLAY();
  auto assets = std::make_shared<Assets>();
  Builder builder;
  auto app = builder.build(context(assets));
  ASSERT_TRUE(app) << app.error().message;
  gpointer window = nullptr;
  int code = app->run([&](const AppHandle& h, const RunEvent& e) {
    if (e.kind != RunEventKind::Ready) return;
    window = h.get_webview_window("main")->native_window();
    g_object_add_weak_pointer(G_OBJECT(window), &window);
    h.exit(0);
  });
  EXPECT_EQ(code, 0);
  ASSERT_NE(window, nullptr);
  std::thread([owned = std::move(*app)]() mutable { App dropped = std::move(owned); }).join();
  app = std::unexpected(Error{"moved away"});
  EXPECT_NE(window, nullptr);  // not torn down on the worker
  for (int i = 0; i < 100 && window != nullptr; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(window, nullptr);  // but by the main thread's context
}

}  // namespace
}  // namespace webview

namespace webview {
namespace {

TEST(GtkBackend, CloseRequestIsPreventedOrDestroysTheWindow) {
  REQUIRE_DISPLAY();
  struct State {
    std::vector<WindowEventKind> main, second;
    bool main_left = false, second_left = true;
    std::optional<AppHandle> app;
  } state;
  auto [code, kinds] = run_until(
      [&](const AppHandle& h) {
        state.app = h;
        auto second = *h.get_webview_window("second");
        (void)second.show();
        gtk_window_close(GTK_WINDOW(h.get_webview_window("main")->native_window()));
        gtk_window_close(GTK_WINDOW(second.native_window()));
        g_timeout_add(300, +[](gpointer data) -> gboolean {
          auto* s = static_cast<State*>(data);
          s->main_left = s->app->get_webview_window("main").has_value();
          s->second_left = s->app->get_webview_window("second").has_value();
          s->app->exit(0);
          return G_SOURCE_REMOVE;
        }, &state);
      },
      [&](const AppHandle& h) {
        h.get_webview_window("main")->on_window_event([&](const WindowEvent& e) {
          state.main.push_back(e.kind);
          e.prevent_close();
        });
        h.get_webview_window("second")->on_window_event([&](const WindowEvent& e) { state.second.push_back(e.kind); });
      });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(kinds, ready_to_exit);  // closing a window does not end the run
  EXPECT_TRUE(state.main_left);
  EXPECT_FALSE(state.second_left);
  EXPECT_EQ(std::count(state.main.begin(), state.main.end(), WindowEventKind::CloseRequested), 1);
  EXPECT_EQ(std::count(state.main.begin(), state.main.end(), WindowEventKind::Destroyed), 0);
  EXPECT_EQ(std::count(state.second.begin(), state.second.end(), WindowEventKind::Destroyed), 1);
}

}  // namespace
}  // namespace webview

namespace webview {
namespace {

// Events and answers reach the page as the JSON the native side sent, in the order it sent
// them: the page reads them as data. Read as script text, an object's "__proto__" member
// would set the object's prototype instead of being a member of its own, and every payload
// would be a new program for the web process to compile.
constexpr const char* ordered_js = R"JS(
const w = window.__WEBVIEW__;
const heard = [];
await w.listen("item", null, async (payload) => {
  heard.push(payload);
  if (heard.length !== 200) return;
  const answer = await w.invoke("member", {});
  let refused = null;
  try { await w.invoke("refuse", {}); } catch (e) { refused = e; }
  await w.invoke("report", { heard: JSON.stringify(heard), answer: JSON.stringify(answer), refused });
});
await w.invoke("ready", {});
)JS";

TEST(GtkBackend, EventsAndAnswersArriveInOrderAsTheJsonSent) {
  REQUIRE_DISPLAY();
  auto assets = std::make_shared<Assets>();
  Context ctx = context(assets);
  assets->files["/assets/main.js"] = ordered_js;
  const std::string refusal = "a \"quoted\" line\nand\u2028more";
  auto item = [](int n) {
    return n % 10 == 0 ? R"({"__proto__":{"p":)" + std::to_string(n) + R"(},"n":)" + std::to_string(n) + "}"
                       : R"({"n":)" + std::to_string(n) + "}";
  };
  Json report;
  Builder builder;
  builder.invoke_handler([&](const AppHandle& app, InvokeRequest& r) {
    if (r.window_label != "main") return false;
    if (r.command == "ready") {
      r.resolver.resolve("null");
      // Half from a worker, posted to the main thread, and half from the main thread
      // itself: both ways keep the order.
      std::thread([app, item] {
        for (int n = 0; n < 100; ++n) (void)app.emit("item", item(n));
        app.run_on_main_thread([app, item] {
          for (int n = 100; n < 200; ++n) (void)app.emit("item", item(n));
        });
      }).detach();
    } else if (r.command == "member") {
      r.resolver.resolve(R"({"__proto__":{"p":1},"k":[true,null]})");
    } else if (r.command == "refuse") {
      r.resolver.reject(refusal);
    } else if (r.command == "report") {
      report = std::get<Json>(r.payload);
      r.resolver.resolve("null");
      app.exit(0);
    } else {
      return false;
    }
    return true;
  });
  guint timer = 0;
  builder.setup([&](App& app) -> Result<void> {
    timer = guard(app.handle());
    return {};
  });
  auto app = builder.build(std::move(ctx));
  ASSERT_TRUE(app) << app.error().message;
  int code = app->run([](const AppHandle&, const RunEvent&) {});
  g_source_remove(timer);
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(report.is_object()) << "the page did not report";
  Json expected = Json::array();
  for (int n = 0; n < 200; ++n) expected.push_back(Json::parse(item(n)));
  EXPECT_EQ(Json::parse(report["heard"].get<std::string>()), expected);
  EXPECT_EQ(Json::parse(report["answer"].get<std::string>()), Json::parse(R"({"__proto__":{"p":1},"k":[true,null]})"));
  EXPECT_EQ(report["refused"], refusal);
}

}  // namespace
}  // namespace webview

namespace webview {
namespace {

// The second window's page: it reports each "webview-before-show" with the visibility it
// has then, and from the second one on it is stuck for a second. It also reports each time
// it learns that it is hidden.
constexpr const char* before_show_js = R"JS(
const w = window.__WEBVIEW__;
let shows = 0;
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "hidden") void w.invoke("report", { step: "hidden" });
});
window.addEventListener("webview-before-show", () => {
  shows += 1;
  void w.invoke("report", { step: "before-show", visibility: document.visibilityState });
  if (shows > 1) for (const end = Date.now() + 1000; Date.now() < end;) {}
});
await w.invoke("report", { step: "ready" });
)JS";

// A hidden window whose page has loaded: its page hears of the show while it is still
// hidden, and the window goes on the display veiled (an empty shape) until the page has
// drawn, or for at most kRevealWaitMs when the page does not answer; hidden again, the
// veil goes with it.
TEST(GtkBackend, AHiddenWindowIsShownVeiledUntilItsPageIsCurrent) {
  REQUIRE_DISPLAY();
  using Clock = std::chrono::steady_clock;
  auto assets = std::make_shared<Assets>();
  Context ctx = context(assets);
  assets->files["/assets/second.js"] = before_show_js;
  std::mutex mutex;
  std::condition_variable heard;
  std::vector<std::string> visibilities;
  int hidden_heard = 0;  // times the page has reported that it is hidden
  struct Seen {
    bool veiled_at_map = false, stuck_veiled_at_map = false, veiled_before_hide = false, hidden_unveiled = false;
    std::chrono::milliseconds unveiled_after{-1}, stuck_unveiled_after{-1};
    std::string failure;  // a wait that ran out, which ends the steps there
  } seen;
  unsigned long xid = 0;
  Builder builder;
  builder.setup([&](App& app) -> Result<void> {
    GtkWidget* window = GTK_WIDGET(app.handle().get_webview_window("second")->native_window());
    xid = GDK_WINDOW_XID(gtk_widget_get_window(window));
    return {};
  });
  builder.invoke_handler([&](const AppHandle& app, InvokeRequest& r) {
    if (r.command != "report") return false;
    Json body = std::get<Json>(r.payload);
    r.resolver.resolve("null");
    if (body["step"] == "before-show") {
      std::lock_guard lock(mutex);
      visibilities.push_back(body["visibility"].get<std::string>());
      return true;
    }
    if (body["step"] == "hidden") {
      {
        std::lock_guard lock(mutex);
        ++hidden_heard;
      }
      heard.notify_all();
      return true;
    }
    if (body["step"] != "ready" || r.window_label != "second") return true;
    std::thread([&, app] {
      auto second = *app.get_webview_window("second");
      auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(second.native_window())));
      // Shown once its page has finished loading (a page still loading is shown at once).
      for (bool loaded = false; !loaded; std::this_thread::sleep_for(10ms)) {
        std::promise<bool> answer;
        app.run_on_main_thread([&] { answer.set_value(webkit_web_view_is_loading(view) == FALSE); });
        loaded = answer.get_future().get();
      }
      Display* dpy = XOpenDisplay(nullptr);
      auto shaped = [&] {
        Bool bounding = False, clip = False;
        int x, y, cx, cy;
        unsigned w, h, cw, ch;
        XShapeQueryExtents(dpy, xid, &bounding, &x, &y, &w, &h, &clip, &cx, &cy, &cw, &ch);
        return bounding != False;
      };
      auto mapped = [&] {
        XWindowAttributes a{};
        return XGetWindowAttributes(dpy, xid, &a) != 0 && a.map_state == IsViewable;
      };
      // Shows the window on the main thread and answers whether it is then mapped with a
      // shape, asked through GDK's own connection, which sent the veil and the map, before
      // the page's answer or the time limit can lift the veil: polled from here, a veil of
      // a few milliseconds may be gone before this thread looks on a busy machine.
      // hidden_unveiled (when given): the window is hidden again in the same turn of the main
      // loop, while still veiled, and is then unmapped and unshaped, asked in that same turn,
      // before the time limit could lift a veil that the hide forgot.
      auto show_veiled = [&](bool* hidden_unveiled = nullptr) {
        std::promise<bool> answer;
        app.run_on_main_thread([&] {
          (void)second.show();
          Display* own = GDK_WINDOW_XDISPLAY(gtk_widget_get_window(GTK_WIDGET(second.native_window())));
          auto shaped_and_mapped = [&] {
            Bool bounding = False, clip = False;
            int x, y, cx, cy;
            unsigned w, h, cw, ch;
            XShapeQueryExtents(own, xid, &bounding, &x, &y, &w, &h, &clip, &cx, &cy, &cw, &ch);
            XWindowAttributes a{};
            const bool viewable = XGetWindowAttributes(own, xid, &a) != 0 && a.map_state == IsViewable;
            return std::pair{bounding != False, viewable};
          };
          const auto [veiled, viewable] = shaped_and_mapped();
          if (hidden_unveiled != nullptr) {
            (void)second.hide();
            const auto [still_shaped, still_viewable] = shaped_and_mapped();
            *hidden_unveiled = !still_shaped && !still_viewable;
          }
          answer.set_value(veiled && viewable);
        });
        return answer.get_future().get();
      };
      // How long until `done` holds (checked every millisecond), or -1 ms after 5 s.
      auto until = [](auto done) {
        auto start = Clock::now();
        while (!done()) {
          if (Clock::now() - start > 5s) return std::chrono::milliseconds(-1);
          std::this_thread::sleep_for(1ms);
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      };
      // Hides the window and waits until its page has heard of it, so that the next show
      // starts from a page that knows it is hidden. WebKit tells the page a moment after the
      // unmap, and not at all if the window is shown again before; a stuck page hears of it
      // only once it is back. Whatever does not come in time is the test's failure.
      auto hide_until_heard = [&](const char* which) {
        int before;
        {
          std::lock_guard lock(mutex);
          before = hidden_heard;
        }
        (void)second.hide();
        if (until([&] { return !mapped(); }).count() < 0) {
          seen.failure = std::string("the window was still mapped 5 s after the ") + which + " hide";
          return false;
        }
        std::unique_lock lock(mutex);
        if (!heard.wait_for(lock, 10s, [&] { return hidden_heard > before; })) {
          seen.failure = std::string("the page did not report within 10 s that it is hidden after the ") + which + " hide";
          return false;
        }
        return true;
      };
      [&] {
        seen.veiled_at_map = show_veiled();
        seen.unveiled_after = until([&] { return !shaped(); });
        if (!hide_until_heard("first")) return;
        // The page is stuck: the time limit lifts the veil.
        seen.stuck_veiled_at_map = show_veiled();
        seen.stuck_unveiled_after = until([&] { return !shaped(); });
        if (!hide_until_heard("second")) return;  // the stuck page comes back
        seen.veiled_before_hide = show_veiled(&seen.hidden_unveiled);
      }();
      XCloseDisplay(dpy);
      app.exit(0);
    }).detach();
    return true;
  });
  auto app = builder.build(std::move(ctx));
  ASSERT_TRUE(app) << app.error().message;
  guint timer = guard(app->handle());
  int code = app->run([](const AppHandle&, const RunEvent&) {});
  g_source_remove(timer);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(seen.failure, "");
  EXPECT_TRUE(seen.veiled_at_map);
  EXPECT_GE(seen.unveiled_after.count(), 0) << "the veil stayed";
  EXPECT_TRUE(seen.stuck_veiled_at_map);
  EXPECT_GE(seen.stuck_unveiled_after.count(), 0) << "the veil stayed on the stuck page";
  EXPECT_LT(seen.stuck_unveiled_after.count(), 800) << "the veil waited for the stuck page";
  EXPECT_TRUE(seen.veiled_before_hide);
  EXPECT_TRUE(seen.hidden_unveiled) << "the hide left the window mapped or veiled";
  // (The third may come after the end.)
  std::lock_guard lock(mutex);
  ASSERT_GE(visibilities.size(), 2u);
  EXPECT_EQ(std::count(visibilities.begin(), visibilities.end(), "hidden"), static_cast<long>(visibilities.size()));
}

}  // namespace
}  // namespace webview
