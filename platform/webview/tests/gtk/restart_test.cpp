// AppHandle::restart on the gtk backend: the program ends through its exit events and
// starts again in the same process, with its original argv[0], without the first run's
// WebKit processes and without the descriptors it had opened.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A missing file gives an empty list, which the size checks then report.
std::vector<std::string> lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(GtkRestart, StartsTheProgramAgainInTheSameProcess) {
  ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "Xvfb is not installed";
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "Xvfb did not start: there is no display";
  // mkdtemp fills in the XXXXXX in place, so tmpl then names the new folder; the environment
  // variable reaches the probe across fork and exec.
  char tmpl[] = "/tmp/webview-restart-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path out(tmpl);
  setenv("RESTART_PROBE_OUT", tmpl, 1);

  pid_t child = fork();
  if (child == 0) {
    // argv[0] is given as "restart-probe-argv0" instead of the path, so both runs can show that it
    // is kept.
    execl(RESTART_PROBE_PATH, "restart-probe-argv0", static_cast<char*>(nullptr));
    // Reached only when exec fails; _exit keeps the child from running the rest of the test.
    _exit(127);
  }
  ASSERT_GT(child, 0);
  int status = -1;
  // Polls every 20 ms for up to 60 seconds for the child to end.
  for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
    if (waitpid(child, &status, WNOHANG) == child) break;
    std::this_thread::sleep_for(20ms);
  }
  if (!fs::exists(out / "second") && kill(child, 0) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }

  // Both files' lines are attached to every later failure by SCOPED_TRACE.
  std::string seen;
  for (const char* name : {"first", "second"}) {
    seen += std::string(name) + ":";
    for (const auto& line : lines(out / name)) seen += " [" + line + "]";
    seen += "\n";
  }
  SCOPED_TRACE(seen);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto first = lines(out / "first");
  auto second = lines(out / "second");
  // first holds pid, argv[0] and the pid list; second holds pid, argv[0], open or closed, and
  // "count alive".
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(first[0], std::to_string(child));
  EXPECT_EQ(second[0], std::to_string(child));
  EXPECT_EQ(first[1], "restart-probe-argv0");
  EXPECT_EQ(second[1], "restart-probe-argv0");
  EXPECT_TRUE(fs::exists(out / "exit-seen")) << "the Exit event came before the relaunch";
  EXPECT_FALSE(fs::exists(out / "returned")) << "restart returned on a worker thread";
  EXPECT_EQ(second[2], "closed");
  // second[3] looks like "3 0": the part before the space is the count of pids, the part after is
  // how many are alive.
  EXPECT_NE(second[3].substr(0, second[3].find(' ')), "0") << "the first run had WebKit processes";
  EXPECT_EQ(second[3].substr(second[3].find(' ') + 1), "0") << "none of them is alive";
  fs::remove_all(out);
}

}  // namespace
