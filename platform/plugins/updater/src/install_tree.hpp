#pragma once
// The checks of an install tree that come before it is replaced or put in place: what its
// marker lists, whether it holds anything else, and where its symbolic links lead.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "updater/updater.hpp"

namespace updater::detail {

// The components of a relative path without "" and "."; none when it holds "..".
std::optional<std::vector<std::string>> path_components(std::string_view path);

// The files that the tree's marker lists (relative paths, normalised), or why there is no
// list: the marker is missing, is not a plain file, or has no "files:" line.
Result<std::set<std::string>> listed_files(const std::filesystem::path& tree);

// An entry of the tree (relative path) that the list does not account for: a file, link or
// other entry that is not listed, or a folder that leads to no listed file. None when the
// tree holds nothing else.
std::optional<std::string> first_unlisted_entry(const std::filesystem::path& tree, const std::set<std::string>& files);

// A symbolic link of the tree (relative path) whose resolution, following the links of the
// tree, leaves the tree or loops. None when every link stays inside (a link to an entry
// that does not exist stays inside: nothing resolves it elsewhere).
Result<std::optional<std::string>> first_escaping_link(const std::filesystem::path& tree);

// Whether the tree's program is a plain, executable file inside the tree.
bool holds_program(const std::filesystem::path& tree);

}  // namespace updater::detail
