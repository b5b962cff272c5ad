// Installing an archive in place of an install tree, and the refusal of archives that
// could write outside the new folder.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "test_support/system_faults.hpp"
#include "updater/updater.hpp"
#include "updater_test/feed.hpp"

namespace {

using namespace updater_test;
namespace faults = test_support::faults;

// A gzip tar made in memory, entry by entry.
class ArchiveBuilder {
 public:
  // Copies share the one archive being written.
  ArchiveBuilder() : a_(archive_write_new(), archive_write_free), data_(std::make_shared<std::vector<std::uint8_t>>()) {
    archive_write_add_filter_gzip(a());
    archive_write_set_format_pax_restricted(a());
    // No zero padding after the gzip stream, as `tar -czf` writes it.
    archive_write_set_bytes_in_last_block(a(), 1);
    archive_write_open(a(), data_.get(), nullptr, &ArchiveBuilder::on_write, nullptr);
  }

  static constexpr mode_t kDefaultPerm = ~mode_t{0};
  ArchiveBuilder& entry(const std::string& path, mode_t type, const std::string& content = "",
                        const std::string& link = "", bool hard = false, la_int64_t declared = -1,
                        mode_t perm = kDefaultPerm, la_int64_t owner = 0) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, path.c_str());
    archive_entry_set_filetype(e, type);
    archive_entry_set_perm(e, perm != kDefaultPerm ? perm : type == AE_IFDIR ? 0755 : 0644);
    archive_entry_set_uid(e, owner);
    archive_entry_set_gid(e, owner);
    if (type == AE_IFLNK) archive_entry_set_symlink(e, link.c_str());
    if (hard) archive_entry_set_hardlink(e, link.c_str());
    archive_entry_set_size(e, declared >= 0 ? declared : static_cast<la_int64_t>(content.size()));
    archive_write_header(a(), e);
    if (!content.empty()) archive_write_data(a(), content.data(), content.size());
    archive_entry_free(e);
    return *this;
  }
  ArchiveBuilder& dir(const std::string& p) { return entry(p, AE_IFDIR); }
  ArchiveBuilder& file(const std::string& p, const std::string& c) { return entry(p, AE_IFREG, c); }
  ArchiveBuilder& symlink(const std::string& p, const std::string& t) { return entry(p, AE_IFLNK, "", t); }
  ArchiveBuilder& hardlink(const std::string& p, const std::string& t) { return entry(p, AE_IFREG, "", t, true); }

  std::vector<std::uint8_t> bytes() {
    archive_write_close(a());
    return *data_;
  }

 private:
  static la_ssize_t on_write(archive*, void* data, const void* buffer, size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(data);
    auto* p = static_cast<const std::uint8_t*>(buffer);
    out->insert(out->end(), p, p + length);
    return static_cast<la_ssize_t>(length);
  }
  archive* a() const { return a_.get(); }
  std::shared_ptr<archive> a_;
  std::shared_ptr<std::vector<std::uint8_t>> data_;
};

// The text of an install-tree marker that lists these files (and itself).
std::string marker_text(std::vector<std::string> files) {
  std::string text = "An installed BladeCage.\nfiles:\n";
  files.emplace_back(updater::kInstallTreeMarker);
  for (const auto& f : files) text += f + "\n";
  return text;
}

// An install tree at dir: its files with their text, and a marker listing them.
void write_tree(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> names;
  for (const auto& [name, text] : files) {
    write_text(dir / name, text);
    names.push_back(name);
  }
  write_text(dir / std::string(updater::kInstallTreeMarker), marker_text(names));
  fs::permissions(dir / std::string(updater::kInstallTreeProgram), fs::perms::owner_exec, fs::perm_options::add);
}

// A release's install tree: the program, notes, and a marker that lists them and the
// further entries that a test adds (listed).
ArchiveBuilder release_tree(std::vector<std::string> listed = {}) {
  ArchiveBuilder b;
  b.dir("bladecage-2.0.0/").dir("bladecage-2.0.0/bin/");
  b.entry("bladecage-2.0.0/bin/bladecage", AE_IFREG, "new program\n", "", false, -1, 0755);
  b.dir("bladecage-2.0.0/share/").file("bladecage-2.0.0/share/notes.txt", "notes\n");
  listed.insert(listed.end(), {"bin/bladecage", "share/notes.txt"});
  b.dir("bladecage-2.0.0/share/bladecage/").file("bladecage-2.0.0/share/bladecage/install-tree.txt", marker_text(listed));
  return b;
}

// Every entry below dir (relative paths), folders with a trailing slash.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out.insert(e.path().lexically_relative(dir).string() + (e.symlink_status().type() == fs::file_type::directory ? "/" : ""));
  return out;
}

// Root passes the permission checks of files and folders whatever their modes. While this
// lives, the calling thread is checked as the files' owner is (root without the overriding
// capabilities), as a user's program would be; as any other user it changes nothing.
class OwnerChecksOnly {
 public:
  OwnerChecksOnly() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct dropped[2];
    std::memcpy(dropped, saved_, sizeof dropped);
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) dropped[cap / 32].effective &= ~(1u << (cap % 32));
    dropped_ = ::syscall(SYS_capset, &header_, dropped) == 0;
  }
  ~OwnerChecksOnly() {
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
  }
  OwnerChecksOnly(const OwnerChecksOnly&) = delete;
  OwnerChecksOnly& operator=(const OwnerChecksOnly&) = delete;

  // Whether a folder without write permission refuses a new entry here.
  static bool apply(const fs::path& scratch) {
    const fs::path folder = scratch / "read-only";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0555);
    const bool refused = ::mkdir((folder / "x").c_str(), 0700) != 0 && errno == EACCES;
    ::chmod(folder.c_str(), 0755);
    fs::remove_all(folder);
    return refused;
  }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
};

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : ~mode_t{0};
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = dir_.path() / "apps" / "BladeCage";
    write_tree(app_, {{"bin/bladecage", "old program\n"}, {"old-only.txt", "old\n"}});
    old_listing_ = listing(app_);
  }
  // The tree is the old one, whole, and nothing is left beside it.
  void expect_old_tree_kept(const std::string& what) const {
    EXPECT_EQ(read_text(app_ / "bin" / "bladecage"), "old program\n") << what;
    EXPECT_EQ(listing(app_), old_listing_) << what;
    EXPECT_TRUE(siblings().empty()) << what;
  }
  // Everything in the folder that holds the app, except the app itself.
  std::vector<std::string> siblings() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(app_.parent_path()))
      if (e.path().filename() != app_.filename()) names.push_back(e.path().filename().string());
    return names;
  }
  TempDir dir_;
  fs::path app_;
  std::set<std::string> old_listing_;
};

