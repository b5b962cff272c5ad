// The tray icon on the gtk backend, embedded in a real XEmbed tray (trayer) on the test
// program's own Xvfb, with the pointer driven by xdotool.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "webview/tray.hpp"
#include "webview/webview.hpp"

namespace webview {
namespace {

namespace fs = std::filesystem;

// Forks and runs argv in the child, searching PATH for the program; the parent gets the child's
// pid back, or -1 if the fork failed.
pid_t spawn(std::vector<std::string> argv) {
  pid_t pid = fork();
  if (pid == 0) {
    // The child gets SIGTERM when the test process dies, so trayer and the driver shell don't
    // outlive a crashed or killed test.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only if execvp failed; _exit skips the parent's atexit handlers and stdio buffers
    // that the fork duplicated.
    _exit(127);
  }
  return pid;
}

// Does nothing for a helper that was never spawned (-1); otherwise it terminates the child and
// reaps it so no zombie is left.
void end(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Waits for the icon to be embedded with its size, writes its geometry, then enters it,
// clicks, right-clicks, double-clicks and leaves. (The right click keeps the first click
// out of the double click: GTK would pair any two quick presses of one button.)
constexpr const char* driver = R"SH(
out=$1
for _ in $(seq 400); do
  id=$(xdotool search --classname '^tray$' 2>/dev/null | head -1)
  if [ -n "$id" ] && xwininfo -id "$id" | grep -q IsViewable; then
    eval "$(xdotool getwindowgeometry --shell "$id")"
    [ "$WIDTH" -gt 1 ] && [ "$HEIGHT" -gt 1 ] && break
  fi
  sleep 0.05
done
echo "$X $Y $WIDTH $HEIGHT" > "$out.tmp" && mv "$out.tmp" "$out"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
xdotool mousemove $((X + WIDTH / 2 + 1)) $((Y + HEIGHT / 2))
xdotool click 1
xdotool click 3
xdotool click --repeat 2 --delay 40 1
xdotool mousemove 5 600
)SH";

// Turns an event into a short label so the whole sequence can be compared as one vector; a press
// and a release of the same button get separate labels.
const char* describe(const TrayIconEvent& e) {
  switch (e.kind) {
    case TrayIconEventKind::Enter: return "enter";
    case TrayIconEventKind::Move: return "move";
    case TrayIconEventKind::Leave: return "leave";
    case TrayIconEventKind::DoubleClick: return e.button == MouseButton::Left ? "double-left" : "double-other";
    case TrayIconEventKind::Click:
      if (e.button == MouseButton::Left) return e.button_state == MouseButtonState::Down ? "down-left" : "up-left";
      if (e.button == MouseButton::Right) return e.button_state == MouseButtonState::Down ? "down-right" : "up-right";
      return "click-middle";
  }
  return "?";
}

TEST(GtkTray, EventsCarryTheirKindButtonStateAndTheIconsRectangle) {
  ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "Xvfb is not installed";
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "Xvfb did not start: there is no display";
  ASSERT_EQ(access("/usr/bin/trayer", X_OK), 0) << "trayer is not installed";
  ASSERT_EQ(access("/usr/bin/xdotool", X_OK), 0) << "xdotool is not installed";
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
  // string literal.
  char tmpl[] = "/tmp/webview-gtk-tray-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, geometry = dir + "/geometry";

  std::vector<TrayIconEvent> events;
  pid_t trayer = -1, pointer = -1;
  guint timer = 0;
  Builder builder;
  builder.setup([&](App& app) -> Result<void> {
    // 16 × 16 pixels × 4 bytes gives 1024 RGBA bytes, all zero to start.
    Icon icon{std::vector<std::uint8_t>(16 * 16 * 4, 0), 16, 16};
    // Starting at index 3 and stepping by 4 touches only the alpha byte of each pixel (3, 7, 11,
    // …), which makes the icon opaque black.
    for (std::size_t i = 3; i < icon.rgba.size(); i += 4) icon.rgba[i] = 255;
    auto tray = TrayIconBuilder("tray")
                    .icon(icon)
                    .icon_as_template(true)
                    .on_tray_icon_event([&](const AppHandle& h, const TrayIconEvent& e) {
                      events.push_back(e);
                      // The app exits with 0 only on a Leave that follows a recorded DoubleClick,
                      // which is the driver's final move away from the icon.
                      if (e.kind == TrayIconEventKind::Leave &&
                          std::any_of(events.begin(), events.end(), [](const TrayIconEvent& x) {
                            return x.kind == TrayIconEventKind::DoubleClick;
                          }))
                        h.exit(0);
                    })
                    .build(app.handle());
    if (!tray) return std::unexpected(tray.error());
    trayer = spawn({"trayer", "--edge", "top", "--align", "center", "--widthtype", "request", "--height", "24"});
    // "driver" becomes $0 for the script, and the geometry path becomes $1.
    pointer = spawn({"sh", "-c", driver, "driver", geometry});
    // A 30-second watchdog exits with 7 so a stuck sequence fails the test instead of hanging it.
    // The heap copy of the handle is freed by the destroy callback when the source goes away.
    timer = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, 30,
        +[](gpointer data) -> gboolean {
          static_cast<AppHandle*>(data)->exit(7);
          return G_SOURCE_REMOVE;
        },
        new AppHandle(app.handle()), +[](gpointer data) { delete static_cast<AppHandle*>(data); });
    return {};
  });
  Context ctx;
  ctx.config.identifier = "dev.bladecage.traytest";
  auto app = builder.build(std::move(ctx));
  ASSERT_TRUE(app.has_value()) << app.error().message;
  int code = app->run([](const AppHandle&, const RunEvent&) {});
  g_source_remove(timer);
  // The pointer driver is stopped before the tray it clicks in.
  end(pointer);
  end(trayer);
  EXPECT_EQ(code, 0) << "the pointer sequence did not arrive in time";

  std::ifstream in(geometry);
  int x = 0, y = 0, w = 0, h = 0;
  // The driver writes a temporary file and renames it into place, so the file is either missing or
  // holds all four numbers.
  ASSERT_TRUE(in >> x >> y >> w >> h) << "the icon was never embedded";
  fs::remove_all(dir);

  std::vector<std::string> kinds;
  bool moved = false;
  for (const auto& e : events) {
    EXPECT_EQ(e.id, "tray");
    // GDK reports the icon in logical points, the same rectangle for every event.
    const auto* at = std::get_if<LogicalPosition>(&e.rect.position);
    const auto* size = std::get_if<LogicalSize>(&e.rect.size);
    ASSERT_TRUE(at != nullptr && size != nullptr);
    EXPECT_EQ(at->x, x);
    EXPECT_EQ(at->y, y);
    EXPECT_EQ(size->width, w);
    EXPECT_EQ(size->height, h);
    // The number of Move events depends on pointer motion, so only their presence is checked and
    // they are left out of the ordered list.
    if (e.kind == TrayIconEventKind::Move) {
      moved = true;
      continue;
    }
    kinds.push_back(describe(e));
  }
  EXPECT_TRUE(moved);
  // The double click shows up as down-left and up-left for the first press, then down-left,
  // double-left and up-left for the second. GTK reports the double-click after the second press
  // and before its release.
  const std::vector<std::string> expected = {"enter",     "down-left", "up-left",     "down-right",
                                             "up-right",  "down-left", "up-left",     "down-left",
                                             "double-left", "up-left", "leave"};
  EXPECT_EQ(kinds, expected);
}

}  // namespace
}  // namespace webview
