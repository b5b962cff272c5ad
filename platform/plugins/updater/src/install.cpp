// Installing a verified archive. The install tree is checked to hold nothing but what its
// marker lists, since the whole folder is replaced. The archive is unpacked into a side
// folder beside the tree (`.<tree>.new-XXXXXX/tree`, on the same file system), checked to
// be a whole install tree whose links all resolve inside it, and then exchanged with the
// tree in one atomic rename (RENAME_EXCHANGE), so that the tree is at every moment either
// the old one or the new one; the side folder, which then holds the old tree, is removed
// (install_side.cpp).
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "install_side.hpp"
#include "install_tree.hpp"
#include "updater/updater.hpp"

namespace updater {
namespace fs = std::filesystem;
namespace {

Error refuse(std::string_view entry, std::string_view why) {
  return Error{"the update archive was refused, nothing was installed: its entry `" + std::string(entry) + "` " +
               std::string(why)};
}

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string join(const std::vector<std::string>& parts, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) out += (out.empty() ? "" : "/") + parts[i];
  return out;
}

// True when a symbolic link at `at` (components inside the tree) with this target stays
// inside the tree.
bool link_stays_inside(const std::vector<std::string>& at, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  std::vector<std::string> place(at.begin(), at.end() - 1);  // the link's folder
  std::size_t i = 0;
  while (i <= target.size()) {
    auto end = target.find('/', i);
    if (end == std::string_view::npos) end = target.size();
    std::string_view part = target.substr(i, end - i);
    if (part == "..") {
      if (place.empty()) return false;
      place.pop_back();
    } else if (!part.empty() && part != ".") {
      place.emplace_back(part);
    }
    i = end + 1;
  }
  return true;
}

struct ArchiveReader {
  archive* a = archive_read_new();
  ~ArchiveReader() { archive_read_free(a); }
};

// The gzip stream, inflated by zlib for the tar reader. The tar reader accepts an archive
// that ends at an entry boundary without its end blocks, and libarchive's gzip reader does
// not insist on the trailer, so a cut archive would install a part of the tree; zlib checks
// the trailer's CRC and length, and finish() insists on the stream's end.
class GzipSource {
 public:
  explicit GzipSource(std::span<const std::uint8_t> data) {
    stream_.next_in = const_cast<Bytef*>(data.data());
    stream_.avail_in = static_cast<uInt>(data.size());
    ok_ = data.size() <= UINT32_MAX && inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
  }
  ~GzipSource() { inflateEnd(&stream_); }

  static la_ssize_t read(archive* a, void* self, const void** buffer) {
    auto* me = static_cast<GzipSource*>(self);
    *buffer = me->out_.data();
    const la_ssize_t n = me->inflate_some();
    if (n < 0) archive_set_error(a, EINVAL, "%s", me->error_.c_str());
    return n;
  }
  // Inflates the rest (after the tar's end) and checks that the stream ended whole.
  Result<void> finish() {
    while (!ended_) {
      if (inflate_some() < 0) return std::unexpected(Error{"the update archive cannot be read: " + error_});
    }
    return {};
  }

 private:
  la_ssize_t inflate_some() {
    if (!ok_) {
      error_ = "not a gzip stream";
      return -1;
    }
    if (ended_) return 0;
    stream_.next_out = out_.data();
    stream_.avail_out = static_cast<uInt>(out_.size());
    const int r = inflate(&stream_, Z_NO_FLUSH);
    if (r == Z_STREAM_END) ended_ = true;
    else if (r == Z_BUF_ERROR || (r == Z_OK && stream_.avail_in == 0 && stream_.avail_out != 0)) {
      error_ = "the gzip stream is cut short";
      return -1;
    } else if (r != Z_OK) {
      error_ = stream_.msg != nullptr ? stream_.msg : "the gzip stream is damaged";
      return -1;
    }
    return static_cast<la_ssize_t>(out_.size() - stream_.avail_out);
  }

