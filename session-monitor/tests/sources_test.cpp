#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "process/pid_domain.hpp"
#include "session_monitor/sources.hpp"
#include "test_support.hpp"

namespace session_monitor {
namespace {

using test::FakeProbe;
using test::FileFields;
using test::session_json;
using test::write_file;
namespace fs = std::filesystem;

struct AgentFolder {
  test::TempDir tmp;
  std::map<std::uint32_t, std::uint64_t> live;  // pid -> start time seen by the fake probe
  std::unique_ptr<ClaudeCodeAgent> agent = claude_code_agent_with_probe(tmp.path(), std::make_unique<FakeProbe>(&live));
  fs::path sessions() const { return tmp.path() / "sessions"; }
  void write(const std::string& name, const FileFields& f) const { write_file(sessions() / name, session_json(f)); }
  AgentFolder() { fs::create_directory(sessions()); }
};

std::vector<std::string> keys(const std::map<std::string, Session>& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k);
  return out;
}

TEST(ClaudeCodeAgent, BuildsItsFolderWithoutTouchingTheDisk) {
  EXPECT_EQ(claude_code_agent_with_probe("/nowhere/at/all", nullptr)->sessions_dir(), "/nowhere/at/all/sessions");
  EXPECT_EQ(claude_code_agent_with_probe("", nullptr)->sessions_dir(), "sessions");
  EXPECT_EQ(claude_code_agent_with_probe("rel", nullptr)->sessions_dir(), "rel/sessions");
  auto agent = new_claude_code_agent("/nowhere");
  ASSERT_EQ(agent->parsers().size(), 1u);
  EXPECT_EQ(semver::to_string(agent->parsers()[0]->min_version()), "2.1.293");
  EXPECT_TRUE(agent->list_sessions().empty());  // a missing folder gives nothing, every time
  EXPECT_TRUE(agent->list_sessions().empty());
}

TEST(ClaudeCodeAgent, KeepsOnlyReadableFilesOfLiveAgentProcesses) {
  AgentFolder f;
  f.live = {{10, 1767603787}, {11, 1767603787}, {12, 1767603787}};
  f.write("1.json", {.pid = 10, .session_id = "ok", .status = "idle"});
  f.write("2.json", {.pid = 99, .session_id = "dead-process"});
  f.write("3.json", {.pid = 10, .session_id = "old-format", .version = "2.1.292"});
  f.write("4.json", {.pid = 11, .session_id = "start-1s-off", .proc_start = "Mon Jan 5 09:03:08 2026"});
  f.write("5.json", {.pid = 11, .session_id = "start-2s-off", .proc_start = "Mon Jan 5 09:03:09 2026"});
  f.write("6.json", {.pid = 12, .session_id = "start-unreadable", .proc_start = "yesterday"});
  f.write("7.json", {.pid = 10, .session_id = "bad-status", .status = "Busy"});
  f.write("8.json.tmp", {.pid = 10, .session_id = "not-a-session-name"});
  f.write("notes.txt", {.pid = 10, .session_id = "not-a-session-name-either"});
  write_file(f.sessions() / "9.json", R"({"version":"2.1.293","pid":10,"sessionId":"trunc)");
  write_file(f.sessions() / "10.json", "{\"version\":\"2.1.293\",\"pid\":10,\"sessionId\":\"bad\xff\",\"cwd\":\"/\","
                                        "\"status\":\"busy\",\"statusUpdatedAt\":1}");
  fs::create_directory(f.sessions() / "123.json");
  fs::create_symlink(f.sessions() / "1.json", f.sessions() / "11.json");  // a link to a file is read
  f.write("12.json", {.pid = 10, .session_id = "linked"});
  fs::rename(f.sessions() / "12.json", f.tmp.path() / "target.json");
  fs::create_symlink(f.tmp.path() / "target.json", f.sessions() / "12.json");

  auto sessions = f.agent->list_sessions();
  EXPECT_EQ(keys(sessions), (std::vector<std::string>{"linked", "ok", "start-1s-off", "start-unreadable"}));
  const Session& ok = sessions.at("ok");
  EXPECT_EQ(ok.pid, 10u);
  EXPECT_EQ(ok.state, SessionState::Attention);
  EXPECT_EQ(ok.workingDirectory, "/home/u/proj");
  EXPECT_EQ(ok.stateChangedAt, 1000u);

  // A process that ends takes its session with it although the file stays.
  f.live.erase(10);
  EXPECT_EQ(keys(f.agent->list_sessions()), (std::vector<std::string>{"start-1s-off", "start-unreadable"}));
}

TEST(ClaudeCodeAgent, TheFileListedLaterWinsASharedIdentifier) {
  AgentFolder f;
  f.live = {{10, 0}, {20, 0}};
  f.write("100.json", {.pid = 10, .session_id = "same"});
  f.write("200.json", {.pid = 20, .session_id = "same"});
  std::string last;
  DIR* dir = ::opendir(f.sessions().c_str());
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.') last = e->d_name;
  }
  ::closedir(dir);
  auto sessions = f.agent->list_sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions.at("same").pid, last == "100.json" ? 10u : 20u);
}

