// Passes of the claude agent's session source (list_sessions with the system's process
// probe) over 10, 200 and 1,000 session files, each file of its own live process, beside the
// floor: a plain loop that lists the folder and reads each file and its process's
// /proc/PID/stat, the least a pass that trusts nothing from the pass before must read.
//
// The files are written as the agent writes them on Linux (named <pid>.json, with
// "procStart" in clock ticks since boot and "pidDomain" naming this machine and pid
// namespace), and the processes carry the agent's mark in their names, so a pass takes the
// same road as for real sessions. The session source keeps a file it read 2 s or more after
// its last change and only looks at its size and times in later passes; the benchmarks start
// after that window, and each begins with one untimed pass, so every timed pass is one that
// the watcher makes over settled files. The pass can then come in under the floor.
//
// Each is timed twice: in a tight loop (caches warm), and as the watcher runs, one pass
// after each one-second pause, each pass timed on its own (mean, median and slowest). At the
// end, strace (when present) counts the system calls of one pass and of one floor.
//
// 1,000 processes must fit under the user's process limit (ulimit -u) and the pid space;
// they die with this program, even when it is killed.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process/pid_domain.hpp"
#include "process/process_table.hpp"
#include "process/stat_file.hpp"
#include "runtime/fd.hpp"
#include "session_monitor/sources.hpp"
#include "test_support/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFileCounts[] = {10, 200, 1000};
constexpr int kMaxFiles = 1000;
// The session source's settle window, and a margin for the file system's coarse clock.
constexpr std::chrono::milliseconds kSettle{2000 + 200};
// Passes of the once-a-second benchmarks.
constexpr int kPassesInPlace = 10;

struct World {
  std::optional<test_support::TempDir> temp;
  std::vector<pid_t> pids;
  std::map<int, fs::path> config_dirs;  // file count -> configuration folder
};

World& world() {
  static World w;
  return w;
}

[[noreturn]] void fail(const std::string& what);

void stop_processes() {
  World& w = world();
  for (pid_t pid : w.pids) ::kill(pid, SIGKILL);
  for (pid_t pid : w.pids) ::waitpid(pid, nullptr, 0);
  w.pids.clear();
}

void fail(const std::string& what) {
  std::fprintf(stderr, "session_watcher_bench: %s\n", what.c_str());
  stop_processes();
  world().temp.reset();
  std::exit(1);
}

