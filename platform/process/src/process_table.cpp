#include "process/process_table.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "proc_files.hpp"
#include "runtime/fd.hpp"
#include "text/text.hpp"

namespace process {
namespace {

using detail::read_open_file;
using detail::read_proc_file;

constexpr std::size_t kCommLimit = 15;  // TASK_COMM_LEN - 1

std::optional<std::string> read_link(const char* path) {
  char buf[4096];
  ssize_t n = ::readlink(path, buf, sizeof buf);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

// The thread group id of /proc/PID/status ("Tgid:\t<n>"); none when it is not there.
std::optional<std::uint32_t> thread_group_id(std::string_view status) {
  constexpr std::string_view key = "Tgid:";
  std::size_t at = status.starts_with(key) ? 0 : status.find("\n" + std::string(key));
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = status.substr(at + (at == 0 ? 0 : 1) + key.size());
  auto tgid = text::parse_decimal(text::trim_white_space(rest.substr(0, rest.find('\n'))), UINT32_MAX);
  if (!tgid) return std::nullopt;
  return static_cast<std::uint32_t>(*tgid);
}

enum class Leader { Yes, No, Unknown };

// Whether the id leads its thread group, without reading /proc/PID/status (whose text the
// kernel builds whole, at some 10 us, for the one line wanted): pidfd_open refuses an id
// that names a thread other than its group's leader. Unknown where the call is not there
// (a kernel before 5.3, or a filter that forbids it).
Leader leads_thread_group(std::uint32_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U);
  if (fd >= 0) {
    ::close(static_cast<int>(fd));
    return Leader::Yes;
  }
  // EINVAL (before Linux 6.9) or ENOENT (since): a thread that is not the leader; ESRCH:
  // no such id any more.
  if (errno == EINVAL || errno == ENOENT || errno == ESRCH) return Leader::No;
#endif
  (void)pid;
  return Leader::Unknown;
}

std::int64_t clock_ns(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::string_view base_name(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// comm is cut to 15 bytes: a longer executable or argument base name that starts with it
// gives the full name.
std::string full_name(std::string comm, const std::optional<std::string>& exe,
                      const std::vector<std::string>& args) {
  if (comm.size() != kCommLimit) return comm;
  auto extends = [&comm](std::string_view candidate) {
    return candidate.size() > comm.size() && candidate.starts_with(comm);
  };
  if (exe) {
    std::string_view path = *exe;
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) path.remove_suffix(deleted.size());
    if (auto b = base_name(path); extends(b)) return std::string(b);
  }
  if (!args.empty()) {
    if (auto b = base_name(args.front()); extends(b)) return std::string(b);
  }
  return comm;
}

// /proc/PID/ENTRY, built without allocating.
struct ProcPath {
  char text[64];
  [[nodiscard]] const char* c_str() const { return text; }
};
ProcPath proc_path(std::uint32_t pid, const char* entry) {
  ProcPath path{};
  std::snprintf(path.text, sizeof path.text, "/proc/%u/%s", pid, entry);
  return path;
}

// The executable path and the arguments of a process.
void read_exe_and_args(std::uint32_t pid, ProcessInfo& info) {
  info.exe = read_link(proc_path(pid, "exe").c_str());
  info.args.clear();
  if (auto cmdline = read_proc_file(proc_path(pid, "cmdline").c_str())) {
    std::string_view rest = *cmdline;
    while (!rest.empty()) {
      auto nul = rest.find('\0');
      info.args.emplace_back(rest.substr(0, nul));
      if (nul == std::string_view::npos) break;
      rest.remove_prefix(nul + 1);
    }
  }
}

}  // namespace

std::optional<StatFields> parse_stat(std::string_view text) {
  auto open = text.find('(');
  auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  StatFields fields;
  fields.name = std::string(text.substr(open + 1, close - open - 1));
  // After ")" come the fields from the third (state) on; the start time is the 22nd.
  std::string_view rest = text.substr(close + 1);
  int field = 2;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == ' ') ++i;
    std::size_t start = i;
    while (i < rest.size() && rest[i] != ' ' && rest[i] != '\n') ++i;
    if (start == i) break;
    if (++field == 3) {
      if (i - start != 1) return std::nullopt;
      fields.state = rest[start];
    }
    if (field == 4) {
      if (auto ppid = text::parse_decimal(rest.substr(start, i - start), UINT32_MAX))
        fields.ppid = static_cast<std::uint32_t>(*ppid);
    }
    if (field == 22) {
      auto ticks = text::parse_decimal(rest.substr(start, i - start));
      if (!ticks) return std::nullopt;
      fields.start_ticks = *ticks;
      return fields;
    }
    if (i < rest.size() && rest[i] == '\n') break;
  }
  return std::nullopt;
}

