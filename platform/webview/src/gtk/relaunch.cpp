#include "gtk/relaunch.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "process/stat_file.hpp"
#include "text/text.hpp"

namespace webview::gtk {
namespace {

namespace fs = std::filesystem;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Direct children of this process whose command name starts with "WebKit" (the web and
// network processes; the kernel keeps 15 bytes of the name).
std::vector<pid_t> webkit_children() {
  std::vector<pid_t> found;
  const auto self = static_cast<std::uint32_t>(getpid());
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    const auto pid = text::parse_decimal(name, INT32_MAX);
    if (!pid) continue;
    const auto stat = process::read_stat(static_cast<std::uint32_t>(*pid));
    if (stat && stat->ppid == self && stat->name.starts_with("WebKit")) found.push_back(static_cast<pid_t>(*pid));
  }
  return found;
}

// True once the child has ended and been reaped (by us or by GLib's child watch).
bool reaped(pid_t pid) {
  const pid_t r = waitpid(pid, nullptr, WNOHANG);
  return r == pid || (r < 0 && errno == ECHILD);
}

void end_webkit_children() {
  using namespace std::chrono_literals;
  std::vector<pid_t> children = webkit_children();
  for (pid_t pid : children) kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  for (;;) {
    std::erase_if(children, reaped);
    if (children.empty()) return;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(5ms);
  }
  for (pid_t pid : children) {
    kill(pid, SIGKILL);
    while (!reaped(pid)) std::this_thread::sleep_for(1ms);
  }
}

}  // namespace

std::optional<LaunchCommand> current_launch_command() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  LaunchCommand command;
  command.path = exe.string();
  const std::string cmdline = read_all("/proc/self/cmdline");
  for (std::size_t start = 0; start < cmdline.size();) {
    std::size_t end = cmdline.find('\0', start);
    if (end == std::string::npos) end = cmdline.size();
    command.argv.push_back(cmdline.substr(start, end - start));
    start = end + 1;
  }
  // WebKit names its data folders after argv[0]: keep it as it was, else fall back to the path.
  if (command.argv.empty()) command.argv.push_back(command.path);
  return command;
}

std::string relaunch(const LaunchCommand& command) {
  end_webkit_children();
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    // An older kernel: mark them one by one.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      const int fd = std::atoi(entry.path().filename().c_str());
      if (fd > 2) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  std::vector<char*> argv;
  for (const auto& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(command.path.c_str(), argv.data());
  return "cannot start " + command.path + " again: " + std::strerror(errno);
}

}  // namespace webview::gtk
