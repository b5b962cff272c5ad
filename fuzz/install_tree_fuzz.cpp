// The install tree's checks on a tree made from any bytes: the marker's list of files, the
// entries that the list does not name, where the tree's links lead, and the removal of a
// tree of our own. The input's lines up to a line "%%" make the tree, one entry a line:
//   d PATH [MODE]     a folder (MODE in octal, applied once every entry is made)
//   f PATH [MODE]     a file
//   l PATH TARGET     a symbolic link to TARGET (the rest of the line)
// and what follows is the marker's text, byte for byte. Beside the tree lies a folder that
// its links may lead to; nothing done to the tree may change it.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "install_tree.hpp"
#include "runtime/fd.hpp"

namespace {

namespace fs = std::filesystem;
namespace detail = updater::detail;

constexpr std::size_t kMaxEntries = 64;
constexpr std::size_t kMaxPath = 256;

void check(bool holds) {
  if (!holds) std::abort();
}

// A scratch folder of this process, removed at its exit.
const fs::path& scratch() {
  static const fs::path path = [] {
    std::string pattern = (fs::temp_directory_path() / "install_tree_fuzz-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(scratch(), ec);
    });
    return fs::path(pattern);
  }();
  return path;
}

// The folder of the entry at parts (all but the last), opened below root without following
// a link and made as needed; none when a link or a file is in the way.
std::optional<runtime::Fd> open_parent(int root, const std::vector<std::string>& parts) {
  runtime::Fd dir(::dup(root));
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    ::mkdirat(dir.get(), parts[i].c_str(), 0755);
    runtime::Fd next(::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return std::nullopt;
    dir.reset(next.release());
  }
  return std::optional<runtime::Fd>(std::in_place, dir.release());
}

std::optional<mode_t> mode_of(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  mode_t mode = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return std::nullopt;
    mode = mode * 8 + static_cast<mode_t>(c - '0');
  }
  return mode;
}

