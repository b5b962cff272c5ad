// The checks of an install tree: the list of files in its marker, the entries that the
// list does not name, and the resolution of its symbolic links. A link is resolved by the
// kernel with openat2 and RESOLVE_BENEATH, which follows the links already in the tree
// and fails as soon as the resolution would leave it; a check of the link's text alone
// cannot see that a link such as `r -> .` makes `r/r/../..` climb out.
#include "install_tree.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "runtime/fd.hpp"

namespace updater::detail {
namespace fs = std::filesystem;
namespace {

// Far above any real list; a marker past it is not ours.
constexpr std::uintmax_t kMaxMarkerSize = 1u << 20;

// Opens path below the folder dir (O_PATH), following links only while they stay below it.
int open_beneath(int dir, const std::string& path) {
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how));
}

std::string inside_path(const fs::path& path, const fs::path& tree) { return path.lexically_relative(tree).string(); }

}  // namespace

std::optional<std::vector<std::string>> path_components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    auto end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    i = end + 1;
  }
  return parts;
}

Result<std::set<std::string>> listed_files(const fs::path& tree) {
  const fs::path marker = tree / kInstallTreeMarker;
  const std::string name(kInstallTreeMarker);
  struct stat st {};
  if (::lstat(marker.c_str(), &st) != 0) return std::unexpected(Error{"has no marker `" + name + "`"});
  if (!S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > kMaxMarkerSize)
    return std::unexpected(Error{"has a marker `" + name + "` that is not a plain file of its list"});
  std::ifstream in(marker, std::ios::binary);
  if (!in) return std::unexpected(Error{"has a marker `" + name + "` that cannot be read"});

  std::set<std::string> files;
  bool listing = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!listing) {
      listing = line == kInstallTreeFilesLine;
      continue;
    }
    if (line.empty()) continue;
    auto parts = line.starts_with('/') ? std::nullopt : path_components(line);
    if (!parts || parts->empty())
      return std::unexpected(Error{"has a marker `" + name + "` that lists the unusable path `" + line + "`"});
    std::string joined;
    for (const auto& part : *parts) joined += (joined.empty() ? "" : "/") + part;
    files.insert(std::move(joined));
  }
  if (!listing || files.empty())
    return std::unexpected(Error{"has a marker `" + name + "` without the list of its files"});
  return files;
}

std::optional<std::string> first_unlisted_entry(const fs::path& tree, const std::set<std::string>& files) {
  // The folders that lead to a listed file.
  std::set<std::string> folders;
  for (const auto& file : files) {
    for (auto slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1))
      folders.insert(file.substr(0, slash));
  }
  // Folder by folder, in name order, so that the entry named is always the same one.
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    std::vector<std::pair<std::string, bool>> entries;  // name, is a folder (not a link to one)
    for (fs::directory_iterator it(tree / folder, ec), end; !ec && it != end; it.increment(ec))
      entries.emplace_back(it->path().filename().string(), it->symlink_status(ec).type() == fs::file_type::directory);
    if (ec) return folder.empty() ? std::string(".") : folder;  // what cannot be listed is not known to be ours
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> below;
    for (const auto& [name, is_folder] : entries) {
      const std::string rel = folder.empty() ? name : folder + "/" + name;
      if (is_folder ? !folders.contains(rel) : !files.contains(rel)) return rel;
      if (is_folder) below.push_back(rel);
    }
    pending.insert(pending.end(), below.rbegin(), below.rend());
  }
  return std::nullopt;
}

Result<std::optional<std::string>> first_escaping_link(const fs::path& tree) {
  runtime::Fd root(::open(tree.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0)
    return std::unexpected(Error{"the new folder " + tree.string() + " cannot be opened: " +
                                 std::error_code(errno, std::generic_category()).message()});
  std::error_code ec;
  fs::recursive_directory_iterator it(tree, fs::directory_options::none, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    if (it->symlink_status(ec).type() != fs::file_type::symlink) continue;
    const std::string rel = inside_path(it->path(), tree);
    runtime::Fd target(open_beneath(root.get(), rel));
    if (target.get() >= 0 || errno == ENOENT) continue;  // inside, or leading to nothing inside
    if (errno == EXDEV || errno == ELOOP) return rel;
    return std::unexpected(Error{"the link `" + rel + "` of the new folder cannot be resolved: " +
                                 std::error_code(errno, std::generic_category()).message()});
  }
  if (ec) return std::unexpected(Error{"the new folder " + tree.string() + " cannot be listed: " + ec.message()});
  return std::nullopt;
}

bool holds_program(const fs::path& tree) {
  runtime::Fd root(::open(tree.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return false;
  runtime::Fd program(open_beneath(root.get(), std::string(kInstallTreeProgram)));
  struct stat st {};
  return program.get() >= 0 && ::fstat(program.get(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

}  // namespace updater::detail
