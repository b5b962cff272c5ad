/*
 * Turns sessions into their wire form: a fixed sort order and a hand-built JSON snapshot. Each
 * session becomes one object, and "name" is written only when present.
 */
#include "session_monitor/session.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace session_monitor {
namespace {

// Inverts the enum's underlying order, so the state with the highest underlying value sorts first.
int sort_rank(SessionState state) { return 2 - static_cast<int>(state); }

void append_string(std::string& out, const std::string& text) {
  // Each string is dumped as a quoted JSON string without ASCII escaping; invalid UTF-8 is
  // replaced rather than throwing.
  out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string_view wire_text(SessionState state) {
  switch (state) {
    case SessionState::Working: return "working";
    case SessionState::TaskRunning: return "task-running";
    case SessionState::Attention: return "attention";
  }
  // Reached only for a value outside the three listed states.
  return "working";
}

std::strong_ordering compare_sessions(const Session& a, const Session& b) {
  if (auto c = sort_rank(a.state) <=> sort_rank(b.state); c != 0) return c;
  if (auto c = a.stateChangedAt <=> b.stateChangedAt; c != 0) return c;
  if (auto c = a.startedAt <=> b.startedAt; c != 0) return c;
  // std::string compares through char_traits<char>, which orders as unsigned bytes.
  return a.identifier.compare(b.identifier) <=> 0;
}

void sort_sessions(std::vector<Session>& sessions) {
  // Stable, though compare_sessions already ends in a total order on identifier.
  std::ranges::stable_sort(sessions, [](const Session& a, const Session& b) { return compare_sessions(a, b) < 0; });
}

std::string to_json(const SessionSnapshot& snapshot) {
  std::string out = "{\"version\":" + std::to_string(snapshot.version) + ",\"sessions\":[";
  bool first = true;
  for (const Session& s : snapshot.sessions) {
    if (!first) out += ',';
    first = false;
    out += "{\"agent\":\"";
    // Every entry carries the same agent text, whatever the session's agent field holds.
    out += kClaudeCodeWire;
    out += "\",\"identifier\":";
    append_string(out, s.identifier);
    out += ",\"workingDirectory\":";
    append_string(out, s.workingDirectory);
    if (s.name) {
      out += ",\"name\":";
      append_string(out, *s.name);
    }
    out += ",\"state\":\"";
    out += wire_text(s.state);
    out += "\",\"stateChangedAt\":" + std::to_string(s.stateChangedAt);
    out += ",\"startedAt\":" + std::to_string(s.startedAt);
    out += '}';
  }
  out += "]}";
  return out;
}

}  // namespace session_monitor
