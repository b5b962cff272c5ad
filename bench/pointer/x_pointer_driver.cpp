// Drives the pointer of an X display for the benchmarks of the real program.
//
//   x_pointer_driver hover LIGHT_X LIGHT_Y CARD_WINDOW AWAY_X AWAY_Y RUNS
//     puts the pointer on a light and times until the card window is mapped and until it
//     first draws into it (the X damage extension reports it), then moves it away and
//     waits until the card is unmapped again; prints the two times (ms) of each run.
//   x_pointer_driver sweep X Y W H SECONDS RATE
//     moves the pointer across the rectangle at RATE moves a second for SECONDS.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void warp(Display* dpy, int x, int y) {
  XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, x, y);
  XFlush(dpy);
}

// Waits for a MapNotify (map = true) or UnmapNotify of the window; false after 5 s.
bool wait_map(Display* dpy, Window window, bool map) {
  double end = now_ms() + 5000;
  while (now_ms() < end) {
    while (XPending(dpy) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == (map ? MapNotify : UnmapNotify) && e.xany.window == window) return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// Waits for the first drawing into the window that the damage object reports; false after 5 s.
bool wait_drawn(Display* dpy, Damage damage, int damage_event) {
  double end = now_ms() + 5000;
  while (now_ms() < end) {
    while (XPending(dpy) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == damage_event + XDamageNotify) {
        XDamageSubtract(dpy, damage, None, None);
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

bool viewable(Display* dpy, Window window) {
  XWindowAttributes a;
  return XGetWindowAttributes(dpy, window, &a) != 0 && a.map_state == IsViewable;
}

}  // namespace

int main(int argc, char** argv) {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hover" && argc == 8) {
    int lx = std::atoi(argv[2]), ly = std::atoi(argv[3]);
    Window card = std::strtoul(argv[4], nullptr, 0);
    int ax = std::atoi(argv[5]), ay = std::atoi(argv[6]), runs = std::atoi(argv[7]);
    int damage_event = 0, damage_error = 0;
    if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
      std::fprintf(stderr, "the X server has no damage extension\n");
      return 2;
    }
    XSelectInput(dpy, card, StructureNotifyMask);
    Damage damage = XDamageCreate(dpy, card, XDamageReportNonEmpty);
    warp(dpy, ax, ay);
    for (int i = 0; i < runs; ++i) {
      if (viewable(dpy, card)) wait_map(dpy, card, false);
      XSync(dpy, True);  // drop what came before this run
      XDamageSubtract(dpy, damage, None, None);
      double start = now_ms();
      warp(dpy, lx, ly);
      if (!wait_map(dpy, card, true)) {
        std::fprintf(stderr, "the card was not mapped\n");
        return 1;
      }
      double mapped = now_ms() - start;
      if (!wait_drawn(dpy, damage, damage_event)) {
        std::fprintf(stderr, "nothing was drawn into the card\n");
        return 1;
      }
      std::printf("%.2f %.2f\n", mapped, now_ms() - start);
      std::fflush(stdout);
      warp(dpy, ax, ay);
      if (!wait_map(dpy, card, false)) {
        std::fprintf(stderr, "the card was not unmapped\n");
        return 1;
      }
    }
    return 0;
  }
  if (mode == "sweep" && argc == 8) {
    int x = std::atoi(argv[2]), y = std::atoi(argv[3]), w = std::atoi(argv[4]), h = std::atoi(argv[5]);
    double seconds = std::atof(argv[6]), rate = std::atof(argv[7]);
    auto period = std::chrono::duration<double>(1.0 / rate);
    auto next = std::chrono::steady_clock::now();
    long moves = static_cast<long>(seconds * rate);
    for (long i = 0; i < moves; ++i) {
      // Back and forth across the width, one row lower each pass.
      long pass = i / (w - 2), step = i % (w - 2);
      int px = x + 1 + static_cast<int>(pass % 2 == 0 ? step : (w - 3 - step));
      int py = y + 1 + static_cast<int>((pass * 7) % (h - 2));
      warp(dpy, px, py);
      next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
      std::this_thread::sleep_until(next);
    }
    return 0;
  }
  std::fprintf(stderr, "usage: x_pointer_driver hover LX LY CARD AX AY RUNS | sweep X Y W H SECONDS RATE\n");
  return 2;
}
