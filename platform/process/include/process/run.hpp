#pragma once
// Running a program by path: empty standard input, both outputs captured whole, and a
// wait for its end.
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace process {

// How a program ended: a normal exit with its code, or the signal that ended it.
struct ExitStatus {
  std::optional<int> code;    // set for a normal exit
  std::optional<int> signal;  // set when a signal ended the program

  // Success only for a normal exit with code 0.
  [[nodiscard]] bool success() const { return code.has_value() && *code == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

struct Output {
  ExitStatus status;
  std::string stdout_bytes;  // raw bytes, not necessarily UTF-8
  std::string stderr_bytes;
};

// Starts `program` (a path; no shell and no PATH search) with `args` as its arguments
// after argv[0], standard input from /dev/null, standard output and standard error
// captured through pipes that are drained together, and waits until it ends. The error
// is the operating system's failure to start the program (or to set up the start); its
// message() is the description text.
std::expected<Output, std::error_code> run(const std::string& program,
                                           const std::vector<std::string>& args);

}  // namespace process
