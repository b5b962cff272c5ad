#pragma once
// Helpers of the session-monitor tests: a private temporary folder, session files, and
// real processes started from a copy of /bin/sleep under a chosen name.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "session_monitor/sources.hpp"

extern char** environ;

namespace session_monitor::test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("BLADECAGE_TEST_TMP");
    fs::path root = base != nullptr && *base != '\0' ? fs::path(base) : fs::temp_directory_path();
    fs::create_directories(root);
    std::string templ = (root / "sm-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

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
class Fixture {
 public:
  Fixture(const fs::path& exe, std::vector<std::string> argv) : args_(std::move(argv)) {
    fs::create_directories(exe.parent_path());
    if (!fs::exists(exe)) fs::copy_file("/bin/sleep", exe);
    std::vector<char*> raw;
    for (auto& a : args_) raw.push_back(a.data());
    raw.push_back(nullptr);
    if (::posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, raw.data(), environ) != 0)
      throw std::runtime_error("spawn failed");
    // The spawn returns while the new image is still being set up; its arguments appear last.
    std::string cmdline = "/proc/" + std::to_string(pid_) + "/cmdline";
    for (int i = 0; i < 5000; ++i) {
      std::FILE* f = std::fopen(cmdline.c_str(), "r");
      int c = f != nullptr ? std::fgetc(f) : EOF;
      if (f != nullptr) std::fclose(f);
      if (c != EOF) break;
      ::usleep(1000);
    }
  }
  ~Fixture() { stop(); }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  [[nodiscard]] std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

 private:
  std::vector<std::string> args_;
  pid_t pid_ = -1;
};

}  // namespace session_monitor::test
