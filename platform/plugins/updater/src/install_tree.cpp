// The checks of an install tree: the list of files in its marker, the entries that the
// list does not name, and the resolution of its symbolic links. A link is resolved by the
// kernel with openat2 and RESOLVE_BENEATH, which follows the links already in the tree
// and fails as soon as the resolution would leave it; a check of the link's text alone
// cannot see that a link such as `r -> .` makes `r/r/../..` climb out.
#include "install_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

Result<std::set<std::string>> parse_file_list(std::string_view text) {
  const std::string name(kInstallTreeMarker);
  std::set<std::string> files;
  bool listing = false;
  for (std::size_t at = 0; at < text.size();) {
    auto end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!listing) {
      listing = line == kInstallTreeFilesLine;
      continue;
    }
    if (line.empty()) continue;
    // No file name holds a NUL byte: the system would read such a line as a shorter path.
    auto parts = line.starts_with('/') || line.find('\0') != std::string_view::npos ? std::nullopt : path_components(line);
    if (!parts || parts->empty()) {
      std::string shown;
      for (char c : line) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
      return std::unexpected(Error{"has a marker `" + name + "` that lists the unusable path `" + shown + "`"});
    }
    std::string joined;
    for (const auto& part : *parts) joined += (joined.empty() ? "" : "/") + part;
    files.insert(std::move(joined));
  }
  if (!listing || files.empty())
    return std::unexpected(Error{"has a marker `" + name + "` without the list of its files"});
  return files;
}

std::expected<runtime::Fd, int> open_plain_file(const fs::path& path, int access) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(0);
  runtime::Fd file(::open(path.c_str(), (access & O_ACCMODE) | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(errno);
  // Checked again once open: what took its name after the lstat is not read.
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(0);
  return file;
}

Result<std::set<std::string>> listed_files(const fs::path& tree) {
  const std::string name(kInstallTreeMarker);
  auto file = open_plain_file(tree / kInstallTreeMarker);
  if (!file && file.error() == ENOENT) return std::unexpected(Error{"has no marker `" + name + "`"});
  struct stat st {};
  if ((!file && file.error() == 0) ||
      (file && (::fstat(file->get(), &st) != 0 || static_cast<std::uintmax_t>(st.st_size) > kMaxMarkerSize)))
    return std::unexpected(Error{"has a marker `" + name + "` that is not a plain file of its list"});
  std::string text;
  ssize_t n = file ? 0 : -1;
  for (char buffer[8192]; file && text.size() <= kMaxMarkerSize;) {
    n = ::read(file->get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (n < 0 || text.size() > kMaxMarkerSize)
    return std::unexpected(Error{"has a marker `" + name + "` that cannot be read"});
  return parse_file_list(text);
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

namespace {

// The names in the folder fd, or the errno of the failure.
std::expected<std::vector<std::string>, int> names_in(int fd) {
  const int copy = ::dup(fd);  // the listing owns and closes its descriptor
  DIR* listing = copy < 0 ? nullptr : ::fdopendir(copy);
  if (listing == nullptr) {
    const int error = errno;
    if (copy >= 0) ::close(copy);
    return std::unexpected(error);
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0) return std::unexpected(error);
  return names;
}

// The errno of the first failure below dir/name (and of its removal), 0 when all went;
// changed is set once anything was removed or given a new mode.
int remove_entry(int dir, const char* name, bool& changed) {
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(dir, name, 0) != 0) return errno == ENOENT ? 0 : errno;
    changed = true;
    return 0;
  }
  constexpr int kOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  runtime::Fd folder(::openat(dir, name, kOpen));
  if (folder.get() < 0 && errno == EACCES) {
    // Not even readable: given its owner's permissions by name, without following a link
    // that might have taken its place.
    if (::fchmodat(dir, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    changed = true;
    folder.reset(::openat(dir, name, kOpen));
  }
  if (folder.get() < 0) return errno;
  if (::fstat(folder.get(), &st) != 0) return errno;
  if ((st.st_mode & S_IRWXU) != S_IRWXU) {
    if (::fchmod(folder.get(), (st.st_mode & 07777) | S_IRWXU) != 0) return errno;
    changed = true;
  }
  auto names = names_in(folder.get());
  if (!names) return names.error();
  int first = 0;
  for (const std::string& entry : *names) {
    const int error = remove_entry(folder.get(), entry.c_str(), changed);
    if (first == 0) first = error;
  }
  if (first != 0) return first;
  if (::unlinkat(dir, name, AT_REMOVEDIR) != 0) return errno == ENOENT ? 0 : errno;
  changed = true;
  return 0;
}

}  // namespace

ReadableFolders::ReadableFolders(const fs::path& tree) { open_up(AT_FDCWD, tree.c_str(), tree); }

ReadableFolders::~ReadableFolders() {
  for (auto it = changed_.rbegin(); it != changed_.rend(); ++it)
    (void)::fchmodat(AT_FDCWD, it->first.c_str(), it->second, AT_SYMLINK_NOFOLLOW);
}

void ReadableFolders::open_up(int dir, const char* name, const fs::path& path) {
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return;
  constexpr mode_t kRead = S_IRUSR | S_IXUSR;
  if ((st.st_mode & kRead) != kRead) {
    if (::fchmodat(dir, name, (st.st_mode & 07777) | kRead, AT_SYMLINK_NOFOLLOW) != 0) return;
    changed_.emplace_back(path, st.st_mode & 07777);
  }
  runtime::Fd folder(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return;
  auto names = names_in(folder.get());
  if (!names) return;
  for (const std::string& entry : *names) open_up(folder.get(), entry.c_str(), path / entry);
}

Result<void> remove_tree_at(int dir, const std::string& name, bool* changed) {
  bool ignored = false;
  if (const int error = remove_entry(dir, name.c_str(), changed != nullptr ? *changed : ignored); error != 0)
    return std::unexpected(Error{std::error_code(error, std::generic_category()).message()});
  return {};
}

Result<void> remove_tree(const fs::path& path, bool* changed) {
  const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  runtime::Fd dir(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return std::unexpected(Error{std::error_code(errno, std::generic_category()).message()});
  return remove_tree_at(dir.get(), path.filename().string(), changed);
}

}  // namespace updater::detail