// Runs list_sessions on a thread of its own; a pass that does not come back in time ends
// the test program, since the blocked thread cannot be stopped.
std::map<std::string, Session> list_within(ClaudeCodeAgent& agent, std::chrono::seconds limit) {
  auto done = std::make_shared<std::promise<std::map<std::string, Session>>>();
  auto result = done->get_future();
  std::thread([&agent, done] { done->set_value(agent.list_sessions()); }).detach();
  if (result.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "list_sessions blocked";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  return result.get();
}

TEST(ClaudeCodeAgent, SkipsFifosDevicesAndOversizedFilesWithoutBlocking) {
  AgentFolder f;
  f.live = {{10, 0}};
  ASSERT_EQ(::mkfifo((f.sessions() / "1.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", f.sessions() / "2.json");
  fs::create_symlink("/dev/tty", f.sessions() / "3.json");
  // A valid record padded with white space to sizes around the limit.
  auto padded = [&](const std::string& name, const std::string& id, std::size_t size) {
    std::string text = session_json({.pid = 10, .session_id = id});
    text.resize(size, ' ');
    write_file(f.sessions() / name, text);
  };
  padded("4.json", "at-limit", kMaxSessionFileSize);
  padded("5.json", "over-limit", kMaxSessionFileSize + 1);
  f.write("6.json", {.pid = 10, .session_id = "small"});

  auto sessions = list_within(*f.agent, std::chrono::seconds(10));
  EXPECT_EQ(keys(sessions), (std::vector<std::string>{"at-limit", "small"}));
}

// Opening a device or FIFO can itself do something (a link to /dev/ptmx makes a terminal):
// a session file that is not a regular file is never opened. A FIFO behind a link stands in
// for the device, since its opening can be watched.
TEST(ClaudeCodeAgent, NeverOpensWhatIsNotARegularFile) {
  AgentFolder f;
  f.live = {{10, 0}};
  const fs::path fifo = f.tmp.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, f.sessions() / "1.json");
  ASSERT_EQ(::mkfifo((f.sessions() / "2.json").c_str(), 0600), 0);
  f.write("3.json", {.pid = 10, .session_id = "regular"});

  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
  ASSERT_GE(::inotify_add_watch(watch, (f.sessions() / "2.json").c_str(), IN_OPEN), 0);

  EXPECT_EQ(keys(list_within(*f.agent, std::chrono::seconds(10))), std::vector<std::string>{"regular"});

  pollfd p{watch, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "a FIFO under a session file name was opened";
  ::close(watch);
}

// Files rewritten in place (truncate, then pieces) while passes run: every session seen is
// exactly one of the writes, never a splice of two.
TEST(ClaudeCodeAgent, FilesRewrittenDuringPassesNeverMixTwoWrites) {
  AgentFolder f;
  f.live = {{111, 0}, {222, 0}};
  // Same length and layout, different values in every field, so that a splice of the two at
  // any byte is valid JSON with mixed fields.
  const std::string texts[2] = {
      session_json({.pid = 111, .session_id = "aaaaaaaa", .status = "busy", .status_updated_at = 1111, .cwd = "/aaaa"}),
      session_json({.pid = 222, .session_id = "bbbbbbbb", .status = "idle", .status_updated_at = 2222, .cwd = "/bbbb"}),
  };
  ASSERT_EQ(texts[0].size(), texts[1].size());
  const fs::path files[] = {f.sessions() / "1.json", f.sessions() / "2.json", f.sessions() / "3.json"};
  for (const auto& p : files) write_file(p, texts[0]);

  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::size_t round = 0;
    while (!stop.load()) {
      const std::string& text = texts[round % 2];
      const auto& path = files[round % 3];
      int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
      if (fd >= 0) {
        std::size_t piece = 1 + round % 37;
        for (std::size_t at = 0; at < text.size(); at += piece) {
          (void)!::write(fd, text.data() + at, std::min(piece, text.size() - at));
          if (round % 5 == 0) std::this_thread::yield();
        }
        ::close(fd);
      }
      ++round;
    }
  });

  const Session expected[2] = {parse_session_file(texts[0])->session, parse_session_file(texts[1])->session};
  std::size_t seen = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    for (const auto& [id, s] : f.agent->list_sessions()) {
      ++seen;
      EXPECT_TRUE(s == expected[0] || s == expected[1]) << id << " " << s.workingDirectory << " " << s.pid;
      if (::testing::Test::HasFailure()) break;
    }
    if (::testing::Test::HasFailure()) break;
  }
  stop = true;
  writer.join();
  EXPECT_GT(seen, 0u);
}

