// The time the program adds between its session watcher reading a changed session file
// and the window's pixels changing.
//
//   pixel_latency DIR FILE A B WINDOW X Y ROUNDS
//
// Each round swaps the content of DIR/FILE between the files A and B, rewriting the file in
// place as the agent does (truncated and written in one write, the same inode), waits
// through inotify for the first read of DIR/FILE after that (the watcher's pass that sees
// the change), then reads the pixel
// (X, Y) of the X window WINDOW every half millisecond until it differs from its colour
// before the change. Prints one line per round:
//   round N: read after R ms, pixels after P ms
// where R is the wait for the watcher's poll and P the time from the read to the pixels.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pixel's colour, or ~0 when the window cannot be read (not mapped).
unsigned long pixel(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return ~0UL;
  unsigned long value = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return value;
}

// Rewrites the file in place: truncated, then the whole content in one write.
bool rewrite_in_place(const std::filesystem::path& path, const std::string& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == content.size();
}

// Drops every queued inotify event.
void drain(int fd) {
  alignas(inotify_event) char buffer[4096];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 0) > 0 && read(fd, buffer, sizeof buffer) > 0) {
  }
}

// Waits for a read of `name` in the watched folder; false after `timeout_ms`.
bool wait_for_read(int fd, const std::string& name, double timeout_ms) {
  alignas(inotify_event) char buffer[4096];
  double end = now_ms() + timeout_ms;
  while (true) {
    int left = static_cast<int>(end - now_ms());
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    ssize_t n = read(fd, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      auto* event = reinterpret_cast<inotify_event*>(buffer + at);
      if ((event->mask & IN_ACCESS) != 0 && event->len > 0 && name == event->name) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: %s DIR FILE A B WINDOW X Y ROUNDS\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::string name = argv[2];
  const std::string contents[2] = {slurp(argv[3]), slurp(argv[4])};
  const Window window = std::strtoul(argv[5], nullptr, 0);
  const int x = std::atoi(argv[6]), y = std::atoi(argv[7]), rounds = std::atoi(argv[8]);

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "pixel_latency: cannot open the display\n");
    return 1;
  }
  int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0 || inotify_add_watch(fd, dir.c_str(), IN_ACCESS) < 0) {
    std::perror("pixel_latency: inotify");
    return 1;
  }

  int failures = 0;
  for (int round = 1; round <= rounds; ++round) {
    const std::string& content = contents[round % 2];
    unsigned long before = pixel(display, window, x, y);
    drain(fd);
    double written = now_ms();
    if (!rewrite_in_place(dir / name, content)) {
      std::perror("pixel_latency: rewrite");
      return 1;
    }
    if (!wait_for_read(fd, name, 5000)) {
      std::printf("round %d: the file was not read within 5 s\n", round);
      ++failures;
      continue;
    }
    double read_at = now_ms();
    double changed_at = 0;
    while (now_ms() - read_at < 5000) {
      if (pixel(display, window, x, y) != before) {
        changed_at = now_ms();
        break;
      }
      usleep(500);
    }
    if (changed_at == 0) {
      std::printf("round %d: read after %.1f ms, the pixels did not change within 5 s\n", round, read_at - written);
      ++failures;
      continue;
    }
    std::printf("round %d: read after %.1f ms, pixels after %.1f ms\n", round, read_at - written, changed_at - read_at);
    std::fflush(stdout);
    // Let the page settle and start the next change at another point of the poll.
    usleep(static_cast<useconds_t>(300000 + (round * 137) % 500 * 1000));
  }
  XCloseDisplay(display);
  return failures == 0 ? 0 : 1;
}
