#pragma once
// The side folder of an install: `.<tree>.new-XXXXXX` beside the install tree, on the same
// file system, holding the lock file that the install holds while it works in it and the
// folder `tree` that is unpacked and then exchanged with the install tree. A side folder
// whose lock is free was left by a killed install; the next start removes it
// (recover_interrupted_install).
#include <filesystem>

#include "runtime/fd.hpp"
#include "updater/updater.hpp"

namespace updater::detail {

// A side folder of an install, locked for as long as the object lives.
class SideFolder {
 public:
  // Makes a new side folder beside the install tree app, with its lock held.
  static Result<SideFolder> make(const std::filesystem::path& app);
  SideFolder(SideFolder&& other) noexcept;
  SideFolder& operator=(SideFolder&&) = delete;
  // Removes the folder, then gives the lock up; what cannot be removed is left to the next
  // start.
  ~SideFolder();
  // Removes the folder now, then gives the lock up; the error is the first failure's text,
  // and what is left is the next start's.
  Result<void> remove();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // The folder to unpack into.
  [[nodiscard]] std::filesystem::path tree() const;

 private:
  explicit SideFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  runtime::Fd lock_;
};

}  // namespace updater::detail