TEST_F(Install, ReplacesTheTreeAndLeavesNothingBehind) {
  ::chmod(app_.c_str(), 0750);
  auto archive = release_tree({"share/latest", "bin/notes", "share/copy.txt"})
                     .symlink("bladecage-2.0.0/share/latest", "notes.txt")
                     .symlink("bladecage-2.0.0/bin/notes", "../share/notes.txt")
                     .hardlink("bladecage-2.0.0/share/copy.txt", "bladecage-2.0.0/share/notes.txt")
                     .bytes();
  auto installed = updater::install_into(app_, archive);
  ASSERT_TRUE(installed.has_value()) << installed.error().message;
  EXPECT_EQ(read_text(app_ / "bin" / "bladecage"), "new program\n");
  EXPECT_EQ(read_text(app_ / "bin" / "notes"), "notes\n");
  EXPECT_EQ(read_text(app_ / "share" / "copy.txt"), "notes\n");
  EXPECT_FALSE(fs::exists(app_ / "old-only.txt"));
  EXPECT_TRUE(siblings().empty());
  struct stat st {};
  ::stat(app_.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST_F(Install, UnsafeArchivesAreRefusedAndNothingIsInstalled) {
  const fs::path outside = dir_.path() / "outside";
  struct Case {
    const char* what;
    std::vector<std::uint8_t> archive;
  };
  std::vector<Case> cases;
  cases.push_back({"absolute path", release_tree().file(outside.string(), "x").bytes()});
  cases.push_back({"dot-dot", release_tree().file("bladecage-2.0.0/../../outside", "x").bytes()});
  cases.push_back({"dot-dot inside", release_tree().file("bladecage-2.0.0/bin/../../x", "x").bytes()});
  cases.push_back({"link out", release_tree().symlink("bladecage-2.0.0/bin/out", "../../outside").bytes()});
  cases.push_back({"absolute link", release_tree().symlink("bladecage-2.0.0/bin/out", outside.string()).bytes()});
  cases.push_back({"hard link out", release_tree().hardlink("bladecage-2.0.0/bin/h", outside.string()).bytes()});
  cases.push_back({"hard link up", release_tree().hardlink("bladecage-2.0.0/bin/h", "../outside").bytes()});
  cases.push_back({"fifo", release_tree().entry("bladecage-2.0.0/bin/pipe", AE_IFIFO).bytes()});
  cases.push_back({"device", release_tree().entry("bladecage-2.0.0/bin/dev", AE_IFCHR).bytes()});
  cases.push_back({"block device", release_tree().entry("bladecage-2.0.0/bin/blk", AE_IFBLK).bytes()});
  cases.push_back({"two top folders", release_tree().file("other/x", "x").bytes()});
  cases.push_back({"file at the top", release_tree().file("loose.txt", "x").bytes()});
  cases.push_back({"past the size cap", release_tree().file("bladecage-2.0.0/big", std::string(4096, 'b')).bytes()});

  updater::InstallOptions options;
  options.max_unpacked_size = 2048;
  for (const Case& c : cases) {
    auto installed = updater::install_into(app_, c.archive, options);
    ASSERT_FALSE(installed.has_value()) << c.what;
    EXPECT_NE(installed.error().message.find("refused"), std::string::npos) << c.what << ": " << installed.error().message;
    expect_old_tree_kept(c.what);
    EXPECT_FALSE(fs::exists(outside, *std::make_unique<std::error_code>())) << c.what;
  }
}

TEST_F(Install, BrokenArchivesAndMissingTreesAreErrors) {
  const std::vector<std::uint8_t> garbage = {'n', 'o', 't', ' ', 'g', 'z'};
  auto broken = updater::install_into(app_, garbage);
  ASSERT_FALSE(broken.has_value());
  EXPECT_NE(broken.error().message.find("cannot be read"), std::string::npos) << broken.error().message;
  EXPECT_TRUE(siblings().empty());

  auto cut = release_tree().bytes();
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(updater::install_into(app_, cut).has_value());
  EXPECT_EQ(read_text(app_ / "bin" / "bladecage"), "old program\n");
  EXPECT_TRUE(siblings().empty());

  EXPECT_FALSE(updater::install_into(dir_.path() / "nowhere", release_tree().bytes()).has_value());
}

// An update replaces the whole folder: a folder that holds anything its install did not put
// there (a shared prefix such as ~/.local, with other programs and the data folder) is
// refused before anything is unpacked.
TEST_F(Install, AFolderThatIsNotTheProgramsOwnIsKeptWhole) {
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* expected;  // in the error
  };
  const fs::path marker = app_ / std::string(updater::kInstallTreeMarker);
  const Case cases[] = {
      {"another program", [&] { write_text(app_ / "bin" / "other-tool", "x"); }, "holds `bin/other-tool`"},
      {"the data folder", [&] { write_text(app_ / "share" / "dev.bladecage.desktop" / "updates.json", "{}"); },
       "holds `share/dev.bladecage.desktop`"},
      {"an empty folder", [&] { fs::create_directories(app_ / "lib"); }, "holds `lib`"},
      {"a link", [&] { fs::create_symlink("bladecage", app_ / "bin" / "alias"); }, "holds `bin/alias`"},
      {"a marker without its list", [&] { write_text(marker, "This folder is an installed BladeCage.\n"); },
       "without the list of its files"},
      {"no marker", [&] { fs::remove(marker); }, "has no marker"},
      {"a list that climbs out", [&] { write_text(marker, marker_text({"bin/bladecage", "../x"})); }, "unusable path"},
      // Every entry is listed; the line with a NUL byte names no path the tree can hold.
      {"a list with a NUL byte",
       [&] { write_text(marker, marker_text({"bin/bladecage", "old-only.txt", std::string("bin/blade\0cage", 14)})); },
       "unusable path `bin/blade\\0cage`"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.make();
    const auto before = listing(app_);
    const std::string marker_before = read_text(marker);
    auto installed = updater::install_into(app_, release_tree().bytes());
    ASSERT_FALSE(installed.has_value()) << c.what;
    EXPECT_NE(installed.error().message.find(c.expected), std::string::npos) << c.what << ": " << installed.error().message;
    EXPECT_NE(installed.error().message.find("not installed"), std::string::npos) << installed.error().message;
    EXPECT_EQ(listing(app_), before) << c.what;
    EXPECT_EQ(read_text(marker), marker_before) << c.what;
    EXPECT_EQ(read_text(app_ / "bin" / "bladecage"), "old program\n") << c.what;
    EXPECT_TRUE(siblings().empty()) << c.what;
    fs::remove_all(app_);
  }
}

// A signed archive that does not hold a whole install tree never replaces the tree: the
// restart would find no program.
TEST_F(Install, AnArchiveThatIsNotAnInstallTreeIsRefused) {
  auto without_program = [] {
    ArchiveBuilder b;
    b.dir("bladecage-2.0.0/").dir("bladecage-2.0.0/share/").dir("bladecage-2.0.0/share/bladecage/");
    b.file("bladecage-2.0.0/share/bladecage/install-tree.txt", marker_text({}));
    return b;
  };
  auto with_marker = [](const std::string& text) {
    ArchiveBuilder b;
    b.dir("bladecage-2.0.0/").entry("bladecage-2.0.0/bin/bladecage", AE_IFREG, "new\n", "", false, -1, 0755);
    if (!text.empty()) b.file("bladecage-2.0.0/share/bladecage/install-tree.txt", text);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> archive;
    const char* expected;
  };
  const Case cases[] = {
      {"no program", without_program().bytes(), "no program `bin/bladecage`"},
      {"a program that is a folder", without_program().dir("bladecage-2.0.0/bin/bladecage/").bytes(), "no program"},
      {"a program that cannot run",
       without_program().file("bladecage-2.0.0/bin/bladecage", "not executable").bytes(), "no program"},
      {"a program that is a link out of the tree", without_program().symlink("bladecage-2.0.0/bin/bladecage", "/bin/sh").bytes(),
       "leads outside"},
      {"no marker", with_marker("").bytes(), "has no marker"},
      {"a marker without its list", with_marker("An installed BladeCage.\n").bytes(), "without the list"},
      {"an entry the marker does not list", release_tree().file("bladecage-2.0.0/share/stray.txt", "x").bytes(),
       "holds `share/stray.txt`"},
  };
  for (const Case& c : cases) {
    auto installed = updater::install_into(app_, c.archive);
    ASSERT_FALSE(installed.has_value()) << c.what;
    EXPECT_NE(installed.error().message.find(c.expected), std::string::npos) << c.what << ": " << installed.error().message;
    EXPECT_NE(installed.error().message.find("refused"), std::string::npos) << installed.error().message;
    expect_old_tree_kept(c.what);
  }
}

// A link is judged by where it resolves, through the links unpacked before it: `r -> .`
// makes `r/r/r/../../..` climb out although its text stays inside.
TEST_F(Install, ALinkThatResolvesOutsideThroughOtherLinksIsRefused) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> archive;
  };
  const Case cases[] = {
      {"through a link to its folder",
       release_tree({"r", "share/escape"})
           .symlink("bladecage-2.0.0/r", ".")
           .symlink("bladecage-2.0.0/share/escape", "../r/r/r/../../../etc/passwd")
           .bytes()},
      {"to the folder above", release_tree({"r", "share/up"}).symlink("bladecage-2.0.0/r", ".").symlink(
                                  "bladecage-2.0.0/share/up", "../r/..").bytes()},
      {"through a link to a subfolder",
       release_tree({"s", "bin/out"})
           .symlink("bladecage-2.0.0/s", "share/bladecage")
           .symlink("bladecage-2.0.0/bin/out", "../s/../../x")
           .bytes()},
      {"a loop", release_tree({"a", "b"}).symlink("bladecage-2.0.0/a", "b").symlink("bladecage-2.0.0/b", "a").bytes()},
  };
  for (const Case& c : cases) {
    auto installed = updater::install_into(app_, c.archive);
    ASSERT_FALSE(installed.has_value()) << c.what;
    EXPECT_NE(installed.error().message.find("is a link that leads outside the new folder"), std::string::npos)
        << c.what << ": " << installed.error().message;
    expect_old_tree_kept(c.what);
  }

  // Links through links that stay inside are kept, and so is one to nothing.
  auto inside = release_tree({"r", "share/deep", "share/none"})
                    .symlink("bladecage-2.0.0/r", ".")
                    .symlink("bladecage-2.0.0/share/deep", "../r/r/bin/../share/notes.txt")
                    .symlink("bladecage-2.0.0/share/none", "missing")
                    .bytes();
  auto installed = updater::install_into(app_, inside);
  ASSERT_TRUE(installed.has_value()) << installed.error().message;
  EXPECT_EQ(read_text(app_ / "share" / "deep"), "notes\n");
}

