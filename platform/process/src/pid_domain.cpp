#include "process/pid_domain.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/fd.hpp"
#include "text/text.hpp"

namespace process {
namespace {

// A small file read whole; none when it cannot be opened or read, or is larger than limit.
std::optional<std::string> read_small_file(const char* path, std::size_t limit) {
  runtime::Fd file(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return std::nullopt;
  std::string out;
  char buf[256];
  while (out.size() <= limit) {
    ssize_t n = ::read(file.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

bool has_white_space(std::string_view s) {
  return s.find_first_of(" \t\n\v\f\r") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> pid_domain_of(std::string_view machine_id_text, std::string_view pid_namespace_link) {
  std::string_view machine_id = text::trim_white_space(machine_id_text);
  if (machine_id.empty() || has_white_space(machine_id)) return std::nullopt;
  constexpr std::string_view prefix = "pid:[";
  if (!pid_namespace_link.starts_with(prefix) || !pid_namespace_link.ends_with(']')) return std::nullopt;
  std::string_view inode = pid_namespace_link.substr(prefix.size(), pid_namespace_link.size() - prefix.size() - 1);
  if (!text::parse_decimal(inode)) return std::nullopt;
  std::string domain = "linux:";
  domain.append(machine_id).append(":").append(pid_namespace_link);
  return domain;
}

std::optional<std::string> own_pid_domain() {
  // A machine id is 32 hexadecimal digits and a newline; anything much longer is not one.
  auto machine_id = read_small_file("/etc/machine-id", 128);
  if (!machine_id) return std::nullopt;
  char link[64];
  ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof link) return std::nullopt;
  return pid_domain_of(*machine_id, std::string_view(link, static_cast<std::size_t>(n)));
}

}  // namespace process
