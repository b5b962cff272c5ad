// Session files rewritten in place (truncate, then write) while the session source passes
// over them: how many passes miss a session whose file is always there. Not a Google
// Benchmark: it prints "missed M of N passes" for the given churn.
//
//   session_churn [--passes N] [--interval-ms MS] [--files F] [--rewrite-us US]
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "session_monitor/sources.hpp"
#include "test_support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using session_monitor::ProcessProbe;

// Every process id is the agent: only the reading of the files is measured.
class AnyProcess final : public ProcessProbe {
 public:
  bool is_agent_process(std::uint32_t, std::optional<session_monitor::ProcStart>) override { return true; }
};

std::string session_text(int index, int round) {
  return "{\"version\":\"2.1.293\",\"pid\":" + std::to_string(1000 + index) + ",\"sessionId\":\"s" +
         std::to_string(index) + "\",\"cwd\":\"/home/u/p\",\"status\":\"" + (round % 2 ? "busy" : "idle") +
         "\",\"statusUpdatedAt\":" + std::to_string(1700000000000 + round) + "}";
}

}  // namespace

int main(int argc, char** argv) {
  int passes = 200, interval_ms = 10, files = 4, rewrite_us = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    int value = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--passes") == 0) passes = value;
    else if (std::strcmp(argv[i], "--interval-ms") == 0) interval_ms = value;
    else if (std::strcmp(argv[i], "--files") == 0) files = value;
    else if (std::strcmp(argv[i], "--rewrite-us") == 0) rewrite_us = value;
  }
  const test_support::TempDir temp("churn");
  const fs::path& dir = temp.path();
  fs::create_directories(dir / "sessions");
  for (int i = 0; i < files; ++i) std::ofstream(dir / "sessions" / (std::to_string(i) + ".json")) << session_text(i, 0);

  auto agent = session_monitor::claude_code_agent_with_probe(dir, std::make_unique<AnyProcess>());
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::mt19937 random(1);
    for (int round = 1; !stop.load(); ++round) {
      const int index = round % files;
      const std::string text = session_text(index, round);
      int fd = ::open((dir / "sessions" / (std::to_string(index) + ".json")).c_str(), O_WRONLY | O_TRUNC);
      if (fd >= 0) {
        (void)!::write(fd, text.data(), text.size());
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(rewrite_us / 2 + random() % (rewrite_us + 1)));
    }
  });
  int missed = 0;
  for (int pass = 0; pass < passes; ++pass) {
    if (static_cast<int>(agent->list_sessions().size()) < files) ++missed;
    std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
  }
  stop = true;
  writer.join();
  std::printf("missed %d of %d passes (%d files, one rewritten in place about every %d us)\n", missed, passes,
              files, rewrite_us);
  return 0;
}
