// The session file's format gate and its strict parser on any bytes. Whatever the gate
// admits, the parser must answer a session or an error; names go through the name test.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "session_monitor/session_file.hpp"
#include "session_monitor/sources.hpp"
#include "text/text.hpp"

namespace sm = session_monitor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const sm::SessionFileParserList parsers = [] {
    sm::SessionFileParserList list;
    list.push_back(std::make_unique<sm::ClaudeCodeSessionFileParser>());
    return list;
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)sm::is_session_file_name(std::string(text));
  (void)text::is_valid_utf8(text);

  auto chosen = sm::select_session_parser(text, parsers);
  auto parsed = sm::parse_session_file(text);
  if (chosen && parsed) {
    // A readable session carries its file's pid, and its name was copied whole.
    if (parsed->pid != parsed->session.pid) std::abort();
    if (parsed->session.agent != sm::AgentKind::ClaudeCode) std::abort();
  }
  return 0;
}
