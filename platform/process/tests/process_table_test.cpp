#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "process/process_table.hpp"
#include "test_support/child.hpp"
#include "test_support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

TEST(ProcessTable, ReadsALiveProcessAndDropsItWhenItEnds) {
  test_support::TempDir dir("proc");
  struct Case {
    std::string file;
    std::string argv0;
    std::string name;
  };
  const Case cases[] = {
      {"plain-fixture", "plain-fixture", "plain-fixture"},
      // comm holds 15 bytes: the executable's base name completes it
      {"claude-fixture-with-a-long-name", "x", "claude-fixture-with-a-long-name"},
      // ... or the first argument's, when the executable's does not
      {"another-fixture", "/opt/another-fixture-wrapper", "another-fixture-wrapper"},
  };
  for (const auto& c : cases) {
    fs::path exe = dir.path() / c.file;
    // The clock itself: time() reads a coarse copy of it that may lag by a tick, and so
    // may name the second before the one in which the child started.
    auto now = [] {
      timespec t{};
      ::clock_gettime(CLOCK_REALTIME, &t);
      return t.tv_sec;
    };
    const std::time_t before = now();
    test_support::Child child(test_support::copy_program(exe), {c.argv0, "30"});
    const std::time_t after = now();
    process::ProcessTable table;
    // Reading the names only gives the same name and start; the path and the arguments
    // come with complete(), and a full refresh reads them again.
    ASSERT_TRUE(table.refresh(child.pid(), process::Detail::Names)) << c.file;
    const process::ProcessInfo* info = table.lookup(child.pid());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->name, c.name);
    if (c.name.size() <= 15) {
      EXPECT_EQ(info->exe, std::nullopt) << c.file;
      EXPECT_TRUE(info->args.empty()) << c.file;
    }
    const std::uint64_t named_start = info->start_time;
    info = table.complete(child.pid());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->exe, exe.string());
    EXPECT_EQ(info->args, child.argv());
    EXPECT_EQ(info->start_time, named_start);
    ASSERT_TRUE(table.refresh(child.pid()));
    info = table.lookup(child.pid());
    EXPECT_EQ(info->name, c.name);
    EXPECT_EQ(info->exe, exe.string());
    EXPECT_EQ(info->args, child.argv());
    // Rounded down from the true start, which lies between the two readings.
    EXPECT_GE(static_cast<std::time_t>(info->start_time), before - 1);
    EXPECT_LE(static_cast<std::time_t>(info->start_time), after);

    std::uint32_t pid = child.pid();
    child.stop();
    EXPECT_FALSE(table.refresh(pid));
    EXPECT_EQ(table.lookup(pid), nullptr);
    EXPECT_EQ(table.complete(pid), nullptr);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.open_stat_files(), 0u);
  }
}

// The stat file a refresh keeps open answers what the process is now, as a new open would.
TEST(ProcessTable, AKeptStatFileReadsTheProcessAsItIsNow) {
  char own_name[16] = {};
  ASSERT_EQ(::prctl(PR_GET_NAME, own_name), 0);
  process::ProcessTable table;
  auto self = static_cast<std::uint32_t>(::getpid());
  ASSERT_TRUE(table.refresh(self, process::Detail::Names));
  EXPECT_EQ(table.open_stat_files(), 1u);
  // This is the main thread, whose name is the process's.
  ASSERT_EQ(::prctl(PR_SET_NAME, "renamed-table"), 0);
  const bool refreshed = table.refresh(self, process::Detail::Names);
  ::prctl(PR_SET_NAME, own_name);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(table.lookup(self)->name, "renamed-table");
  EXPECT_EQ(table.open_stat_files(), 1u);
}

// Files are kept for a bounded number of processes; the others are read as before.
TEST(ProcessTable, KeepsAtMostItsLimitOfStatFilesOpen) {
  test_support::TempDir dir("proc");
  const fs::path program = test_support::copy_program(dir.path() / "many-fixture");
  std::vector<test_support::Child> children;
  for (std::size_t i = 0; i < process::ProcessTable::kMaxOpenStatFiles + 2; ++i) children.emplace_back(program, std::vector<std::string>{"many-fixture", "30"});
  process::ProcessTable table;
  for (int round = 0; round < 2; ++round) {
    for (const auto& child : children) EXPECT_TRUE(table.refresh(child.pid(), process::Detail::Names));
    EXPECT_EQ(table.size(), children.size());
    EXPECT_EQ(table.open_stat_files(), process::ProcessTable::kMaxOpenStatFiles);
  }
  for (auto& child : children) {
    std::uint32_t pid = child.pid();
    child.stop();
    EXPECT_FALSE(table.refresh(pid, process::Detail::Names));
  }
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.open_stat_files(), 0u);
}

