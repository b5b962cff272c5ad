#pragma once
// Starting the program again in the same process, for the framework's restart.
#include <optional>
#include <string>
#include <vector>

namespace webview::gtk {

struct LaunchCommand {
  std::string path;               // the executable's real path (symbolic links resolved)
  std::vector<std::string> argv;  // the original arguments, argv[0] included
};

// The command that started this process, read from /proc/self. Taken at start-up: once
// an update has replaced the executable, /proc/self/exe names a deleted file.
std::optional<LaunchCommand> current_launch_command();

// Ends the WebKit child processes, marks every descriptor above standard error
// close-on-exec and replaces the process with the command. Returns only on failure, with
// the system's description of it.
std::string relaunch(const LaunchCommand& command);

}  // namespace webview::gtk