// Makes the tree's entries; answers the modes to apply to its folders afterwards.
std::vector<std::pair<std::string, mode_t>> make_tree(const fs::path& tree, std::string_view spec) {
  runtime::Fd root(::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  check(root.get() >= 0);
  std::vector<std::pair<std::string, mode_t>> folder_modes;
  std::size_t made = 0;
  for (std::size_t at = 0; at < spec.size() && made < kMaxEntries;) {
    auto end = spec.find('\n', at);
    if (end == std::string_view::npos) end = spec.size();
    const std::string_view line = spec.substr(at, end - at);
    at = end + 1;
    if (line.size() < 3 || line[1] != ' ') continue;
    const char kind = line[0];
    std::string_view rest = line.substr(2);
    const auto space = rest.find(' ');
    const std::string path(rest.substr(0, space));
    const std::string_view argument = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    if (path.size() > kMaxPath || path.starts_with('/') || path.find('\0') != std::string::npos) continue;
    auto parts = detail::path_components(path);
    if (!parts || parts->empty()) continue;
    auto parent = open_parent(root.get(), *parts);
    if (!parent) continue;
    const char* name = parts->back().c_str();
    const auto mode = mode_of(argument);
    ++made;
    if (kind == 'd') {
      if (::mkdirat(parent->get(), name, 0755) == 0 && mode) folder_modes.emplace_back(path, *mode);
    } else if (kind == 'f') {
      runtime::Fd file(::openat(parent->get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
      if (file.get() >= 0 && mode) ::fchmod(file.get(), *mode);
    } else if (kind == 'l' && argument.size() < PATH_MAX && argument.find('\0') == std::string_view::npos) {
      ::symlinkat(std::string(argument).c_str(), parent->get(), name);
    }
  }
  return folder_modes;
}

// Every entry below tree (relative paths, not following links), with whether it is a folder.
std::vector<std::pair<std::string, bool>> entries_of(const fs::path& tree) {
  std::vector<std::pair<std::string, bool>> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(tree, fs::directory_options::none, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    const bool folder = it->symlink_status(ec).type() == fs::file_type::directory;
    out.emplace_back(it->path().lexically_relative(tree).string(), folder);
  }
  check(!ec);
  return out;
}

bool inside(const fs::path& resolved, const fs::path& tree) {
  const std::string r = resolved.string(), t = tree.string();
  return r == t || (r.starts_with(t) && r[t.size()] == '/');
}

std::optional<fs::path> resolve(const fs::path& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return fs::path(buffer);
}

// What a list that parse_file_list answered must be: normalised relative paths, each of
// which a file of the tree can have, and read back as the same list.
void check_list(const std::set<std::string>& files) {
  std::string again = "files:\n";
  for (const std::string& file : files) {
    check(!file.empty() && !file.starts_with('/') && !file.ends_with('/'));
    check(file.find('\0') == std::string::npos && file.find('\n') == std::string::npos);
    auto parts = detail::path_components(file);
    check(parts.has_value() && !parts->empty());
    std::string joined;
    for (const auto& part : *parts) joined += (joined.empty() ? "" : "/") + part;
    check(joined == file);
    again += file + "\n";
  }
  auto reread = detail::parse_file_list(again);
  check(reread.has_value() && *reread == files);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view spec = input, marker;
  if (input.starts_with("%%\n")) {
    spec = {};
    marker = input.substr(3);
  } else if (auto split = input.find("\n%%\n"); split != std::string_view::npos) {
    spec = input.substr(0, split);
    marker = input.substr(split + 4);
  }

  auto list = detail::parse_file_list(marker);
  if (list) check_list(*list);

  const fs::path tree = scratch() / "tree", outside = scratch() / "outside";
  std::error_code ec;
  fs::remove_all(tree, ec);
  fs::create_directories(tree);
  if (!fs::exists(outside / "keep")) {
    fs::create_directories(outside);
    runtime::Fd keep(::open((outside / "keep").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ::chmod(outside.c_str(), 0555);
  }

  const auto folder_modes = make_tree(tree, spec);
  // The marker in its place, unless the tree put something else there.
  const runtime::Fd root(::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (auto parent = open_parent(root.get(), {"share", "bladecage", "install-tree.txt"})) {
    runtime::Fd file(::openat(parent->get(), "install-tree.txt", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() >= 0) check(::write(file.get(), marker.data(), marker.size()) == static_cast<ssize_t>(marker.size()));
  }
  const auto entries = entries_of(tree);  // before the modes, which may bar a listing
  // The last made first, as an unpack applies them.
  for (auto it = folder_modes.rbegin(); it != folder_modes.rend(); ++it)
    ::fchmodat(root.get(), it->first.c_str(), it->second, AT_SYMLINK_NOFOLLOW);
  const fs::path real_tree = *resolve(tree);

  // The marker as written reads as the list of its text.
  if (auto listed = detail::listed_files(tree); listed && list) check(*listed == *list);

  // What is not named: none only when every entry is a listed file, or a folder on the way
  // to one; else an entry of the tree that is neither.
  if (list) {
    auto accounted = [&](const std::string& rel, bool folder) {
      if (!folder) return list->contains(rel);
      auto after = list->lower_bound(rel + "/");
      return after != list->end() && after->starts_with(rel + "/");
    };
    auto unlisted = detail::first_unlisted_entry(tree, *list);
    if (!unlisted) {
      for (const auto& [rel, folder] : entries) check(accounted(rel, folder));
    } else if (*unlisted != ".") {
      struct stat st {};
      const bool listable = ::lstat((tree / *unlisted).c_str(), &st) == 0;
      check(listable);
      // Named for what it is, or for a folder that could not be listed.
      check(!accounted(*unlisted, S_ISDIR(st.st_mode)) || S_ISDIR(st.st_mode));
    }
  }

  // Links judged to stay inside resolve inside, whatever the system makes of them.
  if (auto escaping = detail::first_escaping_link(tree); escaping && !*escaping) {
    for (const auto& [rel, folder] : entries) {
      if (fs::is_symlink(tree / rel, ec)) {
        if (auto resolved = resolve(tree / rel)) check(inside(*resolved, real_tree));
      }
    }
  }
  if (detail::holds_program(tree)) {
    auto program = resolve(tree / std::string(updater::kInstallTreeProgram));
    check(program && inside(*program, real_tree));
  }

  // The tree goes whole, whatever its folders' modes; the folder beside it stays as it was.
  check(detail::remove_tree(tree).has_value());
  check(!fs::exists(fs::symlink_status(tree, ec)));
  struct stat st {};
  check(::lstat(outside.c_str(), &st) == 0 && (st.st_mode & 07777) == 0555);
  check(fs::exists(outside / "keep"));
  return 0;
}
