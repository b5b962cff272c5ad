// Catches the frames a window shows right after it is mapped.
//
//   frame_capture WINDOW X Y W H QUIET_MS OUT_PREFIX
//
// Prints "ready" once it watches the window, then waits (up to 60 s) for the window's next
// MapNotify. From then on every drawing into the window is reported by the X damage
// extension; after each report the rectangle (X, Y, W, H) of the window is read with the
// server grabbed, so that no drawing lands halfway through a read. Each read that differs
// from the one before is a frame. It stops once QUIET_MS pass without a new frame (at most
// 10 s after the map) and writes the first frame to OUT_PREFIX-first.ppm and the last one
// to OUT_PREFIX-last.ppm, then prints
//   frames N, first at F ms, last at L ms after the map
// Exit status 0, or 1 when the window was not mapped or nothing was drawn.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Frame {
  std::vector<std::uint8_t> rgb;
  double at = 0;
};

// The rectangle's pixels as RGB, or nothing when the window cannot be read.
std::vector<std::uint8_t> read_pixels(Display* dpy, Window window, int x, int y, int w, int h) {
  XImage* image = XGetImage(dpy, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(w) * h * 3);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      unsigned long p = XGetPixel(image, col, row);
      rgb.push_back(static_cast<std::uint8_t>((p & image->red_mask) >> __builtin_ctzl(image->red_mask)));
      rgb.push_back(static_cast<std::uint8_t>((p & image->green_mask) >> __builtin_ctzl(image->green_mask)));
      rgb.push_back(static_cast<std::uint8_t>((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask)));
    }
  XDestroyImage(image);
  return rgb;
}

bool write_ppm(const std::string& path, const std::vector<std::uint8_t>& rgb, int w, int h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  return std::fclose(f) == 0 && ok;
}

// Waits up to `ms` for an event; false when none came.
bool wait_event(Display* dpy, double ms) {
  if (XPending(dpy) > 0) return true;
  pollfd p{ConnectionNumber(dpy), POLLIN, 0};
  return poll(&p, 1, ms < 0 ? 0 : static_cast<int>(ms)) > 0 && XPending(dpy) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s WINDOW X Y W H QUIET_MS OUT_PREFIX\n", argv[0]);
    return 2;
  }
  const Window window = std::strtoul(argv[1], nullptr, 0);
  const int x = std::atoi(argv[2]), y = std::atoi(argv[3]), w = std::atoi(argv[4]), h = std::atoi(argv[5]);
  const double quiet = std::atof(argv[6]);
  const std::string prefix = argv[7];
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "frame_capture: cannot open the display\n");
    return 2;
  }
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
    std::fprintf(stderr, "frame_capture: the X server has no damage extension\n");
    return 2;
  }
  XSelectInput(dpy, window, StructureNotifyMask);
  Damage damage = XDamageCreate(dpy, window, XDamageReportNonEmpty);
  XSync(dpy, False);
  std::printf("ready\n");
  std::fflush(stdout);

  double mapped_at = 0;
  for (double end = now_ms() + 60000; mapped_at == 0;) {
    if (!wait_event(dpy, end - now_ms())) {
      std::fprintf(stderr, "frame_capture: the window was not mapped\n");
      return 1;
    }
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type == MapNotify && e.xmap.window == window) mapped_at = now_ms();
    // What was drawn before the map is not a frame of this show.
    if (e.type == damage_event + XDamageNotify) XDamageSubtract(dpy, damage, None, None);
  }

  std::vector<Frame> frames;
  for (double end = mapped_at + 10000; now_ms() < end;) {
    double last_change = frames.empty() ? mapped_at : frames.back().at;
    double wait = frames.empty() ? end - now_ms() : last_change + quiet - now_ms();
    if (!wait_event(dpy, wait)) {
      if (!frames.empty()) break;
      continue;
    }
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type != damage_event + XDamageNotify) continue;
    XGrabServer(dpy);
    XDamageSubtract(dpy, damage, None, None);
    std::vector<std::uint8_t> rgb = read_pixels(dpy, window, x, y, w, h);
    XUngrabServer(dpy);
    XFlush(dpy);
    if (rgb.empty() || (!frames.empty() && frames.back().rgb == rgb)) continue;
    frames.push_back({std::move(rgb), now_ms()});
  }
  XDamageDestroy(dpy, damage);
  XCloseDisplay(dpy);
  if (frames.empty()) {
    std::fprintf(stderr, "frame_capture: nothing was drawn within 10 s of the map\n");
    return 1;
  }
  if (!write_ppm(prefix + "-first.ppm", frames.front().rgb, w, h) ||
      !write_ppm(prefix + "-last.ppm", frames.back().rgb, w, h)) {
    std::fprintf(stderr, "frame_capture: cannot write %s-*.ppm\n", prefix.c_str());
    return 1;
  }
  std::printf("frames %zu, first at %.1f ms, last at %.1f ms after the map\n", frames.size(),
              frames.front().at - mapped_at, frames.back().at - mapped_at);
  return 0;
}
