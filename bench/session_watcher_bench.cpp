// One pass of the claude agent's session source (list_sessions with the system's process
// probe) over 10, 100, 1,000 and 10,000 session files of live processes, beside the floor:
// a plain loop that only lists the folder, reads the same files and the /proc entries of a
// whole look at each process (stat for the name, state and start time, cmdline, exe). The
// pass itself does less where it can: a file unchanged since it settled is not read again,
// and a process named for the agent needs no cmdline or exe.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process/process_table.hpp"
#include "session_monitor/sources.hpp"
#include "test_support/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kProcesses = 4;
constexpr int kFileCounts[] = {10, 100, 1000, 10000};

struct World {
  std::optional<test_support::TempDir> temp;
  fs::path root;
  std::vector<pid_t> pids;
  std::map<int, fs::path> config_dirs;                 // file count -> configuration folder
  std::map<int, std::map<std::string, std::uint32_t>> pid_of;  // file count -> file name -> pid
};

World& world() {
  static World w;
  return w;
}

std::string proc_start_text(std::uint64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm);
  return buf;
}

void set_up() {
  World& w = world();
  w.temp.emplace("bench");
  w.root = w.temp->path();
  fs::path exe = w.root / "claude-fixture";
  fs::copy_file("/bin/sleep", exe);
  std::vector<std::uint64_t> starts;
  for (int i = 0; i < kProcesses; ++i) {
    std::string a0 = "claude-fixture", a1 = "3600";
    char* argv[] = {a0.data(), a1.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) std::abort();
    w.pids.push_back(pid);
  }
  ::usleep(100'000);  // let the new images finish setting up
  for (pid_t pid : w.pids) {
    process::ProcessTable table;
    table.refresh(static_cast<std::uint32_t>(pid));
    starts.push_back(table.lookup(static_cast<std::uint32_t>(pid))->start_time);
  }
  for (int count : kFileCounts) {
    fs::path config = w.root / ("config-" + std::to_string(count));
    fs::create_directories(config / "sessions");
    for (int i = 0; i < count; ++i) {
      int which = i % kProcesses;
      auto pid = static_cast<std::uint32_t>(w.pids[static_cast<std::size_t>(which)]);
      std::string name = std::to_string(100000 + i) + ".json";
      std::ofstream(config / "sessions" / name)
          << R"({"version":"2.1.293","pid":)" << pid << R"(,"sessionId":"session-)" << i
          << R"(","cwd":"/home/user/projects/project-)" << i << R"(","startedAt":1767603700000,"procStart":")"
          << proc_start_text(starts[static_cast<std::size_t>(which)]) << R"(","name":"Session number )" << i
          << R"(","status":"busy","statusUpdatedAt":1767603787000,"kind":"interactive","entrypoint":"cli"})";
      w.pid_of[count][name] = pid;
    }
    w.config_dirs[count] = config;
  }
}

void tear_down() {
  World& w = world();
  for (pid_t pid : w.pids) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  w.temp.reset();
}

void BM_WatcherPass(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto agent = session_monitor::new_claude_code_agent(world().config_dirs.at(count));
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

std::size_t read_all(const char* path, char* buf, std::size_t size) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t total = 0;
  ssize_t n;
  while ((n = ::read(fd, buf, size)) > 0) total += static_cast<std::size_t>(n);
  ::close(fd);
  return total;
}

// The same files and /proc entries, read and thrown away.
void BM_Floor(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const fs::path sessions = world().config_dirs.at(count) / "sessions";
  const auto& pid_of = world().pid_of.at(count);
  char buf[4096];
  char path[PATH_MAX];
  for (auto _ : state) {
    std::size_t bytes = 0;
    DIR* dir = ::opendir(sessions.c_str());
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      std::snprintf(path, sizeof path, "%s/%s", sessions.c_str(), e->d_name);
      bytes += read_all(path, buf, sizeof buf);
      std::uint32_t pid = pid_of.at(e->d_name);
      for (const char* entry : {"stat", "cmdline"}) {
        std::snprintf(path, sizeof path, "/proc/%u/%s", pid, entry);
        bytes += read_all(path, buf, sizeof buf);
      }
      std::snprintf(path, sizeof path, "/proc/%u/exe", pid);
      bytes += static_cast<std::size_t>(::readlink(path, buf, sizeof buf));
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void file_counts(benchmark::internal::Benchmark* bench) {
  for (int count : kFileCounts) bench->Arg(count);
  bench->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_WatcherPass)->Apply(file_counts);
BENCHMARK(BM_Floor)->Apply(file_counts);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  set_up();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tear_down();
  return 0;
}
