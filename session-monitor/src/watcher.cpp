/*
 * Watches sessions. Each pass merges the sessions of every agent, a later agent winning on a
 * shared identifier, and sorts them. Under SessionsState's lock it stores the list and raises the
 * version only when the list differs from the stored one. It emits the snapshot after the lock is
 * released. read_sessions copies the same state under the same lock.
 */
#include "session_monitor/watcher.hpp"

#include <time.h>

#include <cerrno>
#include <exception>

namespace session_monitor {
namespace {

// Sleeps the whole second even when a signal interrupts it.
void sleep_one_second() {
  timespec left{1, 0};
  // nanosleep writes the time still left back into left, so each retry sleeps only the rest of the
  // second.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

bool watcher_pass(const webview::AppHandle& app, AgentList& agents) {
  std::map<std::string, Session> merged;
  for (auto& agent : agents) {
    for (auto& [identifier, session] : agent->list_sessions()) merged.insert_or_assign(identifier, std::move(session));
  }

  auto* state = app.state<SessionsState>();
  // The agents are still listed when the state is missing, so their per-pass bookkeeping runs.
  if (state == nullptr) return false;

  std::vector<Session> sessions;
  sessions.reserve(merged.size());
  for (auto& entry : merged) sessions.push_back(std::move(entry.second));

  SessionSnapshot snapshot;
  {
    auto data = state->data.lock();
    if (data.poisoned()) return false;
    sort_sessions(sessions);
    // Compared after sorting, so the same sessions in the same order keep the version unchanged
    // and send no event.
    if (sessions == data->sessions) return false;
    data->sessions = std::move(sessions);
    data->version += 1;
    snapshot.version = data->version;
    snapshot.sessions = data->sessions;
  }
  (void)app.emit(kSessionsChangedEvent, to_json(snapshot));  // a failed send is dropped
  return true;
}

void session_watcher_loop(webview::AppHandle app, AgentList agents) {
  while (true) {
    try {
      // A pass that throws neither stops the loop nor skips the sleep.
      watcher_pass(app, agents);
    } catch (const std::exception&) {
      // Dropped like every other failure of a pass; the next pass tries again.
    }
    sleep_one_second();
  }
}

SessionSnapshot read_sessions(const webview::AppHandle& app) {
  auto* state = app.state<SessionsState>();
  if (state == nullptr) return {};
  auto data = state->data.lock();
  if (data.poisoned()) return {};
  return SessionSnapshot{data->version, data->sessions};
}

}  // namespace session_monitor