  z_stream stream_{};
  bool ok_ = false;
  bool ended_ = false;
  std::string error_;
  std::vector<Bytef> out_ = std::vector<Bytef>(256 * 1024);
};
struct ArchiveWriter {
  archive* a = archive_write_disk_new();
  ~ArchiveWriter() { archive_write_free(a); }
};

// Unpacks the archive's one top folder into dest (an existing, empty, canonical folder).
Result<void> unpack(std::span<const std::uint8_t> data, const fs::path& dest, std::uint64_t max_size) {
  ArchiveReader reader;
  GzipSource source(data);
  archive_read_support_format_tar(reader.a);
  if (archive_read_open(reader.a, &source, nullptr, &GzipSource::read, nullptr) != ARCHIVE_OK)
    return std::unexpected(Error{std::string("the update archive cannot be read: ") + archive_error_string(reader.a)});

  ArchiveWriter writer;
  // Absolute paths are refused below before the destination is put in front, so that the
  // library's own absolute-path refusal (which would refuse every prefixed entry) is off.
  archive_write_disk_set_options(writer.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                               ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  const std::string root = dest.string();
  std::optional<std::string> top;
  std::uint64_t total = 0;

  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
      return std::unexpected(Error{std::string("the update archive cannot be read: ") + archive_error_string(reader.a)});
    const char* raw = archive_entry_pathname(entry);
    if (raw == nullptr) return std::unexpected(refuse("", "has no name"));
    const std::string name = raw;
    if (name.starts_with('/')) return std::unexpected(refuse(name, "has an absolute path"));
    auto parts = detail::path_components(name);
    if (!parts) return std::unexpected(refuse(name, "has a `..` component"));
    if (parts->empty()) continue;
    if (!top) top = (*parts)[0];
    if ((*parts)[0] != *top) return std::unexpected(refuse(name, "lies outside the archive's top folder `" + *top + "`"));

    const mode_t type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    if (hardlink == nullptr && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
      return std::unexpected(refuse(name, "is a device, a FIFO or a socket"));
    if (parts->size() == 1) {
      if (type != AE_IFDIR || hardlink != nullptr) return std::unexpected(refuse(name, "lies outside the archive's top folder"));
      continue;  // the top folder itself: its place is the destination
    }
    if (type == AE_IFLNK && hardlink == nullptr) {
      const char* target = archive_entry_symlink(entry);
      std::vector<std::string> inside(parts->begin() + 1, parts->end());
      if (target == nullptr || !link_stays_inside(inside, target))
        return std::unexpected(refuse(name, "is a link that leads outside the new folder"));
    }
    if (hardlink != nullptr) {
      std::string target = hardlink;
      auto target_parts = detail::path_components(target);
      if (target.starts_with('/') || !target_parts || target_parts->size() < 2 || (*target_parts)[0] != *top)
        return std::unexpected(refuse(name, "is a link that leads outside the new folder"));
      archive_entry_copy_hardlink(entry, (root + "/" + join(*target_parts, 1)).c_str());
    }
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      total += static_cast<std::uint64_t>(archive_entry_size(entry));
      if (total > max_size) return std::unexpected(refuse(name, "takes the unpacked size past " + std::to_string(max_size) + " bytes"));
    }
    archive_entry_copy_pathname(entry, (root + "/" + join(*parts, 1)).c_str());
    // A program of the update never runs with the rights of the archive's owner, nor of
    // whoever installs it: no set-user-id or set-group-id bit, and the files belong to the
    // installing user (owners are not restored: no ARCHIVE_EXTRACT_OWNER).
    archive_entry_set_perm(entry, archive_entry_perm(entry) & ~static_cast<mode_t>(S_ISUID | S_ISGID));
    archive_entry_set_uid(entry, ::geteuid());
    archive_entry_set_gid(entry, ::getegid());

    if (archive_write_header(writer.a, entry) != ARCHIVE_OK)
      return std::unexpected(Error{"the update cannot be unpacked: " + std::string(archive_error_string(writer.a))});
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    std::uint64_t written = 0;
    for (;;) {
      const int d = archive_read_data_block(reader.a, &block, &size, &offset);
      if (d == ARCHIVE_EOF) break;
      if (d != ARCHIVE_OK)
        return std::unexpected(Error{std::string("the update archive cannot be read: ") + archive_error_string(reader.a)});
      written += size;
      if (written > static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0)))
        return std::unexpected(refuse(name, "holds more data than its size"));
      if (archive_write_data_block(writer.a, block, size, offset) != ARCHIVE_OK)
        return std::unexpected(Error{"the update cannot be unpacked: " + std::string(archive_error_string(writer.a))});
    }
    if (archive_write_finish_entry(writer.a) != ARCHIVE_OK)
      return std::unexpected(Error{"the update cannot be unpacked: " + std::string(archive_error_string(writer.a))});
  }
  // Closing applies the folders' modes and times.
  if (archive_write_close(writer.a) != ARCHIVE_OK)
    return std::unexpected(Error{"the update cannot be unpacked: " + std::string(archive_error_string(writer.a))});
  if (auto whole = source.finish(); !whole) return whole;
  if (!top) return std::unexpected(Error{"the update archive is empty"});
  return {};
}