// A file read whole a while after its last change is not read again while its inode, size
// and times stay the same; the process check still runs on every pass, and a change is seen
// at the next pass, also a rewrite in place of the same size that puts the old
// modification time back.
TEST(ClaudeCodeAgent, ASettledFileIsNotReadAgainUntilItChanges) {
  AgentFolder f;
  f.live = {{10, 0}, {11, 0}};
  const fs::path file = f.sessions() / "1.json";
  f.write("1.json", {.pid = 10, .session_id = "aaaa"});
  struct stat written {};
  ASSERT_EQ(::stat(file.c_str(), &written), 0);
  // Settled: its last change lies further back than the while in which a writer may be at it.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));

  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, f.sessions().c_str(), IN_OPEN), 0);
  auto opens = [watch] {  // of 1.json since the last call
    int count = 0;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;) {
      for (char* at = buf; at < buf + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        if (event->len > 0 && std::string_view(event->name) == "1.json") ++count;
        at += sizeof(inotify_event) + event->len;
      }
    }
    return count;
  };
  auto names = [&f] {
    std::vector<std::string> out;
    for (const auto& [id, s] : f.agent->list_sessions()) out.push_back(id + " " + std::to_string(s.pid));
    return out;
  };

  EXPECT_EQ(names(), std::vector<std::string>{"aaaa 10"});
  EXPECT_EQ(opens(), 1);
  EXPECT_EQ(names(), std::vector<std::string>{"aaaa 10"});
  EXPECT_EQ(opens(), 0) << "a settled file was read again";
  f.live.erase(10);
  EXPECT_TRUE(names().empty()) << "the process was not checked";
  f.live[10] = 0;

  // In place, the same size, the old modification time put back: only the change time moved.
  const std::string text = session_json({.pid = 11, .session_id = "bbbb"});
  ASSERT_EQ(text.size(), static_cast<std::size_t>(written.st_size));
  int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  const timespec times[2] = {written.st_atim, written.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
  (void)opens();
  EXPECT_EQ(names(), std::vector<std::string>{"bbbb 11"});
  EXPECT_EQ(opens(), 1);
  // Changed a moment ago: read again on every pass until it has settled.
  EXPECT_EQ(names(), std::vector<std::string>{"bbbb 11"});
  EXPECT_EQ(opens(), 1);

  fs::remove(file);
  EXPECT_TRUE(names().empty());
  ::close(watch);
}

