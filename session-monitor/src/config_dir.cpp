/*
 * Finds the agent's configuration folder: CLAUDE_CONFIG_DIR when set, even to an empty value, else
 * ".claude" under a non-empty HOME, else under the user database's home, else none.
 */
#include "session_monitor/config_dir.hpp"

#include <cstdlib>
#include <string>

#include "process/user.hpp"

namespace session_monitor {
std::optional<std::filesystem::path> agent_config_dir() {
  if (const char* dir = std::getenv("CLAUDE_CONFIG_DIR")) return std::filesystem::path(dir);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home) / ".claude";
  if (auto home = process::home_from_user_database()) return std::filesystem::path(*home) / ".claude";
  return std::nullopt;
}

}  // namespace session_monitor
