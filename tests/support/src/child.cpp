/*
 * Starts a test's child processes with posix_spawn, each in a new process group or a new session.
 * Each waits until the new program's arguments show in /proc. Stopping, or destroying the handle,
 * kills the whole group and reaps the child, and copy_program copies an executable so it can run
 * under another name.
 */
#include "test_support/child.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace test_support {

namespace fs = std::filesystem;

Child::Child(const fs::path& program, std::vector<std::string> argv, Group group) : argv_(std::move(argv)) {
  std::vector<char*> raw;
  // raw points into the strings owned by argv_, a member, so the pointers stay valid for the
  // spawn.
  for (auto& a : argv_) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (group == Group::NewSession) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  } else {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child lead a new group whose id is its own pid, which is what lets stop()
    // signal -pid_.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attr, raw.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start " + program.string());
  pid_ = pid;
  // The spawn returns while the new image is still being set up; its arguments appear last.
  const std::string cmdline = "/proc/" + std::to_string(pid_) + "/cmdline";
  // Polls up to 5000 times, 1 ms apart, until cmdline yields a first byte; after that the
  // constructor returns whether or not it appeared.
  for (int i = 0; i < 5000; ++i) {
    std::FILE* f = std::fopen(cmdline.c_str(), "r");
    const int c = f != nullptr ? std::fgetc(f) : EOF;
    if (f != nullptr) std::fclose(f);
    if (c != EOF) break;
    ::usleep(1000);
  }
}

// The moved-from handle gets pid -1, so its destructor's stop() does nothing.
Child::Child(Child&& other) noexcept : argv_(std::move(other.argv_)), pid_(other.pid_) { other.pid_ = -1; }

Child::~Child() { stop(); }

void Child::stop() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

fs::path copy_program(const fs::path& path, const fs::path& program) {
  fs::create_directories(path.parent_path());
  // An existing file at path is kept even when its contents differ from program.
  if (!fs::exists(path)) fs::copy_file(program, path);
  return path;
}

}  // namespace test_support