// A file caught between the truncate and the write of a rewrite in place is read again at
// once: here the writer completes the file while the pass pauses after its first read.
TEST(ClaudeCodeAgent, AFileCaughtHalfWrittenIsReadAgainAtOnce) {
  AgentFolder f;
  f.live = {{10, 0}};
  const std::string text = session_json({.pid = 10, .session_id = "rewritten"});
  const fs::path file = f.sessions() / "1.json";
  for (std::size_t cut : {std::size_t{0}, text.size() / 2}) {
    write_file(file, text.substr(0, cut));
    std::vector<int> pauses;
    f.agent->set_pause_before_rereading([&](int attempt) {
      pauses.push_back(attempt);
      int fd = ::open(file.c_str(), O_WRONLY);
      (void)!::pwrite(fd, text.data(), text.size(), 0);
      ::close(fd);
    });
    EXPECT_EQ(keys(f.agent->list_sessions()), std::vector<std::string>{"rewritten"}) << "cut at " << cut;
    EXPECT_EQ(pauses, std::vector<int>{1}) << "cut at " << cut;
  }
  // A file that stays cut short is read the bounded number of times, then left out.
  write_file(file, text.substr(0, text.size() - 1));
  int pauses = 0;
  f.agent->set_pause_before_rereading([&](int) { ++pauses; });
  EXPECT_TRUE(f.agent->list_sessions().empty());
  EXPECT_EQ(pauses, session_monitor::kSessionFileReadAttempts - 1);
  // A whole file is read once.
  write_file(file, text);
  pauses = 0;
  EXPECT_EQ(keys(f.agent->list_sessions()), std::vector<std::string>{"rewritten"});
  EXPECT_EQ(pauses, 0);
}

// ---- the real probe against real processes ------------------------------------------

struct RealProcesses : ::testing::Test {
  test::TempDir tmp;
  std::uint64_t start_of(std::uint32_t pid) {
    process::ProcessTable table;
    EXPECT_TRUE(table.refresh(pid));
    return table.lookup(pid) ? table.lookup(pid)->start_time : 0;
  }
};

TEST_F(RealProcesses, AgentTestLooksAtNameThenExecutablePathThenFirstArgument) {
  struct Case {
    std::string exe, argv0;
    bool agent;
  };
  const Case cases[] = {
      {"claude-fixture", "claude-fixture", true},
      {"plain-fixture", "plain-fixture", false},
      {"claude/plain-fixture", "plain-fixture", true},
      {"other/plain-fixture", "claude-wrapper", true},
      {"other/plain-fixture", "node", false},
      {"other/Claude-fixture", "CLAUDE", false},  // lower case only
  };
  SystemProcessProbe probe;
  for (const auto& c : cases) {
    test::Fixture child(tmp.path() / c.exe, {c.argv0, "30"});
    EXPECT_EQ(probe.is_agent_process(child.pid(), std::nullopt), c.agent) << c.exe << " " << c.argv0;
    std::uint32_t pid = child.pid();
    child.stop();
    EXPECT_FALSE(probe.is_agent_process(pid, std::nullopt)) << "ended: " << c.exe;
  }
  EXPECT_FALSE(probe.is_agent_process(0, std::nullopt));
}

