/*
 * Tests the ps parsing and ancestry helpers on hand-built text and maps. parse_process_list must
 * keep only lines whose first two words are unsigned 32-bit numbers, treat the no-terminal marks
 * as no tty and rejoin command words with single spaces. parent_chain must follow ppid links until
 * a parent is missing or kMaxChain entries exist. find_bundle and bundle_in_path must return the
 * first .app component, with repeated slashes and inner "." removed. list_of and comms build
 * inputs and flatten chains for comparison.
 */
#include "terminal_focus/process_list.hpp"

#include <string>

#include <gtest/gtest.h>

namespace terminal_focus {
namespace {

struct ParseCase {
  const char* name;
  std::string output;
  // Expected entries: pid -> entry; every other pid must be absent.
  ProcessList expected;
};

// Fields go in ProcessEntry's order: ppid, then tty, then comm.
ProcessEntry entry(std::uint32_t ppid, std::optional<std::string> tty, std::string comm) {
  return ProcessEntry{ppid, std::move(tty), std::move(comm)};
}

TEST(ProcessListParse, Lines) {
  // In the numbers case only two lines survive: 4294967295 is the largest allowed value, and 00012
  // parses as 12. Signs other than one leading +, 4294967296, non-ASCII digits and trailing
  // letters drop the line. In the short-lines case, "12 1 ttys003" is kept with an empty comm.
  const ParseCase cases[] = {
      {"plain rows with leading padding",
       "    1     0 ??       /sbin/launchd\n  412     1 ttys001  -zsh\n",
       {{1, entry(0, std::nullopt, "/sbin/launchd")}, {412, entry(1, "ttys001", "-zsh")}}},
      {"a leading plus on either number", "+7 +1 ttys002 a\n", {{7, entry(1, "ttys002", "a")}}},
      {"numbers that are not unsigned 32-bit",
       "-5 1 t a\n5 -1 t a\n4294967296 1 t a\n6 4294967296 t a\n+ 1 t a\n++8 1 t a\n9x 1 t a\n"
       "\xd9\xa3 1 t a\n4294967295 4294967295 t a\n00012 0 t a\n",
       {{4294967295u, entry(4294967295u, "t", "a")}, {12, entry(0, "t", "a")}}},
      {"fewer than three words, blank lines",
       "10 1\n11\n\n   \n12 1 ttys003\n",
       {{12, entry(1, "ttys003", "")}}},
      {"?? and this system's ? mean no terminal, nothing else does",
       "20 1 ?? a\n21 1 ? b\n22 1 ??? c\n23 1 - d\n",
       {{20, entry(1, std::nullopt, "a")}, {21, entry(1, std::nullopt, "b")}, {22, entry(1, "???", "c")},
        {23, entry(1, "-", "d")}}},
      {"runs of whitespace inside comm become single spaces",
       "30 1 ?? /Applications/Some   Terminal.app/Contents/\tMacOS/x \r\n",
       {{30, entry(1, std::nullopt, "/Applications/Some Terminal.app/Contents/ MacOS/x")}}},
      {"Unicode whitespace separates words",
       "31\xc2\xa0" "1\xe3\x80\x80?? a\xe2\x80\x83" "b\n",
       {{31, entry(1, std::nullopt, "a b")}}},
      {"a later duplicate pid wins", "40 1 ?? first\n40 2 ttys1 second\n",
       {{40, entry(2, "ttys1", "second")}}},
      {"a last line without a line feed counts", "50 1 ?? a\n51 50 ?? b",
       {{50, entry(1, std::nullopt, "a")}, {51, entry(50, std::nullopt, "b")}}},
      {"invalid UTF-8 becomes U+FFFD", "60 1 ?? /x\xff\xc3/y\xe2\x82\n",
       {{60, entry(1, std::nullopt, "/x\xef\xbf\xbd\xef\xbf\xbd/y\xef\xbf\xbd")}}},
      {"an invalid byte in a number skips the line", "6\xff 1 ?? a\n", {}},
  };
  for (const auto& c : cases) {
    // Whole maps are compared, so any extra or missing pid fails the case.
    EXPECT_EQ(parse_process_list(c.output), c.expected) << c.name;
  }
}

// A list from "pid ppid comm" triples, all without terminal except the first.
ProcessList list_of(std::initializer_list<std::tuple<std::uint32_t, std::uint32_t, std::string>> rows) {
  ProcessList list;
  bool first = true;
  for (const auto& [pid, ppid, comm] : rows) {
    // Only the first row gets a tty, so tests can tell the session's entry from its ancestors.
    list[pid] = entry(ppid, first ? std::optional<std::string>("ttys004") : std::nullopt, comm);
    first = false;
  }
  return list;
}

std::vector<std::string> comms(const std::vector<const ProcessEntry*>& chain) {
  std::vector<std::string> out;
  for (const auto* e : chain) out.push_back(e->comm);
  return out;
}

TEST(ParentChain, WalksUpUntilTheParentIsMissing) {
  const auto list = list_of({{100, 50, "claude"}, {50, 20, "-zsh"}, {20, 1, "login"}, {1, 0, "launchd"}});
  EXPECT_EQ(comms(parent_chain(list, 100)), (std::vector<std::string>{"claude", "-zsh", "login", "launchd"}));
  // A pid missing from the list gives an empty chain.
  EXPECT_TRUE(parent_chain(list, 999).empty());
}

TEST(ParentChain, CycleAndLengthAreCutAt32) {
  // A process that is its own parent is appended again at each step.
  const auto self = list_of({{5, 5, "loop"}});
  const auto chain = parent_chain(self, 5);
  ASSERT_EQ(chain.size(), kMaxChain);
  // Every entry is the same object, the one map entry for pid 5.
  for (const auto* e : chain) EXPECT_EQ(e, &self.at(5));

  // Two processes that are each other's parent alternate.
  const auto pair = list_of({{1, 2, "a"}, {2, 1, "b"}});
  const auto alternating = comms(parent_chain(pair, 1));
  ASSERT_EQ(alternating.size(), kMaxChain);
  // Starting at 1, the chain alternates a and b, so even indexes are a and odd ones are b: index
  // 30 is a and 31 is b.
  EXPECT_EQ(alternating[30], "a");
  EXPECT_EQ(alternating[31], "b");

  // A line of 40 processes: the session and 31 ancestors; a bundle only at the 33rd is
  // not found, one at the 32nd is.
  ProcessList line;
  // Each pid's parent is pid + 1, so the chain from 1 is pids 1 through 32, and pid 33 falls just
  // outside the cap.
  for (std::uint32_t pid = 1; pid <= 40; ++pid) line[pid] = entry(pid + 1, std::nullopt, "p");
  line[33].comm = "/Applications/Far.app/Contents/MacOS/far";
  EXPECT_EQ(parent_chain(line, 1).size(), kMaxChain);
  EXPECT_EQ(find_bundle(parent_chain(line, 1)), std::nullopt);
  line[32].comm = "/Applications/Near.app/x";
  EXPECT_EQ(find_bundle(parent_chain(line, 1)), std::filesystem::path("/Applications/Near.app"));
}

TEST(FindBundle, FirstEntryWithABundleWins) {
  const auto list = list_of({{100, 50, "claude"},
                             {50, 20, "-zsh"},
                             {20, 10, "login"},
                             {10, 1, "/Applications/iTerm.app/Contents/MacOS/iTerm2"},
                             {1, 0, "/System/Other.app/x"}});
  const auto chain = parent_chain(list, 100);
  EXPECT_EQ(find_bundle(chain), std::filesystem::path("/Applications/iTerm.app"));
  // The tty comes from the session's own entry, while the bundle comes from an ancestor.
  EXPECT_EQ(chain.front()->tty, "ttys004");
  EXPECT_EQ(find_bundle(parent_chain(list_of({{1, 0, "sleep"}}), 1)), std::nullopt);
}

TEST(BundleInPath, PathForms) {
  struct Case {
    const char* path;
    std::optional<std::string> bundle;
  };
  // "a/./b/.//Term.app" drops the inner "." and doubled slashes to give "a/b/Term.app", while ".."
  // is kept as written. "/x/..app" counts because its last dot is not its first character, so its
  // extension is "app". Only the first .app component is returned, so A.app wins over B.app.
  const Case cases[] = {
      {"/Applications/Some Terminal.app/Contents/MacOS/some-terminal", "/Applications/Some Terminal.app"},
      {"/Applications/A.app/Contents/B.app/x", "/Applications/A.app"},
      {"some-terminal", std::nullopt},
      {"Term.app", "Term.app"},
      {"Term.app/Contents/MacOS/t", "Term.app"},
      {"./Term.app/x", "./Term.app"},
      {"././Term.app", "./Term.app"},
      {"a/./b/.//Term.app", "a/b/Term.app"},
      {"//Applications///Term.app//", "/Applications/Term.app"},
      {"/./Term.app", "/Term.app"},
      {"../Term.app", "../Term.app"},
      {"/Applications/../Term.app", "/Applications/../Term.app"},
      {"/x/.app/y", std::nullopt},        // a leading dot is no extension
      {"/x/Term.APP/y", std::nullopt},    // lower case only
      {"/x/Term.app.bak/y", std::nullopt},
      {"/x/Term.app./y", std::nullopt},
      {"/x/..app/y", "/x/..app"},
      {"/x/a.b.app", "/x/a.b.app"},
      {"/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Compared as text: path equality would treat "a//b" as "a/b".
    const auto found = bundle_in_path(c.path);
    EXPECT_EQ(found.transform([](const auto& p) { return p.native(); }), c.bundle) << c.path;
  }
}

}  // namespace
}  // namespace terminal_focus
