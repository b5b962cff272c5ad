/*
 * Reads a process's /proc stat fields by pid and derives how long the calling process has run,
 * from its start tick and the boot-time clock.
 */
#include "process/stat_file.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "process/process_table.hpp"
#include "proc_files.hpp"

namespace process {

std::optional<StatFields> read_stat(std::uint32_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
  auto text = detail::read_proc_file(path, true);
  if (!text) return std::nullopt;
  return parse_stat(*text);
}

std::optional<std::chrono::nanoseconds> time_since_own_start() {
  auto stat = read_stat(static_cast<std::uint32_t>(::getpid()));
  if (!stat) return std::nullopt;
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  const auto since_boot = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  const auto ticks_per_second = static_cast<std::int64_t>(process::ticks_per_second());
  const auto ticks = static_cast<std::int64_t>(stat->start_ticks);
  // Whole seconds and the remainder are converted separately, so the remainder times 1e9 stays
  // small. For example, 12345 ticks at 100 per second give 123 s plus 450,000,000 ns.
  const auto started = std::chrono::seconds(ticks / ticks_per_second) +
                       std::chrono::nanoseconds(ticks % ticks_per_second * 1'000'000'000 / ticks_per_second);
  return since_boot - started;
}

}  // namespace process