TEST_F(RealProcesses, AnAgentThatExitedButIsNotReapedIsNotAlive) {
  test::Fixture child(tmp.path() / "claude-fixture", {"claude-fixture", "30"});
  SystemProcessProbe probe;
  ASSERT_TRUE(probe.is_agent_process(child.pid(), std::nullopt));
  ::kill(static_cast<pid_t>(child.pid()), SIGKILL);
  // Not reaped: the kernel keeps it as a zombie until the fixture waits for it.
  const std::string stat = "/proc/" + std::to_string(child.pid()) + "/stat";
  auto zombie = [&] {
    std::ifstream in(stat);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
  };
  for (int i = 0; i < 5000 && !zombie(); ++i) ::usleep(1000);
  ASSERT_TRUE(zombie());
  EXPECT_FALSE(probe.is_agent_process(child.pid(), std::nullopt));
}

TEST_F(RealProcesses, StartTimeMustLieWithinTwoSeconds) {
  test::Fixture child(tmp.path() / "claude-fixture", {"claude-fixture", "30"});
  std::uint64_t start = start_of(child.pid());
  SystemProcessProbe probe;
  const std::pair<std::int64_t, bool> offsets[] = {{0, true}, {1, true}, {-1, true}, {2, false}, {-2, false}, {600, false}};
  for (auto [offset, expected] : offsets) {
    const ProcStart at{ProcStart::Clock::UnixSeconds, start + static_cast<std::uint64_t>(offset)};
    EXPECT_EQ(probe.is_agent_process(child.pid(), at), expected) << offset;
  }
}

// The agent on Linux writes its start as the 22nd field of its /proc/PID/stat.
TEST_F(RealProcesses, StartInClockTicksMustLieWithinOneSecondOfTheProcesssOwn) {
  test::Fixture child(tmp.path() / "claude-fixture", {"claude-fixture", "30"});
  process::ProcessTable table;
  ASSERT_TRUE(table.refresh(child.pid()));
  const std::uint64_t ticks = table.lookup(child.pid())->start_ticks;
  const std::uint64_t second = process::ticks_per_second();
  ASSERT_GT(ticks, 6 * second) << "the machine booted less than 6 s ago";
  SystemProcessProbe probe;
  const std::pair<std::uint64_t, bool> cases[] = {
      {ticks, true}, {ticks + second, true}, {ticks - second, true},
      {ticks + second + 1, false}, {ticks - second - 1, false}, {ticks - 6 * second, false},
  };
  for (auto [at, expected] : cases) {
    EXPECT_EQ(probe.is_agent_process(child.pid(), ProcStart{ProcStart::Clock::BootTicks, at}), expected) << at;
  }
}

// A file left behind by a killed agent whose pid now belongs to another agent process: the
// start in its file, in either form, tells the two apart.
TEST_F(RealProcesses, AgentLeavesOutAFileWhosePidNowNamesAnotherAgentProcess) {
  test::Fixture live(tmp.path() / "claude-fixture", {"claude-fixture", "30"});
  process::ProcessTable table;
  ASSERT_TRUE(table.refresh(live.pid()));
  const std::uint64_t ticks = table.lookup(live.pid())->start_ticks;
  ASSERT_GT(ticks, 6 * process::ticks_per_second());
  fs::create_directories(tmp.path() / "config" / "sessions");
  auto write = [&](const std::string& name, const FileFields& f) {
    write_file(tmp.path() / "config" / "sessions" / name, session_json(f));
  };
  write("1.json", {.pid = live.pid(), .session_id = "live", .proc_start = std::to_string(ticks)});
  write("2.json", {.pid = live.pid(),
                   .session_id = "stale",
                   .proc_start = std::to_string(ticks - 6 * process::ticks_per_second())});
  auto agent = new_claude_code_agent(tmp.path() / "config");
  EXPECT_EQ(keys(agent->list_sessions()), std::vector<std::string>{"live"});
}

