#include "terminal_focus/process_list.hpp"

#include "text/text.hpp"

namespace terminal_focus {
namespace {

// At least one ASCII digit and nothing else but one optional leading "+", at most
// 4294967295.
std::optional<std::uint32_t> parse_u32(std::string_view word) {
  auto value = text::parse_decimal(word, UINT32_MAX, text::LeadingPlus::Allowed);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// "??" is how ps writes "no terminal" on the system the focusers were made for; the procps
// ps of this system writes "?".
bool is_no_terminal(std::string_view word) { return word == "??" || word == "?"; }

// The text after the name's last "."; none when there is no "." or it is the first
// character.
std::optional<std::string_view> extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

ProcessList parse_process_list(std::string_view ps_output) {
  const std::string decoded = text::utf8_lossy(ps_output);
  const std::string_view all = decoded;
  ProcessList list;
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    const auto words = text::split_white_space(all.substr(start, end - start));
    start = end + 1;

    if (words.size() < 3) continue;
    const auto pid = parse_u32(words[0]);
    const auto ppid = parse_u32(words[1]);
    if (!pid || !ppid) continue;

    ProcessEntry entry;
    entry.ppid = *ppid;
    if (!is_no_terminal(words[2])) entry.tty = std::string(words[2]);
    for (std::size_t i = 3; i < words.size(); ++i) {
      if (i > 3) entry.comm.push_back(' ');
      entry.comm.append(words[i]);
    }
    list.insert_or_assign(*pid, std::move(entry));
  }
  return list;
}

std::vector<const ProcessEntry*> parent_chain(const ProcessList& list, std::uint32_t pid) {
  std::vector<const ProcessEntry*> chain;
  const auto first = list.find(pid);
  if (first == list.end()) return chain;
  chain.push_back(&first->second);
  // No guard against cycles other than the cap: a process that is its own parent is
  // appended again until the chain is full.
  while (chain.size() < kMaxChain) {
    const auto parent = list.find(chain.back()->ppid);
    if (parent == list.end()) break;
    chain.push_back(&parent->second);
  }
  return chain;
}

std::optional<std::filesystem::path> bundle_in_path(std::string_view path) {
  std::string walked;
  std::size_t i = 0;
  bool first = true;
  if (!path.empty() && path.front() == '/') {
    walked = "/";
    first = false;
  }
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    auto end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(i, end - i);
    i = end;

    const bool leading = first;
    first = false;
    if (name == ".") {
      // Only a leading "." is a component of its own.
      if (leading) walked = ".";
      continue;
    }
    if (!walked.empty() && walked.back() != '/') walked.push_back('/');
    walked.append(name);
    if (name != ".." && extension_of(name) == "app") return std::filesystem::path(walked);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_bundle(const std::vector<const ProcessEntry*>& chain) {
  for (const ProcessEntry* entry : chain) {
    if (auto bundle = bundle_in_path(entry->comm)) return bundle;
  }
  return std::nullopt;
}

}  // namespace terminal_focus