// Starts exe as a stand-in for the agent; returns once the new image runs. The child dies
// with this process (PR_SET_PDEATHSIG), so a killed benchmark leaves none behind.
pid_t start_stand_in(const fs::path& exe) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) fail(std::string("pipe: ") + std::strerror(errno));
  const runtime::Fd read_end(ready[0]);
  runtime::Fd write_end(ready[1]);
  std::string a0 = exe.filename().string(), a1 = "3600";
  char* argv[] = {a0.data(), a1.data(), nullptr};
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    fail("cannot start stand-in " + std::to_string(world().pids.size() + 1) + " of " + std::to_string(kMaxFiles) +
         ": " + std::strerror(errno) + " (ulimit -u, /proc/sys/kernel/pid_max)");
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    ::execve(exe.c_str(), argv, environ);
    const int error = errno;
    (void)!::write(write_end.get(), &error, sizeof error);
    ::_exit(127);
  }
  world().pids.push_back(pid);
  write_end.reset();
  // The pipe closes at the exec (end of file), or carries the exec's error.
  int error = 0;
  ssize_t n;
  do {
    n = ::read(read_end.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  if (n > 0) fail(exe.string() + ": " + std::strerror(error));
  return pid;
}

// Field 22 of the process's stat: its start in clock ticks since boot, as the agent writes it.
std::uint64_t start_ticks(pid_t pid) {
  auto fields = process::read_stat(static_cast<std::uint32_t>(pid));
  if (!fields) fail("cannot read the stat of process " + std::to_string(pid));
  return fields->start_ticks;
}

// A file as an interactive session of the agent writes it (its keys and their order).
std::string session_file(int i, pid_t pid, std::uint64_t ticks, const std::optional<std::string>& domain,
                         std::uint64_t now_ms) {
  static constexpr const char* kStatuses[] = {"idle", "busy", "waiting", "shell"};
  char session_id[40];
  std::snprintf(session_id, sizeof session_id, "10f14140-6c93-431a-8ecc-%012x", static_cast<unsigned>(i));
  const std::string started = std::to_string(now_ms - 3'600'000 - static_cast<std::uint64_t>(i) * 1000);
  const std::string updated = std::to_string(now_ms - static_cast<std::uint64_t>(i) * 100);
  const std::string p = std::to_string(pid), n = std::to_string(i);
  return R"({"pid":)" + p + R"(,"sessionId":")" + session_id + R"(","cwd":"/home/dev/w)" + n + R"(","startedAt":)" +
         started + R"(,"procStart":")" + std::to_string(ticks) +
         R"(","version":"2.1.348","peerProtocol":1,)"
         R"("peerFeatures":["notify_idle","reply_across_default_dirs","artifact_yield"],)"
         R"("kind":"interactive","entrypoint":"cli",)" +
         (domain ? R"("pidDomain":")" + *domain + R"(",)" : std::string()) +
         R"("asksForConvertedSkills":null,"tmux":"a1:@0.%)" + n + R"(","messagingSocketPath":"/tmp/cc-socks/)" + p +
         R"(.sock","name":"w)" + n + R"(-24","nameSource":"derived","nameSince":)" + started + R"(,"status":")" +
         kStatuses[i % 4] + R"(","updatedAt":)" + updated + R"(,"statusUpdatedAt":)" + updated + "}";
}

void set_up() {
  World& w = world();
  rlimit nproc{};
  if (::getrlimit(RLIMIT_NPROC, &nproc) == 0 && nproc.rlim_cur != RLIM_INFINITY && nproc.rlim_cur < kMaxFiles + 100) {
    fail("the process limit (ulimit -u " + std::to_string(nproc.rlim_cur) + ") leaves no room for " +
         std::to_string(kMaxFiles) + " stand-ins");
  }
  w.temp.emplace("bench");
  const fs::path root = w.temp->path();
  // A name that fits in comm's 15 bytes and holds the agent's mark: the stat that every pass
  // reads is enough to know the agent, as for the real one.
  const fs::path exe = root / "claude-fixture";
  fs::copy_file("/bin/sleep", exe);
  for (int i = 0; i < kMaxFiles; ++i) start_stand_in(exe);

  const auto domain = process::own_pid_domain();
  if (!domain) std::fprintf(stderr, "session_watcher_bench: no pid domain here; the files carry none\n");
  const auto now_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  std::vector<std::uint64_t> ticks;
  for (pid_t pid : w.pids) ticks.push_back(start_ticks(pid));
  for (int count : kFileCounts) {
    const fs::path config = root / ("config-" + std::to_string(count));
    fs::create_directories(config / "sessions");
    for (int i = 0; i < count; ++i) {
      const pid_t pid = w.pids[static_cast<std::size_t>(i)];
      std::ofstream(config / "sessions" / (std::to_string(pid) + ".json"))
          << session_file(i, pid, ticks[static_cast<std::size_t>(i)], domain, now_ms);
    }
    w.config_dirs[count] = config;
  }
  // Every file settled before the first pass reads it.
  std::this_thread::sleep_for(kSettle);
}

void tear_down() {
  stop_processes();
  world().temp.reset();
}

// The session source as the watcher holds it, after the pass that reads every file once.
std::unique_ptr<session_monitor::ClaudeCodeAgent> settled_agent(benchmark::State& state, int count) {
  auto agent = session_monitor::new_claude_code_agent(world().config_dirs.at(count));
  if (agent->list_sessions().size() != static_cast<std::size_t>(count)) {
    state.SkipWithError("not every session was found");
    return nullptr;
  }
  return agent;
}

