#pragma once
// The machine's process list as ps prints it, the walk up from a process to its
// ancestors, and the search for the application bundle they run under.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace terminal_focus {

inline constexpr std::string_view kPsProgram = "/bin/ps";
// Every process; pid, parent pid, terminal and command with empty titles.
inline const std::vector<std::string> kPsArguments = {"-A", "-o", "pid=,ppid=,tty=,comm="};

// One row of the process list.
struct ProcessEntry {
  std::uint32_t ppid = 0;
  std::optional<std::string> tty;  // absent when ps prints "??" (or "?", as procps does)
  std::string comm;                // the words after the terminal, joined by single spaces
  friend bool operator==(const ProcessEntry&, const ProcessEntry&) = default;
};

using ProcessList = std::unordered_map<std::uint32_t, ProcessEntry>;

// Parses ps's output (any bytes). Lines whose pid or ppid is not an unsigned 32-bit
// decimal number (an optional "+" and ASCII digits), or that have fewer than three
// words, are skipped; a later line with the same pid replaces the earlier one.
ProcessList parse_process_list(std::string_view ps_output);

inline constexpr std::size_t kMaxChain = 32;

// The process `pid` followed by its ancestors, at most kMaxChain entries; empty when
// `pid` is not in the list. The entries point into `list`.
std::vector<const ProcessEntry*> parent_chain(const ProcessList& list, std::uint32_t pid);

// The path made of the components of `path` up to the first normal name with the
// extension "app", if any.
std::optional<std::filesystem::path> bundle_in_path(std::string_view path);

// The first bundle found in the chain's `comm` paths, the first entry first.
std::optional<std::filesystem::path> find_bundle(const std::vector<const ProcessEntry*>& chain);

}  // namespace terminal_focus
