#include "test_support/temp_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
  const char* base = std::getenv("BLADECAGE_TEST_TMP");
  fs::path root = base != nullptr && *base != '\0' ? fs::path(base) : fs::temp_directory_path();
  fs::create_directories(root);
  std::string pattern = (root / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

namespace {

// Gives every folder from path down (links are not followed) read, write and search
// permission for its owner: a test that took them away leaves nothing behind, even when it
// fails before it gives them back.
void open_folders(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
  std::error_code ec;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) open_folders(it->path());
}

}  // namespace

TempDir::~TempDir() {
  std::error_code failed;
  fs::remove_all(path_, failed);
  if (!failed) return;
  open_folders(path_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path TempDir::write(const std::string& name, const std::string& text, bool executable) const {
  const fs::path file = path_ / name;
  write_file(file, text);
  if (executable) ::chmod(file.c_str(), 0755);
  return file;
}

const fs::path& data_home() {
  static const TempDir home("data-home");
  [[maybe_unused]] static const bool set = ::setenv("XDG_DATA_HOME", home.path().c_str(), 1) == 0;
  return home.path();
}

const fs::path& empty_data_home() {
  const fs::path& home = data_home();
  for (const auto& entry : fs::directory_iterator(home)) fs::remove_all(entry.path());
  return home;
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace test_support
