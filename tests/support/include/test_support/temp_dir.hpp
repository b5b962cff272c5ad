#pragma once
// A private temporary folder for one test: under $BLADECAGE_TEST_TMP (the build's test-tmp
// folder when run by ctest), else the system's temporary folder; removed with everything in
// it at the end.
#include <filesystem>
#include <string>

namespace test_support {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Writes a file inside the folder (made executable when asked); answers its path.
  std::filesystem::path write(const std::string& name, const std::string& text, bool executable = false) const;

 private:
  std::filesystem::path path_;
};

// The home of the applications' data folders in this test process (XDG_DATA_HOME). The
// framework reads the variable once per process, so every application of the process keeps
// its data under this one folder: made, and set, on the first call (call it before anything
// asks for a data folder); removed at exit.
const std::filesystem::path& data_home();
// data_home(), emptied: for a test whose applications start without data.
const std::filesystem::path& empty_data_home();

// Writes text to path, replacing what was there.
void write_file(const std::filesystem::path& path, const std::string& text);

}  // namespace test_support
