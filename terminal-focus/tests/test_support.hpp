#pragma once
// Helpers of the focusing tests: a temporary folder, scripts in it, and child
// processes started without waiting for them.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "terminal_focus/focus.hpp"
#include "terminal_focus/process_list.hpp"

extern char** environ;

namespace terminal_focus::test {

// A fresh folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("BLADECAGE_TEST_TMP");
    std::filesystem::path root = base != nullptr ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root);
    std::string pattern = (root / "focus-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  std::filesystem::path write(const std::string& name, const std::string& text, bool executable = false) const {
    const auto file = path_ / name;
    std::ofstream(file, std::ios::binary) << text;
    if (executable) ::chmod(file.c_str(), 0755);
    return file;
  }

 private:
  std::filesystem::path path_;
};

// A child process in a process group of its own (or a session of its own, without a
// controlling terminal), killed with its group at the end.
class Child {
 public:
  enum Group { NewGroup, NewSession };
  Child(const std::string& program, const std::vector<std::string>& args, Group group = NewGroup) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, group == NewSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const int rc = ::posix_spawn(&pid_, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
  }
  ~Child() {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  [[nodiscard]] std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

 private:
  pid_t pid_ = 0;
};

// Lists the processes with the real ps until `found` picks a pid (up to 10 s).
inline std::optional<std::uint32_t> wait_in_ps(
    const std::function<std::optional<std::uint32_t>(const ProcessList&)>& found) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    auto ps = process::run(std::string(kPsProgram), kPsArguments);
    if (ps) {
      if (auto pid = found(parse_process_list(ps->stdout_bytes))) return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// The pid of a child of `parent` whose comm is `comm`.
inline std::optional<std::uint32_t> child_named(const ProcessList& list, std::uint32_t parent,
                                                const std::string& comm) {
  for (const auto& [pid, e] : list) {
    if (e.ppid == parent && e.comm == comm) return pid;
  }
  return std::nullopt;
}

// A focuser that applies to every target, remembers it, and answers a fixed result.
class RecordingFocuser final : public Focuser {
 public:
  RecordingFocuser(std::vector<FocusTarget>& seen, FocusResult result)
      : seen_(seen), result_(std::move(result)) {}
  bool can_focus(const FocusTarget&) const override { return true; }
  FocusResult focus(const FocusTarget& target) const override {
    seen_.push_back(target);
    return result_;
  }

 private:
  std::vector<FocusTarget>& seen_;
  FocusResult result_;
};

}  // namespace terminal_focus::test
