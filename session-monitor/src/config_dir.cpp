#include "session_monitor/config_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace session_monitor {
namespace {

std::optional<std::string> user_database_home() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
  passwd entry{};
  passwd* found = nullptr;
  while (true) {
    int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || entry.pw_dir == nullptr || *entry.pw_dir == '\0') return std::nullopt;
    return std::string(entry.pw_dir);
  }
}

}  // namespace

std::optional<std::filesystem::path> agent_config_dir() {
  if (const char* dir = std::getenv("CLAUDE_CONFIG_DIR")) return std::filesystem::path(dir);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home) / ".claude";
  if (auto home = user_database_home()) return std::filesystem::path(*home) / ".claude";
  return std::nullopt;
}

}  // namespace session_monitor
