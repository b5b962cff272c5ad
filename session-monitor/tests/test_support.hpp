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
  std::string pid_domain;  // left out when empty
};

inline std::string session_json(const FileFields& f) {
  std::string out = "{\"version\":\"" + f.version + "\",\"pid\":" + std::to_string(f.pid) + ",\"sessionId\":\"" +
                    f.session_id + "\",\"cwd\":\"" + f.cwd + "\",\"status\":\"" + f.status +
                    "\",\"statusUpdatedAt\":" + std::to_string(f.status_updated_at);
  if (!f.proc_start.empty()) out += ",\"procStart\":\"" + f.proc_start + "\"";
  if (!f.pid_domain.empty()) out += ",\"pidDomain\":\"" + f.pid_domain + "\"";
  return out + "}";
}

// Answers from a table of live process ids (with their start times in seconds since the
// epoch; in ticks since boot, at 100 a second, the same number times 100), in the pid domain
// `domain` (none when empty).
class FakeProbe final : public ProcessProbe {
 public:
  explicit FakeProbe(std::map<std::uint32_t, std::uint64_t>* live, const std::string* domain = nullptr)
      : live_(live), domain_(domain) {}
  bool is_agent_process(std::uint32_t pid, std::optional<ProcStart> start) override {
    auto it = live_->find(pid);
    if (it == live_->end()) return false;
    process::ProcessInfo info;
    info.start_time = it->second;
    info.start_ticks = it->second * 100;
    return !start || started_at(info, *start, 100);
  }
  const std::string* pid_domain() override { return domain_ != nullptr && !domain_->empty() ? domain_ : nullptr; }

 private:
  std::map<std::uint32_t, std::uint64_t>* live_;
  const std::string* domain_;
};

// A copy of /bin/sleep at exe, started with argv; killed when destroyed.
struct Fixture : test_support::Child {
  Fixture(const fs::path& exe, std::vector<std::string> argv) : Child(test_support::copy_program(exe), std::move(argv)) {}
};

}  // namespace session_monitor::test
