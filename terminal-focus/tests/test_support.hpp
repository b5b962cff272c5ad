#pragma once
// Helpers of the focusing tests: finding processes in the real ps's list, and a focuser
// that records what it is asked. Folders and child processes come from test_support.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "terminal_focus/focus.hpp"
#include "terminal_focus/process_list.hpp"
#include "test_support/child.hpp"
#include "test_support/temp_dir.hpp"

namespace terminal_focus::test {

// Lists the processes with the real ps until `found` picks a pid (up to 10 s).
inline std::optional<std::uint32_t> wait_in_ps(
    const std::function<std::optional<std::uint32_t>(const ProcessList&)>& found) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    auto ps = process::run(std::string(kPsProgram), kPsArguments);
    if (ps) {
      if (auto pid = found(parse_process_list(ps->stdout_bytes))) return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// The pid of a child of `parent` whose comm is `comm`.
inline std::optional<std::uint32_t> child_named(const ProcessList& list, std::uint32_t parent,
                                                const std::string& comm) {
  for (const auto& [pid, e] : list) {
    if (e.ppid == parent && e.comm == comm) return pid;
  }
  return std::nullopt;
}

// A focuser that applies to every target, remembers it, and answers a fixed result.
class RecordingFocuser final : public Focuser {
 public:
  RecordingFocuser(std::vector<FocusTarget>& seen, FocusResult result)
      : seen_(seen), result_(std::move(result)) {}
  bool can_focus(const FocusTarget&) const override { return true; }
  FocusResult focus(const FocusTarget& target) const override {
    seen_.push_back(target);
    return result_;
  }

 private:
  std::vector<FocusTarget>& seen_;
  FocusResult result_;
};

}  // namespace terminal_focus::test
