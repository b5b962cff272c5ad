/*
 * Reads /proc text files. read_proc_file opens one and hands the descriptor to read_open_file,
 * which reads from offset 0 to the end.
 */
#include "proc_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/fd.hpp"

namespace process::detail {

std::optional<std::string> read_open_file(int fd, bool line) {
  std::string out;
  char buf[4096];
  while (true) {
    // pread at the count read so far leaves the file offset alone, so a kept descriptor starts
    // from 0 on every call.
    ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (line && !out.empty() && static_cast<std::size_t>(n) < sizeof buf && out.back() == '\n') break;
  }
  return out;
}

std::optional<std::string> read_proc_file(const char* path, bool line) {
  runtime::Fd file(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return std::nullopt;
  return read_open_file(file.get(), line);
}

}  // namespace process::detail
