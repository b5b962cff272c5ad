#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "session_monitor/watcher.hpp"
#include "test_support.hpp"
#include "test_support/test_app.hpp"
#include "webview/testing.hpp"

namespace session_monitor {
namespace {

namespace fs = std::filesystem;
namespace wt = webview::testing;
using test::FileFields;

// An application on the testing backend whose pages listen to "sessions-changed".
struct TestApp : test_support::TestApp {
  explicit TestApp(bool register_state = true)
      : test_support::TestApp(test_support::test_context({"cage", "indicator"}, "dev.test.sessions")) {
    if (register_state) handle->manage(SessionsState{});
    wt::listen_page(*handle, "cage", std::string(kSessionsChangedEvent));
  }
  // The payloads the cage page heard.
  std::vector<std::string> heard() const {
    std::vector<std::string> out;
    for (const auto& e : wt::sent_events(*handle)) {
      if (e.window_label == "cage" && e.event == kSessionsChangedEvent) out.push_back(e.payload_json);
    }
    return out;
  }
};

struct FolderAgent {
  test::TempDir tmp;
  std::map<std::uint32_t, std::uint64_t> live;
  AgentList agents;
  FolderAgent() {
    fs::create_directory(tmp.path() / "sessions");
    agents.push_back(claude_code_agent_with_probe(tmp.path(), std::make_unique<test::FakeProbe>(&live)));
  }
  void write(const std::string& name, const FileFields& f) const {
    test::write_file(tmp.path() / "sessions" / name, test::session_json(f));
  }
};

TEST(SessionWatcher, StoresAndBroadcastsEachChangeOnce) {
  TestApp t;
  FolderAgent f;
  f.live = {{10, 0}, {11, 0}};

  // Nothing found: nothing sent, version 0.
  EXPECT_FALSE(watcher_pass(*t.handle, f.agents));
  EXPECT_TRUE(t.heard().empty());
  EXPECT_EQ(to_json(read_sessions(*t.handle)), R"({"version":0,"sessions":[]})");

  // The first session: version 1; the payload is the stored snapshot.
  f.write("1.json", {.pid = 10, .session_id = "one", .status = "busy", .status_updated_at = 5});
  EXPECT_TRUE(watcher_pass(*t.handle, f.agents));
  SessionSnapshot stored = read_sessions(*t.handle);
  EXPECT_EQ(stored.version, 1u);
  ASSERT_EQ(stored.sessions.size(), 1u);
  EXPECT_EQ(stored.sessions[0].pid, 10u);
  ASSERT_EQ(t.heard().size(), 1u);
  EXPECT_EQ(t.heard()[0], to_json(stored));

  // An identical rewrite, and the same list twice: nothing.
  f.write("1.json", {.pid = 10, .session_id = "one", .status = "busy", .status_updated_at = 5});
  EXPECT_FALSE(watcher_pass(*t.handle, f.agents));
  EXPECT_FALSE(watcher_pass(*t.handle, f.agents));
  EXPECT_EQ(t.heard().size(), 1u);

  // A second session that needs attention comes first.
  f.write("2.json", {.pid = 11, .session_id = "two", .status = "waiting", .status_updated_at = 9});
  EXPECT_TRUE(watcher_pass(*t.handle, f.agents));
  stored = read_sessions(*t.handle);
  EXPECT_EQ(stored.version, 2u);
  ASSERT_EQ(stored.sessions.size(), 2u);
  EXPECT_EQ(stored.sessions[0].identifier, "two");

  // Only a pid changes: a new version although the payload differs only in it.
  f.live[12] = 0;
  f.write("1.json", {.pid = 12, .session_id = "one", .status = "busy", .status_updated_at = 5});
  EXPECT_TRUE(watcher_pass(*t.handle, f.agents));
  ASSERT_EQ(t.heard().size(), 3u);
  std::string previous = t.heard()[1], latest = t.heard()[2];
  EXPECT_EQ(previous.replace(0, std::string(R"({"version":2)").size(), R"({"version":3)"), latest);
  EXPECT_EQ(read_sessions(*t.handle).sessions[1].pid, 12u);

  // A status change: the next version with the new state and time.
  f.write("1.json", {.pid = 12, .session_id = "one", .status = "shell", .status_updated_at = 20});
  EXPECT_TRUE(watcher_pass(*t.handle, f.agents));
  stored = read_sessions(*t.handle);
  EXPECT_EQ(stored.version, 4u);
  EXPECT_EQ(stored.sessions[1].state, SessionState::TaskRunning);
  EXPECT_EQ(stored.sessions[1].stateChangedAt, 20u);

  // Every session gone: an event with the empty list.
  fs::remove(f.tmp.path() / "sessions" / "1.json");
  f.live.erase(11);  // its process ended; the file stays
  EXPECT_TRUE(watcher_pass(*t.handle, f.agents));
  ASSERT_EQ(t.heard().size(), 5u);
  EXPECT_EQ(t.heard()[4], R"({"version":5,"sessions":[]})");
  EXPECT_FALSE(watcher_pass(*t.handle, f.agents));
  EXPECT_EQ(t.heard().size(), 5u);
}

// A source that answers what the test sets.
struct FixedAgent final : Agent {
  explicit FixedAgent(std::map<std::string, Session> s) : sessions(std::move(s)) {}
  std::map<std::string, Session> list_sessions() override { return sessions; }
  std::map<std::string, Session> sessions;
};

Session session(std::string id, std::uint32_t pid) {
  Session s;
  s.identifier = std::move(id);
  s.workingDirectory = "/w";
  s.pid = pid;
  return s;
}

TEST(SessionWatcher, LaterAgentWinsASharedIdentifier) {
  TestApp t;
  AgentList agents;
  agents.push_back(std::make_unique<FixedAgent>(std::map<std::string, Session>{{"a", session("a", 1)}, {"b", session("b", 2)}}));
  agents.push_back(std::make_unique<FixedAgent>(std::map<std::string, Session>{{"a", session("a", 3)}}));
  EXPECT_TRUE(watcher_pass(*t.handle, agents));
  auto stored = read_sessions(*t.handle);
  ASSERT_EQ(stored.sessions.size(), 2u);
  EXPECT_EQ(stored.sessions[0].identifier, "a");
  EXPECT_EQ(stored.sessions[0].pid, 3u);
}

TEST(SessionWatcher, MissingOrPoisonedStateSkipsThePass) {
  AgentList agents;
  agents.push_back(std::make_unique<FixedAgent>(std::map<std::string, Session>{{"a", session("a", 1)}}));

  TestApp unregistered(false);
  EXPECT_FALSE(watcher_pass(*unregistered.handle, agents));
  EXPECT_TRUE(unregistered.heard().empty());
  EXPECT_EQ(to_json(read_sessions(*unregistered.handle)), R"({"version":0,"sessions":[]})");

  TestApp t;
  ASSERT_TRUE(watcher_pass(*t.handle, agents));
  auto* state = t.handle->state<SessionsState>();
  state->data.poison();
  static_cast<FixedAgent&>(*agents[0]).sessions["b"] = session("b", 2);
  EXPECT_FALSE(watcher_pass(*t.handle, agents));
  EXPECT_EQ(t.heard().size(), 1u);
  EXPECT_EQ(to_json(read_sessions(*t.handle)), R"({"version":0,"sessions":[]})");
  auto data = state->data.lock();
  EXPECT_EQ(data->version, 1u);  // left as it was
  EXPECT_EQ(data->sessions.size(), 1u);
}

TEST(SessionWatcher, EmptyAgentListNeverSends) {
  TestApp t;
  AgentList none;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(watcher_pass(*t.handle, none));
  EXPECT_TRUE(t.heard().empty());
  EXPECT_EQ(read_sessions(*t.handle).version, 0u);
}

TEST(SessionWatcher, BroadcastsAfterReleasingTheLock) {
  TestApp t;
  AgentList agents;
  agents.push_back(std::make_unique<FixedAgent>(std::map<std::string, Session>{{"a", session("a", 1)}}));
  // A native listener runs inside the emitting call; reading the state there would
  // deadlock if the watcher still held the lock.
  std::uint64_t seen = 0;
  t.handle->listen(std::string(kSessionsChangedEvent), [&](std::string_view) { seen = read_sessions(*t.handle).version; });
  EXPECT_TRUE(watcher_pass(*t.handle, agents));
  EXPECT_EQ(seen, 1u);
}

// Records when it is asked; parks for ever once the test has seen enough.
struct Recorder {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::chrono::steady_clock::time_point> calls;
  pthread_t thread{};
  bool done = false;
};

struct RecordingAgent final : Agent {
  explicit RecordingAgent(std::shared_ptr<Recorder> r) : rec(std::move(r)) {}
  std::map<std::string, Session> list_sessions() override {
    std::unique_lock lock(rec->m);
    rec->thread = pthread_self();
    rec->calls.push_back(std::chrono::steady_clock::now());
    rec->cv.notify_all();
    while (rec->done) rec->cv.wait(lock);  // the loop never ends; keep its thread parked
    std::map<std::string, Session> out;
    out.emplace("s" + std::to_string(rec->calls.size()), session("s" + std::to_string(rec->calls.size()), 1));
    return out;
  }
  std::shared_ptr<Recorder> rec;
};

TEST(SessionWatcher, LoopPausesAFullSecondEvenWhenSignalled) {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: the sleep sees EINTR
  ASSERT_EQ(::sigaction(SIGUSR2, &action, nullptr), 0);

  TestApp t;
  auto rec = std::make_shared<Recorder>();
  AgentList agents;
  agents.push_back(std::make_unique<RecordingAgent>(rec));
  std::thread(session_watcher_loop, *t.handle, std::move(agents)).detach();

  std::unique_lock lock(rec->m);
  ASSERT_TRUE(rec->cv.wait_for(lock, std::chrono::seconds(10), [&] { return rec->calls.size() >= 1; }));
  lock.unlock();
  // Interrupt the pause a few times.
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pthread_kill(rec->thread, SIGUSR2);
  }
  lock.lock();
  ASSERT_TRUE(rec->cv.wait_for(lock, std::chrono::seconds(10), [&] { return rec->calls.size() >= 2; }));
  rec->done = true;
  EXPECT_GE(rec->calls[1] - rec->calls[0], std::chrono::milliseconds(1000));
  // Each pass found a different list: one event each, versions 1 and 2 so far.
  lock.unlock();
  ASSERT_GE(t.heard().size(), 1u);
  EXPECT_TRUE(t.heard()[0].starts_with(R"({"version":1,)"));
}

}  // namespace
}  // namespace session_monitor