std::uint64_t start_seconds(std::int64_t boot_time_ns, std::uint64_t start_ticks, std::uint64_t ticks_per_second) {
  if (ticks_per_second == 0) return 0;
  __int128 ns = static_cast<__int128>(boot_time_ns) +
                static_cast<__int128>(start_ticks) * 1'000'000'000 / static_cast<__int128>(ticks_per_second);
  if (ns < 0) return 0;
  return static_cast<std::uint64_t>(ns / 1'000'000'000);
}

std::uint64_t ticks_per_second() {
  static const std::uint64_t ticks = [] {
    long n = ::sysconf(_SC_CLK_TCK);
    return n > 0 ? static_cast<std::uint64_t>(n) : std::uint64_t{100};  // USER_HZ where it cannot be asked
  }();
  return ticks;
}

ProcessTable::~ProcessTable() {
  for (auto& [pid, entry] : processes_) close_stat_file(entry);
}

void ProcessTable::close_stat_file(Entry& entry) {
  if (entry.stat_fd < 0) return;
  ::close(entry.stat_fd);
  entry.stat_fd = -1;
  --open_stat_files_;
}

bool ProcessTable::refresh(std::uint32_t pid, Detail detail) {
  auto known = processes_.find(pid);
  auto gone = [&] {
    if (known != processes_.end()) {
      close_stat_file(known->second);
      processes_.erase(known);
    }
    return false;
  };
  // pid 0 is no process; /proc/0 does not exist, but say so without asking.
  if (pid == 0) return gone();

  std::optional<std::string> stat_text;
  if (known != processes_.end() && known->second.stat_fd >= 0) {
    stat_text = read_open_file(known->second.stat_fd, true);
    // The process it was opened for has ended; its id may name a new one by now.
    if (!stat_text) close_stat_file(known->second);
  }
  runtime::Fd opened;  // a stat file opened by this refresh, kept when there is room
  if (!stat_text) {
    opened.reset(::open(proc_path(pid, "stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (opened.get() < 0) return gone();
    stat_text = read_open_file(opened.get(), true);
    if (!stat_text) return gone();
  }
  auto stat = parse_stat(*stat_text);
  if (!stat) return gone();
  // Exited and not reaped yet, or dead: the process no longer runs.
  if (stat->state == 'Z' || stat->state == 'X' || stat->state == 'x') return gone();
  // /proc/<tid> answers for every thread, although it lists only processes: an id is a
  // process only when it leads its own thread group. A thread leads its group, or not, for
  // its whole life (one that executes a program takes its leader's id), so an id found
  // leading before with the same start time is the same process and is not asked again.
  const bool same_process = known != processes_.end() && known->second.start_ticks == stat->start_ticks;
  switch (same_process ? Leader::Yes : leads_thread_group(pid)) {
    case Leader::Yes:
      break;
    case Leader::No:
      return gone();
    case Leader::Unknown: {
      auto status = read_proc_file(proc_path(pid, "status").c_str());
      if (!status || thread_group_id(*status) != pid) return gone();
      break;
    }
  }

  Entry& entry = known != processes_.end() ? known->second : processes_[pid];
  entry.info = ProcessInfo{};
  entry.start_ticks = stat->start_ticks;
  entry.refreshed = true;
  if (opened.get() >= 0 && entry.stat_fd < 0 && open_stat_files_ < kMaxOpenStatFiles) {
    entry.stat_fd = opened.release();
    ++open_stat_files_;
  }
  // A name of 15 bytes may be cut short: the executable path and the arguments complete it.
  entry.complete = detail == Detail::All || stat->name.size() == kCommLimit;
  if (entry.complete) read_exe_and_args(pid, entry.info);
  // The name in stat's parentheses is the text of /proc/PID/comm, without its newline.
  entry.info.name = full_name(std::move(stat->name), entry.info.exe, entry.info.args);

  std::int64_t boot_ns = clock_ns(CLOCK_REALTIME) - clock_ns(CLOCK_BOOTTIME);
  entry.info.start_ticks = stat->start_ticks;
  entry.info.start_time = start_seconds(boot_ns, stat->start_ticks, ticks_per_second());
  return true;
}

void ProcessTable::forget_unrefreshed() {
  for (auto it = processes_.begin(); it != processes_.end();) {
    if (it->second.refreshed) {
      it->second.refreshed = false;
      ++it;
    } else {
      close_stat_file(it->second);
      it = processes_.erase(it);
    }
  }
}

const ProcessInfo* ProcessTable::complete(std::uint32_t pid) {
  auto it = processes_.find(pid);
  if (it == processes_.end()) return nullptr;
  if (!it->second.complete) {
    read_exe_and_args(pid, it->second.info);
    it->second.complete = true;
  }
  return &it->second.info;
}

const ProcessInfo* ProcessTable::lookup(std::uint32_t pid) const {
  auto it = processes_.find(pid);
  return it == processes_.end() ? nullptr : &it->second.info;
}

}  // namespace process
