/*
 * Runs a program, given by path, with the arguments as given, and collects its stdout and stderr
 * as raw bytes along with its exit status. run makes two close-on-exec pipes and prepares spawn
 * file actions and attributes. It then spawns the child with the caller's environment and closes
 * its own copies of the write ends. Next it drains both read ends together with poll, closes them
 * and reaps the child. Every failing step returns a system error_code, and Fd and the RAII
 * wrappers release whatever was already set up.
 */
#include "process/run.hpp"

#include <cerrno>
#include <csignal>
#include <cstddef>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/fd.hpp"

extern char** environ;

namespace process {
namespace {

// Wraps an errno-style number in the system category, so it compares equal to std::errc values and
// message() gives the system's text.
std::error_code os_error(int number) { return {number, std::system_category()}; }

struct Pipe {
  runtime::Fd read;
  runtime::Fd write;
};

// Both ends close-on-exec from the start, so no program started by another thread in
// the meantime inherits them.
std::expected<Pipe, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
  return Pipe{runtime::Fd(fds[0]), runtime::Fd(fds[1])};
}

// Owns a spawn file-actions object. ok_ records whether init succeeded, and only then does the
// destructor destroy it. Init's own error code is not kept: prepare_actions reports ENOMEM in its
// place.
class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

class Attributes {
 public:
  Attributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
  ~Attributes() {
    if (ok_) ::posix_spawnattr_destroy(&attributes_);
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  bool ok_ = false;
};

// The child's descriptors: 0 from /dev/null, 1 and 2 the pipes' write ends, nothing
// else (every other descriptor is closed in the child before the program starts).
int prepare_actions(FileActions& actions, const Pipe& out, const Pipe& err) {
  if (!actions.ok()) return ENOMEM;
  // Actions run in the child in the order they were added. With stdin from /dev/null, a child that
  // reads gets end-of-file at once.
  if (int rc = ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null",
                                                  O_RDONLY, 0);
      rc != 0)
    return rc;
  // A dup2 copy does not carry close-on-exec, so 1 and 2 survive the exec while the original write
  // ends are closed.
  if (int rc = ::posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
      rc != 0)
    return rc;
  if (int rc = ::posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO);
      rc != 0)
    return rc;
  // This is added last so it runs after the dup2s, and it also closes the pipe descriptors that
  // were already copied to 1 and 2.
  return ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
}

// The child starts with no blocked signals and every signal at its default action, so
// that a mask or an ignored signal of the calling thread does not reach the program.
int prepare_attributes(Attributes& attributes) {
  if (!attributes.ok()) return ENOMEM;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  if (int rc = ::posix_spawnattr_setsigmask(attributes.get(), &none); rc != 0) return rc;
  if (int rc = ::posix_spawnattr_setsigdefault(attributes.get(), &all); rc != 0) return rc;
  // Without these flags, posix_spawn ignores the mask and the default set given above.
  return ::posix_spawnattr_setflags(attributes.get(),
                                    POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// Reads both pipes until both reach their end, whichever fills first.
std::error_code drain(runtime::Fd& out, runtime::Fd& err, std::string& out_bytes,
                      std::string& err_bytes) {
  char buffer[65536];
  runtime::Fd* ends[2] = {&out, &err};
  std::string* sinks[2] = {&out_bytes, &err_bytes};
  // reset() marks a finished end with a negative descriptor, so count is never zero when poll is
  // called.
  while (out.get() >= 0 || err.get() >= 0) {
    pollfd fds[2];
    nfds_t count = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (ends[i]->get() < 0) continue;
      fds[count] = pollfd{ends[i]->get(), POLLIN, 0};
      which[count] = i;
      ++count;
    }
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (fds[k].revents == 0) continue;
      const int i = which[k];
      const ssize_t n = ::read(ends[i]->get(), buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        ends[i]->reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        const int number = errno;
        ends[i]->reset();
        return os_error(number);
      }
    }
  }
  return {};
}

std::expected<int, std::error_code> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(os_error(errno));
  }
  return status;
}

}  // namespace

std::expected<Output, std::error_code> run(const std::string& program,
                                           const std::vector<std::string>& args) {
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());

  FileActions actions;
  if (int rc = prepare_actions(actions, *out, *err); rc != 0) return std::unexpected(os_error(rc));
  Attributes attributes;
  if (int rc = prepare_attributes(attributes); rc != 0) return std::unexpected(os_error(rc));

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // program is used as a path, with no PATH search. A start error such as ENOENT or EACCES comes
  // back in rc.
  const int rc = ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(),
                               environ);
  // Dropping the parent's write ends, whether the spawn succeeded or not, is what lets drain see
  // end-of-file once the child closes its copies; otherwise read would never return 0.
  out->write.reset();
  err->write.reset();
  if (rc != 0) return std::unexpected(os_error(rc));

  Output output;
  const std::error_code read_error =
      drain(out->read, err->read, output.stdout_bytes, output.stderr_bytes);
  // Closing our ends lets a child that still writes see a broken pipe instead of
  // blocking forever when reading failed.
  out->read.reset();
  err->read.reset();
  // The child is reaped even after a read error, so no zombie is left. A read error is reported
  // ahead of a wait error.
  auto status = wait_for(pid);
  if (read_error) return std::unexpected(read_error);
  if (!status) return std::unexpected(status.error());

  // A status that is neither an exit nor a signal leaves both fields as Output constructed them.
  if (WIFEXITED(*status)) {
    output.status.code = WEXITSTATUS(*status);
  } else if (WIFSIGNALED(*status)) {
    output.status.signal = WTERMSIG(*status);
  }
  return output;
}

}  // namespace process
