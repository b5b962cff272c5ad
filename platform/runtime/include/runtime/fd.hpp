#pragma once
// A file descriptor owned by one holder: closed when the holder goes, unless released.
#include <unistd.h>

#include <utility>

namespace runtime {

class Fd {
 public:
  // fd < 0: holds nothing.
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // The descriptor changes holder; the one moved from holds nothing.
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  [[nodiscard]] int get() const { return fd_; }
  // Gives the descriptor up without closing it; holds nothing afterwards.
  int release() { return std::exchange(fd_, -1); }
  // Closes what it holds and takes fd.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace runtime