// Set-user-id and set-group-id bits and owners are never taken from the archive.
TEST_F(Install, SetIdBitsAndOwnersAreNotTakenFromTheArchive) {
  ArchiveBuilder b;
  b.entry("bladecage-2.0.0/", AE_IFDIR, "", "", false, -1, 0755, 4321);
  b.entry("bladecage-2.0.0/bin/", AE_IFDIR, "", "", false, -1, 02755, 4321);
  b.entry("bladecage-2.0.0/bin/bladecage", AE_IFREG, "new program\n", "", false, -1, 06755, 4321);
  b.entry("bladecage-2.0.0/bin/helper", AE_IFREG, "helper\n", "", false, -1, 04711, 0);
  b.file("bladecage-2.0.0/share/bladecage/install-tree.txt", marker_text({"bin/bladecage", "bin/helper"}));
  auto installed = updater::install_into(app_, b.bytes());
  ASSERT_TRUE(installed.has_value()) << installed.error().message;
  struct Case {
    const char* path;
    mode_t mode;
  };
  for (const Case& c : {Case{"bin", 0755}, Case{"bin/bladecage", 0755}, Case{"bin/helper", 0711}}) {
    struct stat st {};
    ASSERT_EQ(::stat((app_ / c.path).c_str(), &st), 0) << c.path;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.path;
    EXPECT_EQ(st.st_uid, ::geteuid()) << c.path;
    EXPECT_EQ(st.st_gid, ::getegid()) << c.path;
  }
}