// A pid written by an agent in another pid namespace or on another machine means some other
// process here; a file without the key keeps counting as ours.
TEST(ClaudeCodeAgent, LeavesOutFilesOfAnotherPidDomain) {
  const std::string ours = "linux:3d1219c7c4c5404aaa1f6d2a48adfda4:pid:[4026531836]";
  const struct {
    std::string file_domain;
    std::string own_domain;  // empty: this machine's own cannot be told
    bool listed;
  } cases[] = {
      {ours, ours, true},
      {"", ours, true},
      {"linux:3d1219c7c4c5404aaa1f6d2a48adfda4:pid:[4026532512]", ours, false},  // another namespace
      {"linux:0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f:pid:[4026531836]", ours, false},  // another machine
      {"darwin:abc", ours, false},
      {"linux:0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f:pid:[4026531836]", "", true},
  };
  for (const auto& c : cases) {
    test::TempDir tmp;
    std::map<std::uint32_t, std::uint64_t> live{{1, 1767603787}};
    auto agent = claude_code_agent_with_probe(tmp.path(), std::make_unique<FakeProbe>(&live, &c.own_domain));
    fs::create_directory(tmp.path() / "sessions");
    write_file(tmp.path() / "sessions" / "1.json", session_json({.pid = 1, .session_id = "s", .pid_domain = c.file_domain}));
    EXPECT_EQ(agent->list_sessions().size(), c.listed ? 1u : 0u) << c.file_domain << " in " << c.own_domain;
  }
}

TEST_F(RealProcesses, SystemProbeKnowsThisMachinesOwnPidDomain) {
  auto own = process::own_pid_domain();
  if (!own) GTEST_SKIP() << "this machine has no readable /etc/machine-id";
  test::Fixture child(tmp.path() / "claude-fixture", {"claude-fixture", "30"});
  fs::create_directories(tmp.path() / "config" / "sessions");
  auto write = [&](const std::string& name, const FileFields& f) {
    write_file(tmp.path() / "config" / "sessions" / name, session_json(f));
  };
  write("1.json", {.pid = child.pid(), .session_id = "ours", .pid_domain = *own});
  std::string other = *own;  // another pid namespace's inode on this machine
  other[other.size() - 2] = other[other.size() - 2] == '1' ? '2' : '1';
  write("2.json", {.pid = child.pid(), .session_id = "namespaced", .pid_domain = other});
  auto agent = new_claude_code_agent(tmp.path() / "config");
  EXPECT_EQ(keys(agent->list_sessions()), std::vector<std::string>{"ours"});
}

TEST_F(RealProcesses, AgentListsTheSessionsOfRealAgentProcesses) {
  test::Fixture agent_process(tmp.path() / "claude-fixture", {"claude-fixture", "30"});
  test::Fixture other(tmp.path() / "plain-fixture", {"plain-fixture", "30"});
  fs::create_directories(tmp.path() / "config" / "sessions");
  auto write = [&](const std::string& name, const FileFields& f) {
    write_file(tmp.path() / "config" / "sessions" / name, session_json(f));
  };
  write(std::to_string(agent_process.pid()) + ".json", {.pid = agent_process.pid(), .session_id = "real"});
  write(std::to_string(other.pid()) + ".json", {.pid = other.pid(), .session_id = "not-the-agent"});
  auto agent = new_claude_code_agent(tmp.path() / "config");
  auto sessions = agent->list_sessions();
  EXPECT_EQ(keys(sessions), std::vector<std::string>{"real"});
  EXPECT_EQ(keys(agent->list_sessions()), std::vector<std::string>{"real"});

  // Once its file is gone, a pass lets go of everything it held for the agent's process.
  auto files_open_on = [](std::uint32_t pid) {
    const std::string prefix = "/proc/" + std::to_string(pid) + "/";
    int n = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (fs::read_symlink(fd.path(), error).string().starts_with(prefix)) ++n;
    }
    return n;
  };
  fs::remove(tmp.path() / "config" / "sessions" / (std::to_string(agent_process.pid()) + ".json"));
  EXPECT_TRUE(keys(agent->list_sessions()).empty());
  EXPECT_EQ(files_open_on(agent_process.pid()), 0);
}

}  // namespace
}  // namespace session_monitor
