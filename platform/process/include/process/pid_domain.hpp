#pragma once
// Where a process id belongs: the same number names another process in another pid namespace
// or on another machine. The agent writes its own domain into its session files in this form.
#include <optional>
#include <string>
#include <string_view>

namespace process {

// "linux:<machine id>:pid:[<inode>]" from the text of /etc/machine-id (its trailing newline
// and white space dropped) and the target of a /proc/PID/ns/pid link ("pid:[4026531836]");
// none when the machine id is empty or holds white space, or the link is not of that form.
std::optional<std::string> pid_domain_of(std::string_view machine_id_text, std::string_view pid_namespace_link);

// This process's own domain, read from /etc/machine-id and /proc/self/ns/pid; none when
// either cannot be read. Any thread.
std::optional<std::string> own_pid_domain();

}  // namespace process
