#pragma once
// The user this process runs as, from the system's user database.
#include <optional>
#include <string>

namespace process {

// The home folder of this process's user from the user database; none when the user has
// no entry or the entry names no home folder. Any thread: getpwuid_r fills a buffer of
// ours where getpwuid shares one static record.
std::optional<std::string> home_from_user_database();

}  // namespace process