// One read takes a whole small file (and a whole stat): the end needs no second read.
std::size_t read_all(int fd) {
  const runtime::Fd file(fd);
  if (fd < 0) return 0;
  char buf[4096];
  std::size_t total = 0;
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) == static_cast<ssize_t>(sizeof buf)) total += sizeof buf;
  return total + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
}

// The floor: each file of the folder, and the stat of the process its name gives.
std::size_t floor_pass(const fs::path& sessions) {
  std::size_t bytes = 0;
  char path[64];
  DIR* dir = ::opendir(sessions.c_str());
  if (dir == nullptr) return 0;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    bytes += read_all(::openat(dir_fd, e->d_name, O_RDONLY | O_CLOEXEC));
    std::snprintf(path, sizeof path, "/proc/%lu/stat", std::strtoul(e->d_name, nullptr, 10));
    bytes += read_all(::open(path, O_RDONLY | O_CLOEXEC));
  }
  ::closedir(dir);
  return bytes;
}

// Whole seconds, as the watcher sleeps between its passes.
void sleep_one_second() {
  timespec left{1, 0};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One pass after each one-second pause, each timed alone: the mean is the benchmark's time,
// the median and the slowest pass its counters, with the mean CPU time of the pass alone
// (microseconds; the CPU column also holds the wake-ups from the pauses).
void in_place(benchmark::State& state, const std::function<void()>& pass) {
  std::vector<double> times;
  double cpu = 0;
  for (auto _ : state) {
    sleep_one_second();
    const double cpu_start = thread_cpu_seconds();
    const auto start = Clock::now();
    pass();
    const std::chrono::duration<double> took = Clock::now() - start;
    cpu += thread_cpu_seconds() - cpu_start;
    state.SetIterationTime(took.count());
    times.push_back(took.count() * 1e6);
  }
  if (times.empty()) return;
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  state.counters["median_us"] = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  state.counters["max_us"] = times.back();
  state.counters["cpu_us"] = cpu / static_cast<double>(n) * 1e6;
}

void BM_Pass(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto agent = settled_agent(state, count);
  if (!agent) return;
  for (auto _ : state) {
    auto sessions = agent->list_sessions();
    if (sessions.size() != static_cast<std::size_t>(count)) {
      state.SkipWithError("not every session was found");
      break;
    }
    benchmark::DoNotOptimize(sessions);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_PassOncePerSecond(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto agent = settled_agent(state, count);
  if (!agent) return;
  bool all = true;
  in_place(state, [&] { all = all && agent->list_sessions().size() == static_cast<std::size_t>(count); });
  if (!all) state.SkipWithError("not every session was found");
}

void BM_Floor(benchmark::State& state) {
  const fs::path sessions = world().config_dirs.at(static_cast<int>(state.range(0))) / "sessions";
  for (auto _ : state) benchmark::DoNotOptimize(floor_pass(sessions));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FloorOncePerSecond(benchmark::State& state) {
  const fs::path sessions = world().config_dirs.at(static_cast<int>(state.range(0))) / "sessions";
  in_place(state, [&] { benchmark::DoNotOptimize(floor_pass(sessions)); });
}

void file_counts(benchmark::internal::Benchmark* bench) {
  for (int count : kFileCounts) bench->Arg(count);
  bench->Unit(benchmark::kMicrosecond);
}

void file_counts_in_place(benchmark::internal::Benchmark* bench) {
  file_counts(bench);
  bench->Iterations(kPassesInPlace)->UseManualTime();
}

BENCHMARK(BM_Pass)->Apply(file_counts);
BENCHMARK(BM_Floor)->Apply(file_counts);
BENCHMARK(BM_PassOncePerSecond)->Apply(file_counts_in_place);
BENCHMARK(BM_FloorOncePerSecond)->Apply(file_counts_in_place);

// The bare futex calls, so that a thread traced for its system calls makes no others
// (the library's waits may spin and yield first).
void futex_wait(std::atomic<int>& word, int value) {
  while (word.load() == value) ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr);
}
void futex_set(std::atomic<int>& word, int value) {
  word = value;
  ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX);
}

// System calls of `passes` runs of pass, counted by strace attached to a thread that runs
// only them, by name; none when strace cannot be started or attach. The thread waits and
// signals with futexes, which no pass makes, and they are left out with the system call that
// resumes the wait strace interrupted.
std::optional<std::map<std::string, long>> count_system_calls(const std::function<void()>& pass, int passes) {
  enum : int { kWait, kRun, kDone, kLeave };
  std::atomic<int> phase{kWait};
  std::atomic<pid_t> tid{0};
  std::thread worker([&] {
    tid = ::gettid();
    tid.notify_one();
    futex_wait(phase, kWait);
    if (phase != kRun) return;
    for (int i = 0; i < passes; ++i) pass();
    futex_set(phase, kDone);
    futex_wait(phase, kDone);
  });
  tid.wait(0);
  struct Release {
    std::atomic<int>& phase;
    std::thread& worker;
    ~Release() {
      futex_set(phase, kLeave);
      worker.join();
    }
  } release{phase, worker};

  const fs::path out = world().temp->path() / "strace.txt";
  const std::string tid_text = std::to_string(tid.load());
  std::vector<std::string> args = {"strace", "-q", "-c", "-U", "name,calls", "-o", out.string(), "-p", tid_text};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t strace = 0;
  if (::posix_spawnp(&strace, "strace", nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
  // Attached when the thread names its tracer.
  const std::string status = "/proc/self/task/" + tid_text + "/status";
  bool attached = false;
  for (auto deadline = Clock::now() + std::chrono::seconds(10); !attached && Clock::now() < deadline;) {
    std::ifstream in(status);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("TracerPid:")) attached = std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    }
    if (!attached) {
      if (::waitpid(strace, nullptr, WNOHANG) == strace) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (attached) {
    futex_set(phase, kRun);
    futex_wait(phase, kRun);
  }
  ::kill(strace, SIGINT);  // detaches and writes the summary
  ::waitpid(strace, nullptr, 0);
  if (!attached) return std::nullopt;
  std::map<std::string, long> calls;
  std::ifstream in(out);
  for (std::string name, count; in >> name >> count;) {
    if (name.starts_with("-") || name == "syscall" || name == "total" || name == "futex" || name == "restart_syscall")
      continue;
    calls[name] = std::strtol(count.c_str(), nullptr, 10);
  }
  return calls;
}

void report_system_calls() {
  constexpr int kPasses = 20;
  std::printf("\nSystem calls per pass (strace, %d passes over settled files):\n", kPasses);
  for (int count : kFileCounts) {
    auto agent = session_monitor::new_claude_code_agent(world().config_dirs.at(count));
    agent->list_sessions();
    const fs::path sessions = world().config_dirs.at(count) / "sessions";
    const std::pair<const char*, std::function<void()>> runs[] = {
        {"pass", [&] { agent->list_sessions(); }},
        {"floor", [&] { floor_pass(sessions); }},
    };
    for (const auto& [what, run] : runs) {
      auto calls = count_system_calls(run, kPasses);
      if (!calls) {
        std::printf("  not counted: strace could not be started or could not attach\n");
        return;
      }
      long total = 0;
      std::string each;
      for (const auto& [name, n] : *calls) {
        total += n;
        char part[64];
        std::snprintf(part, sizeof part, "%s%s %.1f", each.empty() ? "" : ", ", name.c_str(),
                      static_cast<double>(n) / kPasses);
        each += part;
      }
      std::printf("  %-5s %4d files: %7.1f (%s)\n", what, count, static_cast<double>(total) / kPasses, each.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  set_up();
  benchmark::RunSpecifiedBenchmarks();
  report_system_calls();
  benchmark::Shutdown();
  tear_down();
  return 0;
}
