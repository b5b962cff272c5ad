#pragma once
// One live session of the claude agent, the three states, the stored order and the
// versioned, shared session list with its wire form.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/mutex.hpp"

namespace session_monitor {

enum class SessionState : std::uint8_t { Working = 0, TaskRunning = 1, Attention = 2 };

// "working", "task-running", "attention".
std::string_view wire_text(SessionState state);

// The kind of agent of a session; one value, "claude-code" on the wire.
enum class AgentKind : std::uint8_t { ClaudeCode };
inline constexpr std::string_view kClaudeCodeWire = "claude-code";

struct Session {
  AgentKind agent = AgentKind::ClaudeCode;
  std::string identifier;
  std::string workingDirectory;
  std::optional<std::string> name;
  SessionState state = SessionState::Working;
  std::uint64_t stateChangedAt = 0;
  std::uint64_t startedAt = 0;
  std::uint32_t pid = 0;

  friend bool operator==(const Session&, const Session&) = default;
};

// Place of a relative to b: state rank (attention first), stateChangedAt, startedAt,
// identifier byte by byte.
std::strong_ordering compare_sessions(const Session& a, const Session& b);
// Stable sort by compare_sessions.
void sort_sessions(std::vector<Session>& sessions);

struct SessionSnapshot {
  std::uint64_t version = 0;
  std::vector<Session> sessions;
};

// The compact JSON text of a snapshot, keys in wire order, "name" left out when absent.
std::string to_json(const SessionSnapshot& snapshot);

struct SessionsData {
  std::vector<Session> sessions;
  std::uint64_t version = 0;
};

// The managed session list; only the session watcher writes it.
struct SessionsState {
  SessionsState() = default;
  explicit SessionsState(SessionsData initial) : data(std::move(initial)) {}
  // Takes over the other's list and version under a fresh lock, so that a built value can
  // be handed to the framework's managed state.
  SessionsState(SessionsState&& other) : data(std::move(*other.data.lock())) {}
  SessionsState& operator=(SessionsState&&) = delete;

  runtime::Mutex<SessionsData> data;
};

}  // namespace session_monitor
