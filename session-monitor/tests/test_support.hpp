#pragma once
// Helpers of the session-monitor tests: session files, a fake process probe, and real
// processes started from a copy of /bin/sleep under a chosen name.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "session_monitor/sources.hpp"
#include "test_support/child.hpp"
#include "test_support/temp_dir.hpp"

namespace session_monitor::test {

namespace fs = std::filesystem;

using TempDir = test_support::TempDir;
using test_support::write_file;

struct FileFields {
  std::uint32_t pid = 1;
  std::string session_id = "s";
  std::string status = "busy";
  std::uint64_t status_updated_at = 1000;
  std::string version = "2.1.293";
  std::string proc_start;  // left out when empty
  std::string cwd = "/home/u/proj";
};

inline std::string session_json(const FileFields& f) {
  std::string out = "{\"version\":\"" + f.version + "\",\"pid\":" + std::to_string(f.pid) + ",\"sessionId\":\"" +
                    f.session_id + "\",\"cwd\":\"" + f.cwd + "\",\"status\":\"" + f.status +
                    "\",\"statusUpdatedAt\":" + std::to_string(f.status_updated_at);
  if (!f.proc_start.empty()) out += ",\"procStart\":\"" + f.proc_start + "\"";
  return out + "}";
}

// Answers from a table of live process ids (with their start times); records its calls.
class FakeProbe final : public ProcessProbe {
 public:
  explicit FakeProbe(std::map<std::uint32_t, std::uint64_t>* live) : live_(live) {}
  bool is_agent_process(std::uint32_t pid, std::optional<std::uint64_t> start) override {
    auto it = live_->find(pid);
    if (it == live_->end()) return false;
    if (!start) return true;
    std::uint64_t a = it->second, b = *start;
    return (a > b ? a - b : b - a) < 2;
  }

 private:
  std::map<std::uint32_t, std::uint64_t>* live_;
};

// A copy of /bin/sleep at exe, started with argv; killed when destroyed.
struct Fixture : test_support::Child {
  Fixture(const fs::path& exe, std::vector<std::string> argv) : Child(test_support::copy_program(exe), std::move(argv)) {}
};

}  // namespace session_monitor::test