// What a killed install leaves beside the tree is removed at the next start, and nothing
// else: not a side folder that a running install holds, not a look-alike of someone else's.
TEST_F(Install, TheNextStartRemovesWhatAKilledInstallLeftAndNothingElse) {
  const fs::path parent = app_.parent_path();
  const std::string lock_text = "A BladeCage update works in this folder.\n";
  auto side = [&](const std::string& name, const std::string& lock) {
    const fs::path p = parent / name;
    fs::create_directories(p / "tree" / "bin");
    write_text(p / "tree" / "bin" / "bladecage", "half\n");
    if (!lock.empty()) write_text(p / "update-in-progress", lock);
    return p;
  };
  // Left by killed installs: removed.
  side(".BladeCage.new-aaaaaa", lock_text);                                // an unfinished unpack
  write_tree(side(".BladeCage.new-bbbbbb", lock_text) / "tree", {{"bin/bladecage", "old program\n"}});  // after the exchange
  fs::create_directories(parent / ".BladeCage.new-cccccc");                 // a removal cut short at its end
  write_text(parent / ".BladeCage.new-llllll" / "update-in-progress", "");  // killed while it made its lock
  write_tree(parent / ".BladeCage.previous-dddddd", {{"bin/bladecage", "older\n"}});  // the earlier two-rename form
  write_tree(parent / ".BladeCage.new-eeeeee", {{"bin/bladecage", "unpacked\n"}});    // its unpack
  // Not left behind, or not recognisably ours: kept.
  const fs::path held = side(".BladeCage.new-ffffff", lock_text);
  side(".BladeCage.new-gggggg", "");                   // no lock, no marker
  side(".BladeCage.new-hhhhhh", "something else\n");  // another lock text
  side(".BladeCage.new-mmmmmm", "A BladeCage");       // a lock text cut short, beside a tree
  side(".BladeCage.new-toolong1", lock_text);
  side(".Other.new-iiiiii", lock_text);
  side("BladeCage.new-jjjjjj", lock_text);
  fs::create_directories(parent / "elsewhere");
  fs::create_directory_symlink("elsewhere", parent / ".BladeCage.new-kkkkkk");
  const int lock = ::open((held / "update-in-progress").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  const auto notes = updater::recover_interrupted_install(app_);
  ::close(lock);

  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(parent)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"BladeCage", ".BladeCage.new-ffffff", ".BladeCage.new-gggggg",
                                         ".BladeCage.new-hhhhhh", ".BladeCage.new-mmmmmm", ".BladeCage.new-toolong1",
                                         ".Other.new-iiiiii",
                                         "BladeCage.new-jjjjjj", "elsewhere", ".BladeCage.new-kkkkkk"}));
  EXPECT_EQ(listing(app_), old_listing_);
  EXPECT_TRUE(fs::exists(held / "tree" / "bin" / "bladecage"));
  // The look-alikes that are left are named, one line each; the one a running install
  // holds is not.
  std::set<std::string> named;
  for (const auto& note : notes)
    for (const char* name : {"gggggg", "hhhhhh", "mmmmmm"})
      if (note.find(".BladeCage.new-" + std::string(name) + " ") != std::string::npos) named.insert(name);
  EXPECT_EQ(notes.size(), 3u) << testing::PrintToString(notes);
  EXPECT_EQ(named, (std::set<std::string>{"gggggg", "hhhhhh", "mmmmmm"})) << testing::PrintToString(notes);
}

// A folder that only looks like a side folder may be someone's: it is removed only when
// everything in it is what its own marker lists, and is otherwise left whole and named at
// every start.
TEST_F(Install, ALookAlikeSideFolderThatHoldsAnythingElseIsLeftWholeAndNamed) {
  const fs::path parent = app_.parent_path();
  const fs::path backup = parent / ".BladeCage.new-backup";
  write_tree(backup, {{"bin/bladecage", "old\n"}});
  write_text(backup / "thesis.txt", "years of work\n");
  const fs::path photos = parent / ".BladeCage.previous-pppppp";
  write_tree(photos, {{"bin/bladecage", "old\n"}});
  fs::create_directories(photos / "share" / "photos");
  // An install's side folder (its lock text, its lock free) that holds something more.
  const fs::path beside = parent / ".BladeCage.new-qqqqqq";
  write_text(beside / "update-in-progress", "A BladeCage update works in this folder.\n");
  write_tree(beside / "tree", {{"bin/bladecage", "old\n"}});
  write_text(beside / "notes.txt", "mine\n");
  // Holds only what its marker lists: removed.
  write_tree(parent / ".BladeCage.previous-rrrrrr", {{"bin/bladecage", "older\n"}, {"share/notes.txt", "n\n"}});

  struct Left {
    fs::path folder;
    const char* why;
  };
  const Left left[] = {{backup, "holds `thesis.txt`, which its marker does not list"},
                       {photos, "holds `share/photos`, which its marker does not list"},
                       {beside, "holds `notes.txt`"}};
  for (int start = 1; start <= 2; ++start) {
    const auto notes = updater::recover_interrupted_install(app_);
    ASSERT_EQ(notes.size(), std::size(left)) << "start " << start << ": " << testing::PrintToString(notes);
    for (const Left& l : left) {
      const auto note = std::find_if(notes.begin(), notes.end(), [&](const std::string& n) {
        return n.find(l.folder.string() + " ") != std::string::npos;
      });
      ASSERT_NE(note, notes.end()) << l.folder;
      EXPECT_NE(note->find(l.why), std::string::npos) << *note;
    }
    EXPECT_EQ(read_text(backup / "thesis.txt"), "years of work\n");
    EXPECT_TRUE(fs::exists(backup / std::string(updater::kInstallTreeMarker)));
    EXPECT_TRUE(fs::is_directory(photos / "share" / "photos"));
    EXPECT_EQ(read_text(beside / "notes.txt"), "mine\n");
    EXPECT_TRUE(fs::exists(beside / "tree" / "bin" / "bladecage"));
    EXPECT_TRUE(fs::exists(beside / "update-in-progress"));
    EXPECT_FALSE(fs::exists(parent / ".BladeCage.previous-rrrrrr"));
  }
}

