/*
 * Tests how Session values are ordered, compared and written as JSON. sort_sessions must give the
 * same order from any shuffle: by state, then stateChangedAt, then startedAt, then identifier
 * bytes. Equality compares every field, pid included. to_json writes a compact snapshot that
 * leaves pid out. make fills the fields the ordering uses, plus a fixed working directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "session_monitor/session.hpp"

namespace session_monitor {
namespace {

Session make(std::string id, SessionState state, std::uint64_t changed, std::uint64_t started = 0) {
  Session s;
  s.identifier = std::move(id);
  s.workingDirectory = "/w";
  s.state = state;
  s.stateChangedAt = changed;
  s.startedAt = started;
  return s;
}

std::vector<std::string> ids(const std::vector<Session>& sessions) {
  std::vector<std::string> out;
  for (const auto& s : sessions) out.push_back(s.identifier);
  return out;
}

TEST(SessionOrder, StateThenChangeThenStartThenIdentifierBytes) {
  using enum SessionState;
  // States come in the order Attention, TaskRunning, Working. Within a state, an older
  // stateChangedAt comes first, then a smaller startedAt, then the identifier compared as unsigned
  // bytes, so "A" < "a" < "ab" < "b".
  std::vector<Session> expected = {
      make("att-new", Attention, 900),         // attention first, however recent
      make("task", TaskRunning, 5),
      make("w-old", Working, 1, 50),           // longest in its state first
      make("w-a", Working, 10, 1),             // then startedAt
      make("A", Working, 10, 2),               // then identifier, byte by byte
      make("a", Working, 10, 2),
      make("ab", Working, 10, 2),
      make("b", Working, 10, 2),
      make("\xC3\xA9", Working, 10, 2),        // bytes above 0x7F sort after ASCII
  };
  // A fixed seed makes the five shuffles the same on every run.
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    auto shuffled = expected;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    sort_sessions(shuffled);
    EXPECT_EQ(ids(shuffled), ids(expected));
  }
  EXPECT_EQ(compare_sessions(expected[4], expected[4]), std::strong_ordering::equal);
}

TEST(SessionEquality, EveryFieldCountsPidIncluded) {
  Session a = make("x", SessionState::Working, 1);
  a.pid = 10;
  Session b = a;
  EXPECT_EQ(a, b);
  b.pid = 11;
  EXPECT_NE(a, b);
  b = a;
  b.name = "";
  EXPECT_NE(a, b);  // an empty name is not an absent one
  std::vector<Session> la{a, make("y", SessionState::Working, 2)}, lb = la;
  EXPECT_EQ(la, lb);
  lb[1].pid = 3;
  EXPECT_NE(la, lb);
}

TEST(SnapshotJson, CompactWireForm) {
  EXPECT_EQ(to_json({}), R"({"version":0,"sessions":[]})");

  Session named = make("s-1", SessionState::Attention, 1767603787000, 1767603700000);
  named.name = "fix \"the\" build\\\n\x01\x7f/é";
  named.pid = 4242;  // never written
  Session unnamed = make("s-2", SessionState::TaskRunning, 18446744073709551615u);
  unnamed.workingDirectory = "/home/u/my project";
  Session empty_name = make("s-3", SessionState::Working, 0);
  empty_name.name = "";
  // An absent name leaves out the key, while an empty one is written as "". The largest 64-bit
  // value is written in full.
  EXPECT_EQ(to_json({7, {named, unnamed, empty_name}}),
            R"({"version":7,"sessions":[)"
            R"({"agent":"claude-code","identifier":"s-1","workingDirectory":"/w","name":"fix \"the\" build\\\n\u0001)"
            "\x7f/é"
            R"(","state":"attention","stateChangedAt":1767603787000,"startedAt":1767603700000},)"
            R"({"agent":"claude-code","identifier":"s-2","workingDirectory":"/home/u/my project","state":"task-running",)"
            R"("stateChangedAt":18446744073709551615,"startedAt":0},)"
            R"({"agent":"claude-code","identifier":"s-3","workingDirectory":"/w","name":"","state":"working",)"
            R"("stateChangedAt":0,"startedAt":0}]})");
}

}  // namespace
}  // namespace session_monitor
