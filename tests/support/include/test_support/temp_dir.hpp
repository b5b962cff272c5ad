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

// Writes text to path, replacing what was there.
void write_file(const std::filesystem::path& path, const std::string& text);

}  // namespace test_support