// The trees an install removes are its own, whatever modes their folders came with: a
// folder without write permission for its owner keeps neither the old tree nor an unpacked
// one beside the install.
TEST_F(Install, OurOwnTreesAreRemovedWhateverTheModesOfTheirFolders) {
  OwnerChecksOnly as_owner;
  if (!OwnerChecksOnly::apply(dir_.path())) GTEST_SKIP() << "the permission bits of folders do not apply here";
  // A release whose bin/ has no write permission: installed, and removed as the old tree by
  // the next install.
  auto read_only_bin = [](std::vector<std::string> listed) {
    ArchiveBuilder b;
    b.dir("bladecage-2.0.0/").entry("bladecage-2.0.0/bin/", AE_IFDIR, "", "", false, -1, 0555);
    b.entry("bladecage-2.0.0/bin/bladecage", AE_IFREG, "read-only bin\n", "", false, -1, 0755);
    listed.emplace_back("bin/bladecage");
    b.file("bladecage-2.0.0/share/bladecage/install-tree.txt", marker_text(listed));
    return b;
  };
  auto installed = updater::install_into(app_, read_only_bin({}).bytes());
  ASSERT_TRUE(installed.has_value()) << installed.error().message;
  EXPECT_EQ(mode_of(app_ / "bin"), 0555u);
  EXPECT_TRUE(siblings().empty()) << testing::PrintToString(siblings());
  installed = updater::install_into(app_, release_tree().bytes());
  ASSERT_TRUE(installed.has_value()) << installed.error().message;
  EXPECT_EQ(read_text(app_ / "bin" / "bladecage"), "new program\n");
  EXPECT_TRUE(siblings().empty()) << testing::PrintToString(siblings());

  // Refused once unpacked: the unpacked tree goes.
  const auto before = listing(app_);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> archive;
  };
  const Case refused[] = {
      {"a read-only bin/ and an entry its marker does not list", read_only_bin({}).file("bladecage-2.0.0/stray", "x").bytes()},
      {"a folder without any permission",
       read_only_bin({"share/locked/data"})
           .entry("bladecage-2.0.0/share/locked/", AE_IFDIR, "", "", false, -1, 0000)
           .file("bladecage-2.0.0/share/locked/data", "x")
           .bytes()},
  };
  for (const Case& c : refused) {
    installed = updater::install_into(app_, c.archive);
    EXPECT_FALSE(installed.has_value()) << c.what;
    EXPECT_EQ(listing(app_), before) << c.what;
    EXPECT_TRUE(siblings().empty()) << c.what << ": " << testing::PrintToString(siblings());
  }

  // An install folder without write permission cannot be exchanged (its `..` entry would
  // change): the install fails and the unpacked tree goes.
  ::chmod(app_.c_str(), 0555);
  installed = updater::install_into(app_, read_only_bin({}).bytes());
  ASSERT_FALSE(installed.has_value());
  EXPECT_NE(installed.error().message.find(updater::kMoveFailed), std::string::npos) << installed.error().message;
  EXPECT_EQ(listing(app_), before);
  EXPECT_TRUE(siblings().empty()) << testing::PrintToString(siblings());
  ::chmod(app_.c_str(), 0755);
}

// What an earlier run left with such folders is removed by the next start, through its
// links to nothing: a folder that a link of the tree leads to keeps its mode and content.
TEST_F(Install, TheNextStartRemovesLeftoversWhateverTheModesOfTheirFolders) {
  const fs::path parent = app_.parent_path();
  const fs::path outside = dir_.path() / "outside";
  write_text(outside / "keep.txt", "keep\n");
  ::chmod(outside.c_str(), 0555);
  // The old tree after an exchange, in an install's side folder whose lock is free.
  const fs::path side = parent / ".BladeCage.new-aaaaaa";
  write_text(side / "update-in-progress", "A BladeCage update works in this folder.\n");
  write_tree(side / "tree", {{"bin/bladecage", "old\n"}, {"share/locked/data", "x"}});
  fs::create_symlink(outside, side / "tree" / "share" / "outside");
  // A tree of the earlier two-rename form, all of it listed.
  const fs::path previous = parent / ".BladeCage.previous-bbbbbb";
  write_tree(previous, {{"bin/bladecage", "older\n"}, {"share/out", ""}});
  fs::remove(previous / "share" / "out");
  fs::create_symlink(outside, previous / "share" / "out");
  for (const fs::path& folder : {side / "tree" / "bin", side / "tree", previous / "bin", previous / "share"})
    ::chmod(folder.c_str(), 0555);
  ::chmod((side / "tree" / "share" / "locked").c_str(), 0000);
  // Side folders of killed installs that a user made read-only.
  for (const auto& [name, mode] : {std::pair{".BladeCage.new-ro0555", 0555}, std::pair{".BladeCage.new-ro0500", 0500}}) {
    const fs::path read_only = parent / name;
    write_text(read_only / "update-in-progress", "A BladeCage update works in this folder.\n");
    write_tree(read_only / "tree", {{"bin/bladecage", "old\n"}});
    ::chmod(read_only.c_str(), static_cast<mode_t>(mode));
  }

  OwnerChecksOnly as_owner;
  if (!OwnerChecksOnly::apply(dir_.path())) GTEST_SKIP() << "the permission bits of folders do not apply here";
  const auto notes = updater::recover_interrupted_install(app_);
  EXPECT_TRUE(notes.empty()) << testing::PrintToString(notes);
  EXPECT_TRUE(siblings().empty()) << testing::PrintToString(siblings());
  EXPECT_EQ(mode_of(outside), 0555u);
  EXPECT_EQ(read_text(outside / "keep.txt"), "keep\n");
  ::chmod(outside.c_str(), 0755);
}

