#pragma once
// Child processes of a test: started with a chosen argv (argv[0] included), in a process
// group of their own or a session of their own (then without a controlling terminal), and
// killed with their group when the handle goes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

class Child {
 public:
  enum class Group { Own, NewSession };
  // Starts program; returns once the new program runs (its arguments are in /proc).
  Child(const std::filesystem::path& program, std::vector<std::string> argv, Group group = Group::Own);
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;

  [[nodiscard]] std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  [[nodiscard]] const std::vector<std::string>& argv() const { return argv_; }
  // Kills the group and reaps the child; does nothing the second time.
  void stop();

 private:
  std::vector<std::string> argv_;
  int pid_ = -1;
};

// A copy of program at path (folders made as needed; an existing file is kept), so that a
// process can run under a chosen name or path. Answers path.
std::filesystem::path copy_program(const std::filesystem::path& path,
                                   const std::filesystem::path& program = "/bin/sleep");

}  // namespace test_support
