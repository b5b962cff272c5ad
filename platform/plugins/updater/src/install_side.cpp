// The side folders of installs: made and locked by an install, removed by it when it ends,
// and removed at the next start when a killed install left one behind. Nothing that is
// not recognisably ours is removed: a folder of a side folder's name is left, and named,
// unless it holds only what an install puts there.
#include "install_side.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "install_tree.hpp"

namespace updater {
namespace fs = std::filesystem;
namespace {

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

constexpr std::string_view kSideKind = "new";
constexpr std::string_view kOldSideKind = "previous";  // the moved-aside tree of an earlier form
constexpr const char* kSideLock = "update-in-progress";
constexpr const char* kSideTree = "tree";
constexpr std::string_view kSideLockText = "A BladeCage update works in this folder.\n";
constexpr std::size_t kSideSuffix = 6;  // the XXXXXX of mkdtemp

std::string side_prefix(const fs::path& app, std::string_view kind) {
  return "." + app.filename().string() + "." + std::string(kind) + "-";
}

// Gives the folder at path read, write and search permission for its owner (a link is not
// followed), without which none of its entries could go; changed is set when it needed it.
// The errno of a failure, or 0.
int open_to_owner(const fs::path& path, bool& changed) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno;
  if ((st.st_mode & S_IRWXU) == S_IRWXU) return 0;
  if (::fchmodat(AT_FDCWD, path.c_str(), (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  changed = true;
  return 0;
}

// Removes a side folder: its tree first, its lock file last, so that a side folder that
// still holds anything is still recognisably ours if the removal is cut short. The folder
// itself goes only once empty, and is first opened to its owner (a user may have made it
// read-only). The error is the first failure's text; *changed (when given) is set once
// anything was removed or given a new mode.
Result<void> remove_side(const fs::path& side, bool* changed = nullptr) {
  bool ignored = false;
  bool& any = changed != nullptr ? *changed : ignored;
  runtime::Fd folder(::open(side.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return std::unexpected(Error{system_text(errno)});
  if (const int error = open_to_owner(side, any); error != 0) return std::unexpected(Error{system_text(error)});
  if (auto tree = detail::remove_tree_at(folder.get(), kSideTree, &any); !tree) return tree;
  if (::unlinkat(folder.get(), kSideLock, 0) == 0)
    any = true;
  else if (errno != ENOENT)
    return std::unexpected(Error{system_text(errno)});
  if (::rmdir(side.c_str()) != 0 && errno != ENOENT) return std::unexpected(Error{system_text(errno)});
  return {};
}

}  // namespace

namespace detail {

Result<SideFolder> SideFolder::make(const fs::path& app) {
  std::string pattern = (app.parent_path() / (side_prefix(app, kSideKind) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return std::unexpected(Error{"failed to create a folder beside the app in " + app.parent_path().string() + ": " +
                                 system_text(errno)});
  SideFolder side{fs::path(pattern)};
  side.lock_.reset(::open((side.path_ / kSideLock).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (side.lock_.get() < 0 || ::flock(side.lock_.get(), LOCK_EX) != 0 ||
      ::write(side.lock_.get(), kSideLockText.data(), kSideLockText.size()) != static_cast<ssize_t>(kSideLockText.size()) ||
      ::mkdir(side.tree().c_str(), 0700) != 0)
    return std::unexpected(Error{"failed to prepare the folder " + side.path_.string() + ": " + system_text(errno)});
  return side;
}

SideFolder::SideFolder(SideFolder&& other) noexcept : path_(std::move(other.path_)), lock_(other.lock_.release()) {
  other.path_.clear();
}

SideFolder::~SideFolder() { (void)remove(); }

Result<void> SideFolder::remove() {
  if (path_.empty()) return {};
  auto removed = remove_side(path_);
  path_.clear();
  lock_.reset();
  return removed;
}

fs::path SideFolder::tree() const { return path_ / kSideTree; }

}  // namespace detail

std::vector<std::string> recover_interrupted_install(const fs::path& app_dir) {
  std::error_code ec;
  const fs::path app = fs::canonical(app_dir, ec);
  if (ec) return {};
  const std::string current = side_prefix(app, kSideKind), earlier = side_prefix(app, kOldSideKind);
  std::vector<fs::path> found;
  for (fs::directory_iterator it(app.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool ours = (name.starts_with(current) && name.size() == current.size() + kSideSuffix) ||
                      (name.starts_with(earlier) && name.size() == earlier.size() + kSideSuffix);
    if (ours && it->symlink_status(ec).type() == fs::file_type::directory) found.push_back(it->path());
  }
  std::vector<std::string> left;
  auto leave = [&](const fs::path& side, const std::string& why) {
    left.push_back("the folder " + side.string() + " beside the install is left as it is: it " + why);
  };
  // changed: the removal had changed what the folder holds, or its modes, when it failed;
  // such a folder is no longer as it was.
  auto remove_or_leave = [&](const fs::path& side, const Result<void>& removed, bool changed) {
    if (removed) return;
    if (changed)
      left.push_back("the removal of the folder " + side.string() + " beside the install stopped part-way: " +
                     removed.error().message);
    else
      leave(side, "cannot be removed: " + removed.error().message);
  };
  for (const fs::path& side : found) {
    // A tree of the earlier form is read as its removal will find it, whatever the modes
    // of its folders; they get their modes back when it is left.
    std::optional<detail::ReadableFolders> readable;
    if (side.filename().string().starts_with(earlier)) readable.emplace(side);
    // The names in the folder, for what a side folder of an install may hold.
    std::vector<std::string> entries;
    std::error_code e;
    for (fs::directory_iterator it(side, e), end; !e && it != end; it.increment(e))
      entries.push_back(it->path().filename().string());
    if (e) {
      leave(side, "cannot be listed: " + e.message());
      continue;
    }
    std::sort(entries.begin(), entries.end());
    // The lock file is read only when it is a plain file, and never so that it blocks.
    // It is opened for writing too: a client of a network file system (NFS) takes an
    // exclusive flock as a lock on the whole file, which only a writer may hold.
    auto lock = detail::open_plain_file(side / kSideLock, O_RDWR);
    if (lock || lock.error() != ENOENT) {
      if (!lock && lock.error() != 0) {
        leave(side, std::string("has a file `") + kSideLock + "` that cannot be opened: " + system_text(lock.error()));
        continue;
      }
      char text[kSideLockText.size() + 1];
      const ssize_t n = lock ? ::read(lock->get(), text, sizeof text) : -1;
      // Ours when it holds the lock text, or only a lock file whose text was being written;
      // left behind when no install holds its lock.
      const std::string_view got(text, n > 0 ? static_cast<std::size_t>(n) : 0);
      const bool only_the_lock = entries.size() == 1;
      if (n < 0 || !(got == kSideLockText || (kSideLockText.starts_with(got) && only_the_lock))) {
        leave(side, std::string("holds a file `") + kSideLock + "` that is not the lock file of an install");
        continue;
      }
      int locked;
      do locked = ::flock(lock->get(), LOCK_EX | LOCK_NB);
      while (locked != 0 && errno == EINTR);
      if (locked != 0 && errno == EWOULDBLOCK) continue;  // an install works in it
      if (locked != 0) {
        leave(side, std::string("has a lock file `") + kSideLock + "` that cannot be locked: " + system_text(errno));
        continue;
      }
      const auto foreign = std::find_if(entries.begin(), entries.end(),
                                        [](const std::string& name) { return name != kSideLock && name != kSideTree; });
      if (foreign != entries.end()) {
        leave(side, "holds `" + *foreign + "`, which an install does not put there");
        continue;
      }
      bool changed = readable && readable->taken();
      const auto removed = remove_side(side, &changed);
      remove_or_leave(side, removed, changed);
      continue;
    }
    if (entries.empty()) {
      // The last step of a removal that was cut short.
      if (::rmdir(side.c_str()) != 0 && errno != ENOENT) leave(side, "cannot be removed: " + system_text(errno));
      continue;
    }
    // A tree of the earlier two-rename swap, whole or partly removed: removed when it holds
    // nothing but what its own marker lists, as an install checks a tree it replaces.
    auto files = detail::listed_files(side);
    if (!files) {
      leave(side, files.error().message);
      continue;
    }
    if (auto unlisted = detail::first_unlisted_entry(side, *files)) {
      leave(side, "holds `" + *unlisted + "`, which its marker does not list");
      continue;
    }
    bool changed = readable && readable->taken();
    // Its removal would take the marker at some point in the middle and leave, when cut
    // short, a tree that no start could tell from someone's. It is first moved whole into
    // a side folder of our own, which the next start recognises by its lock whatever is
    // left of the tree. (Moving a folder rewrites its `..`: its owner needs write
    // permission on it.)
    (void)open_to_owner(side, changed);
    auto into = detail::SideFolder::make(app);
    if (into && ::rename(side.c_str(), into->tree().c_str()) == 0) {
      const fs::path moved = into->path();
      remove_or_leave(moved, into->remove(), true);  // made and filled by this start
      continue;
    }
    const auto removed = detail::remove_tree(side, &changed);  // where it is, when it cannot be moved
    remove_or_leave(side, removed, changed);
  }
  return left;
}

}  // namespace updater
