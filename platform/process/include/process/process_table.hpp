#pragma once
// The per-process information store over /proc: refresh one process by id, then read its
// name, executable path, arguments and start time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace process {

struct ProcessInfo {
  // The process name. /proc/PID/comm holds at most 15 bytes; when it is that long, the
  // base name of the executable (or of the first argument) that starts with it is taken.
  std::string name;
  // readlink of /proc/PID/exe; none when it cannot be read (another user's process, a
  // kernel thread, a zombie). A removed binary keeps the kernel's " (deleted)" suffix.
  std::optional<std::string> exe;
  // /proc/PID/cmdline split at NUL bytes; empty for kernel threads.
  std::vector<std::string> args;
  // Whole seconds since the Unix epoch, rounded down.
  std::uint64_t start_time = 0;
  // Clock ticks after boot: the 22nd field of /proc/PID/stat, exact where start_time is not.
  std::uint64_t start_ticks = 0;
};

// The clock ticks of a second in /proc/PID/stat (sysconf(_SC_CLK_TCK)).
std::uint64_t ticks_per_second();

// What a refresh reads. Every refresh reads /proc/PID/stat (the name, the state, the start
// time); Names leaves the executable path and the arguments for complete() to read when a
// caller needs them (the name, when cut to 15 bytes, is still completed from them at once).
enum class Detail { All, Names };

class ProcessTable {
 public:
  ProcessTable() = default;
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;
  ~ProcessTable();

  // Reads the process with this id again: adds it when new, updates it when known, and
  // removes it when it no longer exists. Answers whether it exists now. A thread id (one that
  // does not lead its thread group) is no process; neither is a zombie or dead process.
  bool refresh(std::uint32_t pid, Detail detail = Detail::All);
  // The process as last refreshed, or nullptr when the table does not hold it. After a
  // refresh with Detail::Names its exe and args are empty until complete().
  [[nodiscard]] const ProcessInfo* lookup(std::uint32_t pid) const;
  // The process as last refreshed, with its executable path and arguments read when that
  // refresh left them out; nullptr when the table does not hold it.
  const ProcessInfo* complete(std::uint32_t pid);
  [[nodiscard]] std::size_t size() const { return processes_.size(); }
  // Drops every process that no refresh asked for since the last call (or since the table
  // was made), with the file it kept open for it.
  void forget_unrefreshed();
  // How many /proc/PID/stat files the table holds open; for tests.
  [[nodiscard]] std::size_t open_stat_files() const { return open_stat_files_; }

  // A known process's /proc/PID/stat is kept open and read again at its next refresh (one
  // read in place of an open, a read and a close), for at most this many processes.
  static constexpr std::size_t kMaxOpenStatFiles = 64;

 private:
  struct Entry {
    ProcessInfo info;
    std::uint64_t start_ticks = 0;  // the 22nd field of its stat when last refreshed
    bool complete = false;          // exe and args read since the last refresh
    // Its /proc/PID/stat, opened for this very process: once it has ended, reading it
    // fails, even when its id has been given to a new process meanwhile. -1: none kept.
    int stat_fd = -1;
    bool refreshed = false;  // asked for since the last forget_unrefreshed()
  };
  void close_stat_file(Entry& entry);
  std::unordered_map<std::uint32_t, Entry> processes_;
  std::size_t open_stat_files_ = 0;
};

// Start of a process from the 22nd field of its /proc/PID/stat (clock ticks after boot):
// boot time (CLOCK_REALTIME - CLOCK_BOOTTIME, in nanoseconds) plus ticks / ticks_per_second,
// in whole seconds rounded down. Exposed for tests.
std::uint64_t start_seconds(std::int64_t boot_time_ns, std::uint64_t start_ticks, std::uint64_t ticks_per_second);

// The name in the parentheses of a /proc/PID/stat text (split at the last ")", so that a
// name holding ")" or spaces is read whole), its state (the 3rd field), its parent's id (the
// 4th) and its start time (the 22nd); none when the name, the state or the start time is
// malformed.
struct StatFields {
  std::string name;
  char state = '?';  // R, S, D, T, Z (exited, not reaped), X (dead), ...
  // None when the 4th field is not a process id; the other fields are read all the same.
  std::optional<std::uint32_t> ppid;
  std::uint64_t start_ticks = 0;
};
std::optional<StatFields> parse_stat(std::string_view stat_text);

}  // namespace process