// Refuses a tree that holds anything its marker does not list.
Result<void> check_own_folder(const fs::path& app) {
  auto files = detail::listed_files(app);
  if (!files) return std::unexpected(Error{tree_without_file_list(app.string(), files.error().message)});
  if (auto foreign = detail::first_unlisted_entry(app, *files))
    return std::unexpected(Error{tree_holds_foreign_entry(app.string(), *foreign)});
  return {};
}

// Refuses an unpacked archive that is not a whole install tree, or whose links lead out.
Result<void> check_new_tree(const fs::path& tree) {
  auto escaping = detail::first_escaping_link(tree);
  if (!escaping) return std::unexpected(escaping.error());
  if (*escaping) return std::unexpected(refuse(**escaping, "is a link that leads outside the new folder"));
  const std::string program(kInstallTreeProgram);
  if (!detail::holds_program(tree))
    return std::unexpected(Error{archive_not_install_tree("it has no program `" + program + "`")});
  auto files = detail::listed_files(tree);
  if (!files) return std::unexpected(Error{archive_not_install_tree("it " + files.error().message)});
  if (auto unlisted = detail::first_unlisted_entry(tree, *files))
    return std::unexpected(Error{archive_not_install_tree("it holds `" + *unlisted + "`, which its marker does not list")});
  return {};
}

}  // namespace

Result<fs::path> running_install_tree() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(Error{"the running program's path cannot be read: " + ec.message()});
  // Once the tree has been replaced, the kernel marks the old executable as deleted.
  std::string text = exe.string();
  if (text.ends_with(" (deleted)")) exe = text.substr(0, text.size() - 10);
  const fs::path bin = exe.parent_path();
  if (bin.filename() != "bin" || !fs::exists(bin.parent_path() / kInstallTreeMarker, ec))
    return std::unexpected(Error{"the running program is not part of an install tree (it runs from " + bin.string() +
                                 ", which is not the `bin` folder of a tree made by `cmake --install`), so there "
                                 "is no app to replace"});
  return bin.parent_path();
}

Result<void> install_into(const fs::path& app_dir, std::span<const std::uint8_t> archive, const InstallOptions& options) {
  std::error_code ec;
  const fs::path app = fs::canonical(app_dir, ec);
  if (ec) return std::unexpected(Error{"the app folder " + app_dir.string() + " cannot be found: " + ec.message()});
  struct stat app_stat {};
  if (::stat(app.c_str(), &app_stat) != 0 || !S_ISDIR(app_stat.st_mode))
    return std::unexpected(Error{"the app folder " + app.string() + " is not a folder"});
  if (auto own = check_own_folder(app); !own) return own;

  auto side = detail::SideFolder::make(app);
  if (!side) return std::unexpected(side.error());
  struct stat side_stat {};
  if (::stat(side->path().c_str(), &side_stat) != 0 || side_stat.st_dev != app_stat.st_dev)
    return std::unexpected(Error{std::string(kNotSameMountPoint)});
  const fs::path fresh = side->tree();
  if (auto unpacked = unpack(archive, fresh, options.max_unpacked_size); !unpacked) return unpacked;
  if (auto whole = check_new_tree(fresh); !whole) return whole;
  ::chmod(fresh.c_str(), app_stat.st_mode & 07777);

  // One rename swaps the two folders: there is no moment without a tree. The side folder
  // then holds the old tree, which goes with it.
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, app.c_str(), RENAME_EXCHANGE) != 0)
    return std::unexpected(Error{std::string(kMoveFailed) + ": " + system_text(errno)});
  return {};
}

}  // namespace updater
