#pragma once
#include <filesystem>
#include <optional>

namespace session_monitor {

// The agent's configuration directory: CLAUDE_CONFIG_DIR exactly as set (an empty value
// included), else the home directory joined with ".claude" (HOME when set and not empty,
// else the user database's entry of the process user), else none.
std::optional<std::filesystem::path> agent_config_dir();

}  // namespace session_monitor