// The notes of recover_interrupted_install run in a child process, or why there are none:
// the child could not be made, or it had not ended within a minute (it was killed: a start
// must never block), or it failed.
std::expected<std::vector<std::string>, std::string> recover_in_child(const fs::path& app) {
  int out[2];
  if (::pipe(out) != 0) return std::unexpected(std::string("pipe failed: ") + std::strerror(errno));
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(out[0]);
    ::close(out[1]);
    return std::unexpected(std::string("fork failed: ") + std::strerror(error));
  }
  if (child == 0) {
    ::close(out[0]);
    std::string text;
    for (const auto& note : updater::recover_interrupted_install(app)) text += note + "\n";
    const bool sent = ::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(out[1]);
  std::string text;
  pollfd p{out[0], POLLIN, 0};
  char buffer[4096];
  bool killed = false;
  for (;;) {
    if (::poll(&p, 1, 60'000) <= 0) {
      ::kill(child, SIGKILL);
      killed = true;
      break;
    }
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (killed) return std::unexpected(std::string("the start did not end within a minute"));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::unexpected("the start failed (wait status " + std::to_string(status) + ")");
  std::vector<std::string> notes;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    notes.push_back(text.substr(at, end - at));
  return notes;
}

// A lock file that is not a plain file is not an install's: the start neither opens it in a
// way that can block nor reads it, and leaves its folder whole, named once.
TEST_F(Install, ALockFileThatIsNotAPlainFileIsLeftWithoutBlockingTheStart) {
  const fs::path parent = app_.parent_path();
  const std::string lock_text = "A BladeCage update works in this folder.\n";
  struct Case {
    const char* what;
    std::string folder;
    std::function<void(const fs::path& lock)> make;
  };
  const Case cases[] = {
      {"a FIFO", ".BladeCage.new-fifo01", [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
      {"a folder", ".BladeCage.new-fold01", [](const fs::path& lock) { fs::create_directories(lock); }},
      {"a link to a FIFO", ".BladeCage.new-link01",
       [&](const fs::path& lock) {
         ASSERT_EQ(::mkfifo((parent / "a-fifo").c_str(), 0600), 0);
         fs::create_symlink(parent / "a-fifo", lock);
       }},
      {"a link to a lock file", ".BladeCage.new-link02",
       [&](const fs::path& lock) {
         write_text(parent / "a-lock", lock_text);
         fs::create_symlink(parent / "a-lock", lock);
       }},
      {"a FIFO in an earlier form's tree", ".BladeCage.previous-fifo02",
       [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    fs::create_directories(parent / c.folder / "tree" / "bin");
    c.make(parent / c.folder / "update-in-progress");
  }
  for (int start = 1; start <= 2; ++start) {
    const auto notes = recover_in_child(app_);
    ASSERT_TRUE(notes.has_value()) << "start " << start << ": " << notes.error();
    for (const Case& c : cases) {
      EXPECT_TRUE(fs::exists(parent / c.folder / "tree" / "bin")) << c.what;
      EXPECT_EQ(std::count_if(notes->begin(), notes->end(),
                              [&](const std::string& n) { return n.find((parent / c.folder).string() + " ") != std::string::npos; }),
                1)
          << c.what << ": " << testing::PrintToString(*notes);
    }
    EXPECT_EQ(notes->size(), std::size(cases)) << testing::PrintToString(*notes);
  }
}

// On a network file system a free lock is taken as on a local one, and a folder whose lock
// cannot be asked for is left whole and named, with the error, at every start; only a lock
// that an install holds keeps a folder without a word.
TEST_F(Install, ASideFolderIsRemovedOnANetworkFileSystemAndOneWhoseLockFailsIsNamed) {
  const fs::path parent = app_.parent_path();
  const std::string lock_text = "A BladeCage update works in this folder.\n";
  auto side = [&](const std::string& name) {
    const fs::path p = parent / name;
    write_text(p / "update-in-progress", lock_text);
    write_tree(p / "tree", {{"bin/bladecage", "old\n"}});
    return p;
  };
  const fs::path held = side(".BladeCage.new-held01");
  const int lock = ::open((held / "update-in-progress").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  {
    faults::Scoped nfs(faults::nfs_flock, true);
    side(".BladeCage.new-free01");
    const auto notes = updater::recover_interrupted_install(app_);
    EXPECT_TRUE(notes.empty()) << testing::PrintToString(notes);
    EXPECT_EQ(siblings(), std::vector<std::string>{held.filename().string()});
    EXPECT_TRUE(fs::exists(held / "tree" / "bin" / "bladecage"));
  }
  ::close(lock);

  const fs::path unlockable = side(".BladeCage.new-nolk01");
  {
    faults::Scoped no_locks(faults::flock_error, ENOLCK);
    for (int start = 1; start <= 2; ++start) {
      const auto notes = updater::recover_interrupted_install(app_);
      ASSERT_EQ(notes.size(), 2u) << "start " << start << ": " << testing::PrintToString(notes);
      for (const fs::path& folder : {held, unlockable}) {
        const auto note = std::find_if(notes.begin(), notes.end(),
                                       [&](const std::string& n) { return n.find(folder.string() + " ") != std::string::npos; });
        ASSERT_NE(note, notes.end()) << folder << ": " << testing::PrintToString(notes);
        EXPECT_NE(note->find("left as it is: it has a lock file `update-in-progress` that cannot be locked: " +
                             std::string(std::strerror(ENOLCK))),
                  std::string::npos)
            << *note;
        EXPECT_EQ(read_text(folder / "update-in-progress"), lock_text);
        EXPECT_EQ(read_text(folder / "tree" / "bin" / "bladecage"), "old\n");
      }
    }
  }
  EXPECT_TRUE(updater::recover_interrupted_install(app_).empty());
  EXPECT_TRUE(siblings().empty()) << testing::PrintToString(siblings());
}

// A removal that fails after it has taken part of a side folder says so: the folder is not
// "left as it is". The next start takes the rest.
TEST_F(Install, ASideFolderRemovedInPartIsNotCalledLeftAsItIs) {
  const fs::path side = app_.parent_path() / ".BladeCage.new-part01";
  write_text(side / "update-in-progress", "A BladeCage update works in this folder.\n");
  write_tree(side / "tree", {{"bin/bladecage", "old\n"}, {"share/notes.txt", "n\n"}});
  {
    faults::Scoped refused(faults::unlink_refused, static_cast<const char*>("update-in-progress"));
    const auto notes = updater::recover_interrupted_install(app_);
    ASSERT_EQ(notes.size(), 1u) << testing::PrintToString(notes);
    EXPECT_EQ(notes[0], "the removal of the folder " + side.string() + " beside the install stopped part-way: " +
                            std::strerror(EBUSY));
    EXPECT_EQ(notes[0].find("left as it is"), std::string::npos);
    EXPECT_FALSE(fs::exists(side / "tree"));
  }
  EXPECT_TRUE(updater::recover_interrupted_install(app_).empty());
  EXPECT_TRUE(siblings().empty()) << testing::PrintToString(siblings());
}

// A leftover of the earlier form whose folders have no permission for their owner is checked
// as its removal reads it: ours, it goes; someone's, it stays whole, with every folder's
// mode as it was.
TEST_F(Install, ALeftoverIsCheckedWhateverTheModesOfItsFolders) {
  const fs::path parent = app_.parent_path();
  struct Case {
    const char* what;
    std::string folder;
    std::vector<std::string> locked;  // folders of mode 0000, "" the leftover itself
    bool extra;                       // holds a file its marker does not list
  };
  const Case cases[] = {
      {"its marker's folder locked", ".BladeCage.previous-aaaaaa", {"share/bladecage"}, false},
      {"bin locked", ".BladeCage.previous-bbbbbb", {"bin"}, false},
      {"all of it locked", ".BladeCage.previous-cccccc", {"bin", "share/bladecage", "share", ""}, false},
      {"someone's, bin locked", ".BladeCage.previous-dddddd", {"bin"}, true},
      {"someone's, all of it locked", ".BladeCage.previous-eeeeee", {"share/bladecage", "share", "bin", ""}, true},
  };
  for (const Case& c : cases) {
    write_tree(parent / c.folder, {{"bin/bladecage", "older\n"}, {"share/notes.txt", "n\n"}});
    if (c.extra) write_text(parent / c.folder / "bin" / "thesis.txt", "years of work\n");
    for (const std::string& folder : c.locked) ::chmod((parent / c.folder / folder).c_str(), 0000);
  }
  std::vector<std::string> notes;
  {
    OwnerChecksOnly as_owner;
    if (!OwnerChecksOnly::apply(dir_.path())) GTEST_SKIP() << "the permission bits of folders do not apply here";
    notes = updater::recover_interrupted_install(app_);
  }
  for (const Case& c : cases) {
    const fs::path leftover = parent / c.folder;
    if (!c.extra) {
      EXPECT_FALSE(fs::exists(leftover)) << c.what;
      continue;
    }
    const auto note = std::find_if(notes.begin(), notes.end(),
                                   [&](const std::string& n) { return n.find(leftover.string() + " ") != std::string::npos; });
    ASSERT_NE(note, notes.end()) << c.what << ": " << testing::PrintToString(notes);
    EXPECT_NE(note->find("holds `bin/thesis.txt`, which its marker does not list"), std::string::npos) << *note;
    // Outermost first: without the overriding capabilities nothing below a folder of mode
    // 0000 can be looked at until that folder is opened again.
    std::vector<std::string> outermost_first = c.locked;
    std::sort(outermost_first.begin(), outermost_first.end(),
              [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    for (const std::string& folder : outermost_first) {
      EXPECT_EQ(mode_of(leftover / folder), 0000u) << c.what << ": " << folder;
      ::chmod((leftover / folder).c_str(), 0755);
    }
    EXPECT_EQ(read_text(leftover / "bin" / "thesis.txt"), "years of work\n") << c.what;
  }
  EXPECT_EQ(notes.size(), 2u) << testing::PrintToString(notes);
}

// A start killed while it removes a leftover of the earlier form, at any moment, leaves
// nothing that the next start keeps. The kills come on the removal's own deletions, seen
// through inotify: after the first, half-way, at the marker's, and after the last.
TEST_F(Install, AStartKilledWhileItRemovesALeftoverLeavesNothingTheNextStartKeeps) {
  const fs::path parent = app_.parent_path();
  const fs::path leftover = parent / ".BladeCage.previous-kkkkkk";
  const std::string marker(updater::kInstallTreeMarker);
  constexpr int kFolders = 10, kFiles = 150;
  constexpr int kAtMarker = -1;
  for (int kill_at : {1, kFolders * kFiles / 2, kAtMarker, kFolders * kFiles + 2}) {
    std::vector<std::pair<std::string, std::string>> files = {{"bin/bladecage", "older\n"}};
    for (int d = 0; d < kFolders; ++d)
      for (int f = 0; f < kFiles; ++f) files.emplace_back("share/d" + std::to_string(d) + "/f" + std::to_string(f), "x");
    write_tree(leftover, files);
    // Every folder of the tree is watched for the deletions in it.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    int marker_folder = -1;
    for (const auto& e : fs::recursive_directory_iterator(leftover))
      if (e.is_directory()) {
        const int wd = ::inotify_add_watch(watch, e.path().c_str(), IN_DELETE);
        if (e.path() == (leftover / marker).parent_path()) marker_folder = wd;
      }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)updater::recover_interrupted_install(app_);
      ::_exit(0);
    }
    int deleted = 0;
    bool killed = false, ended = false;
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd p{watch, POLLIN, 0};
    while (!killed && ::poll(&p, 1, 60'000) > 0) {
      const ssize_t n = ::read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        ++deleted;
        const bool the_marker =
            event->wd == marker_folder && event->len > 0 && fs::path(marker).filename() == event->name;
        if (kill_at == kAtMarker ? the_marker : deleted >= kill_at) {
          ::kill(child, SIGKILL);
          killed = true;
          break;
        }
      }
      ended = ::waitpid(child, nullptr, WNOHANG) == child;  // the removal ended first
      if (ended) break;
    }
    if (!ended) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    ::close(watch);

    const auto notes = updater::recover_interrupted_install(app_);
    EXPECT_TRUE(notes.empty()) << "killed at " << kill_at << ": " << testing::PrintToString(notes);
    EXPECT_TRUE(siblings().empty()) << "killed at " << kill_at << ": " << testing::PrintToString(siblings());
    EXPECT_EQ(listing(app_), old_listing_);
    for (const std::string& left : siblings()) fs::remove_all(parent / left);
  }
}

// A kill at any moment of an install leaves the old tree or the new one, whole; the next
// start removes the rest.
TEST_F(Install, AKillAtAnyMomentLeavesAWholeTree) {
  // Two releases of 60 files each, installed in turn.
  auto make = [](const std::string& version) {
    ArchiveBuilder b;
    b.dir("t/").entry("t/bin/bladecage", AE_IFREG, version + "\n", "", false, -1, 0755);
    std::vector<std::string> listed = {"bin/bladecage"};
    std::string filler(16 * 1024, version[0]);
    for (int i = 0; i < 60; ++i) {
      listed.push_back("share/" + version + "-" + std::to_string(i));
      b.file("t/" + listed.back(), filler);
    }
    b.file("t/share/bladecage/install-tree.txt", marker_text(listed));
    return b.bytes();
  };
  const std::vector<std::uint8_t> releases[] = {make("a"), make("b")};
  std::set<std::string> listings[2];
  for (int k : {0, 1}) {
    ASSERT_TRUE(updater::install_into(app_, releases[k]).has_value());
    listings[k] = listing(app_);
  }
  // How long one install takes here: the kills are spread across it and a little past it.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(updater::install_into(app_, releases[0]).has_value());
  const auto took = std::chrono::steady_clock::now() - start;

  int current = 0;
  constexpr int kKills = 40;
  for (int i = 0; i < kKills; ++i) {
    const int next = 1 - current;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const bool ok = updater::install_into(app_, releases[next]).has_value();
      ::_exit(ok ? 0 : 1);
    }
    std::this_thread::sleep_for(took * i * 5 / (4 * kKills));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    updater::recover_interrupted_install(app_);
    const auto now = listing(app_);
    ASSERT_TRUE(now == listings[0] || now == listings[1]) << "kill " << i << ": " << now.size() << " entries";
    const int is = now == listings[0] ? 0 : 1;
    EXPECT_EQ(read_text(app_ / "bin" / "bladecage"), std::string(is == 0 ? "a" : "b") + "\n");
    EXPECT_TRUE(siblings().empty()) << "kill " << i;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      EXPECT_EQ(is, next) << "kill " << i << ": the install finished";
    }
    current = is;
  }
}

TEST(InstallTree, AProgramOutsideABinFolderHasNone) {
  // The test program runs from the build tree.
  auto tree = updater::running_install_tree();
  ASSERT_FALSE(tree.has_value());
  EXPECT_NE(tree.error().message.find("not part of an install tree"), std::string::npos);
}

}  // namespace

namespace {

using namespace updater_test;

// A release made by scripts/package is installed as the tree it was made from, and its
// signature names its version.
TEST(ReleaseTool, ItsArchiveInstallsAndItsSignatureNamesTheVersion) {
  TempDir dir;
  const fs::path tree = dir.path() / "tree";
  write_text(tree / "bin" / "bladecage", "#!/bin/sh\n");
  fs::permissions(tree / "bin" / "bladecage", fs::perms::owner_all);
  write_text(tree / std::string(updater::kInstallTreeMarker), marker_text({"bin/bladecage", "share/bladecage/program"}));
  fs::create_symlink("../bin/bladecage", tree / "share" / "bladecage" / "program");
  Key key = make_key(dir.path(), "release");
  auto made = run(std::string(BLADECAGE_SOURCE_DIR) + "/scripts/package --tree " + quote(tree) +
                  " --version 2.0.0 --key " + quote(key.secret) + " --url-base https://example.invalid/r --notes Notes" +
                  " --out " + quote(dir.path() / "out"));
  ASSERT_EQ(made.status, 0) << made.output;
  const fs::path archive = dir.path() / "out" / "bladecage-2.0.0-linux-x86_64.tar.gz";
  auto manifest = webview::Json::parse(read_text(dir.path() / "out" / "latest.json"));
  EXPECT_EQ(manifest["version"], "2.0.0");
  EXPECT_EQ(manifest["notes"], "Notes");
  const auto& entry = manifest["platforms"]["linux-x86_64"];
  EXPECT_EQ(entry["url"], "https://example.invalid/r/bladecage-2.0.0-linux-x86_64.tar.gz");

  const std::string text = read_text(archive);
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  EXPECT_TRUE(updater::verify_minisign(bytes, entry["signature"].get<std::string>(), key.pubkey_b64(), "2.0.0", true)
                  .has_value());
  EXPECT_FALSE(updater::verify_minisign(bytes, entry["signature"].get<std::string>(), key.pubkey_b64(), "2.0.1", true)
                   .has_value());

  const fs::path app = dir.path() / "apps" / "BladeCage";
  write_tree(app, {{"bin/bladecage", "old"}});
  auto installed = updater::install_into(app, bytes);
  ASSERT_TRUE(installed.has_value()) << installed.error().message;
  EXPECT_EQ(read_text(app / "bin" / "bladecage"), "#!/bin/sh\n");
  EXPECT_EQ(fs::read_symlink(app / "share" / "bladecage" / "program"), "../bin/bladecage");
  EXPECT_TRUE(fs::exists(app / std::string(updater::kInstallTreeMarker)));
  EXPECT_EQ(fs::status(app / "bin" / "bladecage").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  // A tree that holds what its marker does not list would be refused by every install: it
  // is not packaged.
  write_text(tree / "share" / "stray.txt", "x");
  auto refused = run(std::string(BLADECAGE_SOURCE_DIR) + "/scripts/package --tree " + quote(tree) +
                     " --version 2.0.1 --key " + quote(key.secret) + " --url-base https://example.invalid/r" +
                     " --out " + quote(dir.path() / "out2"));
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find("share/stray.txt"), std::string::npos) << refused.output;
}

}  // namespace
