/*
 * Builds a string naming the pid namespace of a machine, and builds this process's own.
 * pid_domain_of checks and joins its two inputs, and own_pid_domain reads them from the system.
 */
#include "process/pid_domain.hpp"

#include <unistd.h>

#include "proc_files.hpp"
#include "text/text.hpp"

namespace process {
namespace {

bool has_white_space(std::string_view s) {
  return s.find_first_of(" \t\n\v\f\r") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> pid_domain_of(std::string_view machine_id_text, std::string_view pid_namespace_link) {
  std::string_view machine_id = text::trim_white_space(machine_id_text);
  // Trimming drops white space only at the ends, so an id with white space inside is refused here.
  if (machine_id.empty() || has_white_space(machine_id)) return std::nullopt;
  constexpr std::string_view prefix = "pid:[";
  if (!pid_namespace_link.starts_with(prefix) || !pid_namespace_link.ends_with(']')) return std::nullopt;
  std::string_view inode = pid_namespace_link.substr(prefix.size(), pid_namespace_link.size() - prefix.size() - 1);
  if (!text::parse_decimal(inode)) return std::nullopt;
  std::string domain = "linux:";
  // The link is appended unchanged: id abc and link pid:[4026531836] give
  // linux:abc:pid:[4026531836].
  domain.append(machine_id).append(":").append(pid_namespace_link);
  return domain;
}

std::optional<std::string> own_pid_domain() {
  auto machine_id = detail::read_proc_file("/etc/machine-id");
  if (!machine_id) return std::nullopt;
  char link[64];
  ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link);
  // readlink adds no NUL, and a full buffer may hold a cut target, so it counts as failure.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof link) return std::nullopt;
  return pid_domain_of(*machine_id, std::string_view(link, static_cast<std::size_t>(n)));
}

}  // namespace process