TEST(ProcessTable, ForgetsTheProcessesNoRefreshAskedFor) {
  test_support::TempDir dir("proc");
  const fs::path program = test_support::copy_program(dir.path() / "kept-fixture");
  test_support::Child a(program, {"kept-fixture", "30"});
  test_support::Child b(program, {"kept-fixture", "30"});
  process::ProcessTable table;
  ASSERT_TRUE(table.refresh(a.pid()));
  ASSERT_TRUE(table.refresh(b.pid()));
  table.forget_unrefreshed();  // both asked for
  EXPECT_EQ(table.size(), 2u);
  ASSERT_TRUE(table.refresh(a.pid()));
  table.forget_unrefreshed();  // b not asked for since
  EXPECT_NE(table.lookup(a.pid()), nullptr);
  EXPECT_EQ(table.lookup(b.pid()), nullptr);
  EXPECT_EQ(table.open_stat_files(), 1u);
  table.forget_unrefreshed();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.open_stat_files(), 0u);
}

TEST(ProcessTable, UnknownIdsAreNotAdded) {
  process::ProcessTable table;
  for (std::uint32_t pid : {0u, 4294967295u}) {
    EXPECT_FALSE(table.refresh(pid));
    EXPECT_EQ(table.lookup(pid), nullptr);
  }
  EXPECT_EQ(table.lookup(static_cast<std::uint32_t>(::getpid())), nullptr);  // never refreshed
}

// /proc/<tid>/stat opens for a thread too, although /proc does not list it: a thread is
// not a process.
TEST(ProcessTable, AThreadIdIsNoProcess) {
  std::mutex mutex;
  std::condition_variable changed;
  pid_t tid = 0;
  bool done = false;
  std::thread thread([&] {
    std::unique_lock lock(mutex);
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    changed.notify_all();
    changed.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return tid != 0; });
  }
  process::ProcessTable table;
  EXPECT_TRUE(fs::exists("/proc/" + std::to_string(tid) + "/stat"));
  EXPECT_FALSE(table.refresh(static_cast<std::uint32_t>(tid)));
  EXPECT_EQ(table.lookup(static_cast<std::uint32_t>(tid)), nullptr);
  EXPECT_TRUE(table.refresh(static_cast<std::uint32_t>(::getpid())));
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_all();
  thread.join();
}

// A process that has exited but is not reaped yet (state Z) is not alive.
TEST(ProcessTable, AZombieIsNoLiveProcess) {
  test_support::TempDir dir("proc");
  test_support::Child child(test_support::copy_program(dir.path() / "zombie-fixture"), {"zombie-fixture", "30"});
  process::ProcessTable table;
  ASSERT_TRUE(table.refresh(child.pid()));
  ::kill(static_cast<pid_t>(child.pid()), SIGKILL);
  // Wait, without reaping, until the kernel shows it as a zombie.
  auto state = [&] {
    std::ifstream in("/proc/" + std::to_string(child.pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
  };
  for (int i = 0; i < 5000 && state() != 'Z'; ++i) ::usleep(1000);
  ASSERT_EQ(state(), 'Z');
  EXPECT_FALSE(table.refresh(child.pid()));
  EXPECT_EQ(table.lookup(child.pid()), nullptr);
  child.stop();
}

TEST(ProcessTable, StatIsSplitAtTheLastParenthesis) {
  const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 424242 19 20\n";
  auto f = process::parse_stat("123 (a) b (c d)" + tail);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->name, "a) b (c d");
  EXPECT_EQ(f->start_ticks, 424242u);
  EXPECT_EQ(f->state, 'S');
  EXPECT_EQ(f->ppid, 1u);

  // A parent's id that is no process id is left out; the other fields are read all the same.
  for (const char* ppid : {"-1", "x", "4294967296"}) {
    auto g = process::parse_stat(std::string("9 (p) R ") + ppid + " 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 77 19\n");
    ASSERT_TRUE(g.has_value()) << ppid;
    EXPECT_EQ(g->ppid, std::nullopt) << ppid;
    EXPECT_EQ(g->start_ticks, 77u) << ppid;
  }

  EXPECT_FALSE(process::parse_stat("123 (a) S 1 2 3").has_value());  // too few fields
  EXPECT_FALSE(process::parse_stat("123 a S 1 2").has_value());
  EXPECT_FALSE(process::parse_stat("123 (a) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 4x 19").has_value());
}

TEST(ProcessTable, StartTimeIsRoundedDownFromTheExactBootTime) {
  constexpr std::int64_t boot = 1'700'000'000'600'000'000;  // .6 s past a whole second
  EXPECT_EQ(process::start_seconds(boot, 39, 100), 1'700'000'000u);
  EXPECT_EQ(process::start_seconds(boot, 40, 100), 1'700'000'001u);
  EXPECT_EQ(process::start_seconds(boot, 100 * 86400 + 40, 100), 1'700'086'401u);
  EXPECT_EQ(process::start_seconds(-5'000'000'000, 100, 100), 0u);
}

TEST(ProcessTable, OwnProcessMatchesProc) {
  process::ProcessTable table;
  auto self = static_cast<std::uint32_t>(::getpid());
  ASSERT_TRUE(table.refresh(self));
  const auto* info = table.lookup(self);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->exe, fs::read_symlink("/proc/self/exe").string());
  EXPECT_LE(info->start_time, static_cast<std::uint64_t>(std::time(nullptr)));
  // A second refresh updates the same entry.
  ASSERT_TRUE(table.refresh(self));
  EXPECT_EQ(table.size(), 1u);
}

}  // namespace
