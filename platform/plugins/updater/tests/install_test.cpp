// Installing an archive in place of an install tree, and the refusal of archives that
// could write outside the new folder.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "updater/updater.hpp"
#include "updater_test/feed.hpp"

namespace {

using namespace updater_test;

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

  ArchiveBuilder& entry(const std::string& path, mode_t type, const std::string& content = "",
                        const std::string& link = "", bool hard = false, la_int64_t declared = -1) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, path.c_str());
    archive_entry_set_filetype(e, type);
    archive_entry_set_perm(e, type == AE_IFDIR ? 0755 : 0644);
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

ArchiveBuilder release_tree() {
  ArchiveBuilder b;
  b.dir("bladecage-2.0.0/").dir("bladecage-2.0.0/bin/").file("bladecage-2.0.0/bin/bladecage", "new program\n");
  b.dir("bladecage-2.0.0/share/").file("bladecage-2.0.0/share/notes.txt", "notes\n");
  return b;
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = dir_.path() / "apps" / "BladeCage";
    write_text(app_ / "bin" / "bladecage", "old program\n");
    write_text(app_ / "old-only.txt", "old\n");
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
};

TEST_F(Install, ReplacesTheTreeAndLeavesNothingBehind) {
  ::chmod(app_.c_str(), 0750);
  auto archive = release_tree()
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
    EXPECT_EQ(read_text(app_ / "bin" / "bladecage"), "old program\n") << c.what;
    EXPECT_TRUE(fs::exists(app_ / "old-only.txt")) << c.what;
    EXPECT_TRUE(siblings().empty()) << c.what;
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
  write_text(tree / std::string(updater::kInstallTreeMarker), "marker\n");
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
  write_text(app / "bin" / "bladecage", "old");
  auto installed = updater::install_into(app, bytes);
  ASSERT_TRUE(installed.has_value()) << installed.error().message;
  EXPECT_EQ(read_text(app / "bin" / "bladecage"), "#!/bin/sh\n");
  EXPECT_EQ(fs::read_symlink(app / "share" / "bladecage" / "program"), "../bin/bladecage");
  EXPECT_TRUE(fs::exists(app / std::string(updater::kInstallTreeMarker)));
  EXPECT_EQ(fs::status(app / "bin" / "bladecage").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

}  // namespace
