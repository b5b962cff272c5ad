#pragma once
// One process's /proc/PID/stat, read once and parsed by parse_stat; for callers that ask
// now and then, where the process table keeps its files open for its frequent passes.
#include <chrono>
#include <cstdint>
#include <optional>

#include "process/process_table.hpp"

namespace process {

// The fields of /proc/PID/stat; none when the file cannot be read (no such process) or its
// text is malformed. Any thread.
std::optional<StatFields> read_stat(std::uint32_t pid);

// How long ago this process started: the boot-time clock now less the start in its stat
// (which counts clock ticks, 10 ms apart); none when its stat cannot be read. Any thread.
std::optional<std::chrono::nanoseconds> time_since_own_start();

}  // namespace process
