// The process list as ps prints it, on any bytes: every entry's chain up its parents stays
// within the cap, and the bundle search walks every comm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "terminal_focus/process_list.hpp"

namespace tf = terminal_focus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tf::ProcessList list = tf::parse_process_list(text);
  for (const auto& [pid, entry] : list) {
    if (entry.tty && (entry.tty->empty() || *entry.tty == "??" || *entry.tty == "?")) std::abort();
    auto chain = tf::parent_chain(list, pid);
    if (chain.empty() || chain.size() > tf::kMaxChain || chain.front() != &entry) std::abort();
    if (auto bundle = tf::find_bundle(chain); bundle && bundle->empty()) std::abort();
  }
  return 0;
}
