#pragma once
// The checks of an install tree that come before it is replaced or put in place: what its
// marker lists, whether it holds anything else, and where its symbolic links lead.
#include <expected>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "runtime/fd.hpp"
#include "updater/updater.hpp"

namespace updater::detail {

// The components of a relative path without "" and "."; none when it holds "..".
std::optional<std::vector<std::string>> path_components(std::string_view path);

// The files that a marker's text lists (relative paths, normalised), or why there is no
// list: no "files:" line, no file after it, or a path that no file of the tree can have.
Result<std::set<std::string>> parse_file_list(std::string_view marker_text);

// The file at path opened with the access mode `access` (O_RDONLY, O_RDWR) when it is a
// plain file (a link is not followed), without blocking: a FIFO or a device of its name, or
// one that takes its place, never holds up the open or a read. The error is the open's
// errno (ENOENT: there is none), or 0 when it is not a plain file.
std::expected<runtime::Fd, int> open_plain_file(const std::filesystem::path& path, int access = O_RDONLY);

// The files that the tree's marker lists, or why there is no list: the marker is missing,
// is not a plain file, or its text has none (parse_file_list).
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

// Gives each folder of a tree (the tree's own folder included, links never followed) that
// lacks read or search permission for its owner both of them, as its removal would, so
// that the tree can be checked as the removal will find it. Unless the tree is taken
// (taken()), every folder gets its mode back when this ends, deepest first; a folder whose
// mode cannot be changed stays as it is and fails the check that lists it.
class ReadableFolders {
 public:
  explicit ReadableFolders(const std::filesystem::path& tree);
  ~ReadableFolders();
  ReadableFolders(const ReadableFolders&) = delete;
  ReadableFolders& operator=(const ReadableFolders&) = delete;

  // The tree is being removed: no mode is given back. Answers whether any folder's mode
  // was changed.
  bool taken() {
    const bool any = !changed_.empty();
    changed_.clear();
    return any;
  }

 private:
  void open_up(int dir, const char* name, const std::filesystem::path& path);
  std::vector<std::pair<std::filesystem::path, mode_t>> changed_;  // in the order given
};

// Removes the entry `name` of the folder dir (a descriptor), with everything below it when
// it is a folder; links are removed, never followed. For trees of our own only: each of
// their folders is first given read, write and search permission for its owner, since one
// that came without them (from an archive, or the install folder's mode) would otherwise
// keep its entries for good. Removes what it can when something fails; the error is the
// system's text of the first failure. *changed (when given) is set once anything below
// dir/name, or the entry itself, was removed or given a new mode.
Result<void> remove_tree_at(int dir, const std::string& name, bool* changed = nullptr);
// The same for the folder at path.
Result<void> remove_tree(const std::filesystem::path& path, bool* changed = nullptr);

}  // namespace updater::detail
