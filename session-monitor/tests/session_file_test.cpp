/*
 * Tests the session file layer: file name matching, version gating, record parsing and the two
 * proc-start readers. select_session_parser reads only the top-level version string. Among the
 * parsers whose minimum that version reaches, it picks the one with the greatest minimum.
 * parse_session_file reads a record's fields in a fixed order and reports the first failure as a
 * SessionFileError, whose kind index the tests compare. MinOnly and record build parser lists and
 * near-minimal records, so each case changes just one thing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "session_monitor/session_file.hpp"

namespace session_monitor {
namespace {

// A name counts only if its last path component is one or more ASCII digits followed by a
// lower-case .json. Each of these fails: a trailing slash, an extra suffix, a dot inside the
// number, or digits of another script.
TEST(SessionFileName, DigitsDotJsonOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"4242.json", true},       {"0.json", true},        {"/a/b/sessions/17.json", true},
      {"4242.JSON", false},      {"4242.json.tmp", false}, {"12.5.json", false},
      {"a1.json", false},        {".json", false},        {"4242", false},
      {"4242.jsonx", false},     {"١٢.json", false},      {"/a/17.json/", false},
  };
  for (auto [name, expected] : cases) EXPECT_EQ(is_session_file_name(name), expected) << name;
}

// A list holding only the single parser whose minimum version the gate tests check against.
SessionFileParserList claude_parsers() {
  SessionFileParserList list;
  list.push_back(std::make_unique<ClaudeCodeSessionFileParser>());
  return list;
}

// A parser that only reports its minimum version.
class MinOnly final : public SessionFileParser {
 public:
  // The parse result is dereferenced unchecked, so every version string passed in here must be
  // valid.
  explicit MinOnly(const char* v) : min_(*semver::parse(v)) {}
  semver::Version min_version() const override { return min_; }
  // Always fails; the tests using MinOnly look only at which parser gets chosen.
  std::expected<ParsedSession, SessionFileError> parse(std::string_view) const override {
    return std::unexpected(SessionFileError{SessionFileError::MissingVersion{}});
  }

 private:
  semver::Version min_;
};

// Inserts the raw JSON value as the only top-level key, so callers add the quotes for a string.
// For example, "\"1.0\"" gives {"version":"1.0"}.
std::string with_version(const std::string& v) { return R"({"version":)" + v + "}"; }

TEST(SessionFileGate, AdmitsVersionsFrom2_1_293) {
  auto parsers = claude_parsers();
  for (const char* ok : {"2.1.293", "2.1.293+7", "2.1.293+build.5", "2.1.294-rc.1", "2.2.0-alpha", "10.0.0",
                         "2.1.294-99999999999999999999"}) {
    auto chosen = select_session_parser(with_version(std::string("\"") + ok + "\""), parsers);
    ASSERT_TRUE(chosen.has_value()) << ok;
    EXPECT_EQ(*chosen, parsers[0].get());
  }
  for (const char* old : {"2.1.292", "2.1.293-rc.1", "2.1.293-beta", "0.0.1"}) {
    auto chosen = select_session_parser(with_version(std::string("\"") + old + "\""), parsers);
    ASSERT_FALSE(chosen.has_value()) << old;
    const auto* e = chosen.error().get<SessionFileError::UnsupportedVersion>();
    ASSERT_NE(e, nullptr) << old;
    // The error carries the parsed version, which formats back to exactly the input text.
    EXPECT_EQ(semver::to_string(e->version), old);
  }
}

TEST(SessionFileGate, RejectsBadInput) {
  auto parsers = claude_parsers();
  struct Case {
    std::string text;
    // In these cases index 0 means the text is not one JSON value. Index 1 means no top-level
    // string version was found. Index 2 means the string is not a strict x.y.z version.
    std::size_t kind;  // index into SessionFileError::Kind
  };
  // The whole text must be a single JSON value with only JSON white space around it. A version
  // that is not a string, sits in a nested object, or is overwritten by a later null counts as
  // missing. A leading v, only two parts, a space inside, or a leading zero make the version
  // invalid.
  const Case cases[] = {
      {"", 0},
      {"{", 0},
      {R"({"version":"2.1.293"} x)", 0},
      {"\xEF\xBB\xBF" R"({"version":"2.1.293"})", 0},     // a byte order mark is not white space
      {R"([{"version":"2.1.293"}])", 1},
      {R"("2.1.293")", 1},
      {R"({"version":2.1})", 1},
      {R"({"other":{"version":"2.1.293"}})", 1},              // only the top level counts
      {R"({"version":"2.1.293","version":null})", 1},          // the last repeated key counts
      {R"({})", 1},
      {R"({"version":"v2.1.300"})", 2},
      {R"({"version":"2.1"})", 2},
      {R"({"version":" 2.1.293"})", 2},
      {R"({"version":"02.1.293"})", 2},
  };
  for (const auto& c : cases) {
    auto chosen = select_session_parser(c.text, parsers);
    ASSERT_FALSE(chosen.has_value()) << c.text;
    EXPECT_EQ(chosen.error().kind.index(), c.kind) << c.text;
  }
  // White space around the value is fine; a repeated version counts with its last value.
  EXPECT_TRUE(select_session_parser(" \n\t" R"({"version":"1.0.0","version":"2.1.293"})" "\r\n ", parsers));
}

// Four parsers have minimums 1, 3, 2 and 2. For 2.9.9, minimums 1, 2 and 2 qualify; 2 is the
// greatest, and of the equal pair the later one, index 3, wins. 3.0.0-rc is below 3.0.0, so it
// also lands on index 3.
TEST(SessionFileGate, GreatestQualifyingMinimumWinsLaterOnTies) {
  SessionFileParserList parsers;
  parsers.push_back(std::make_unique<MinOnly>("1.0.0"));
  parsers.push_back(std::make_unique<MinOnly>("3.0.0"));
  parsers.push_back(std::make_unique<MinOnly>("2.0.0"));
  parsers.push_back(std::make_unique<MinOnly>("2.0.0"));
  const std::pair<const char*, int> cases[] = {
      {"1.5.0", 0}, {"2.0.0", 3}, {"2.9.9", 3}, {"3.0.0-rc", 3}, {"3.0.0", 1}, {"9.0.0", 1}};
  for (auto [version, index] : cases) {
    auto chosen = select_session_parser(with_version(std::string("\"") + version + "\""), parsers);
    ASSERT_TRUE(chosen.has_value()) << version;
    EXPECT_EQ(*chosen, parsers[static_cast<std::size_t>(index)].get()) << version;
  }
  // A version below every minimum, or a list with no parsers at all, gives UnsupportedVersion, not
  // some other kind.
  EXPECT_TRUE(select_session_parser(with_version("\"0.9.0\""), parsers).error().is<SessionFileError::UnsupportedVersion>());
  EXPECT_TRUE(select_session_parser(with_version("\"1.0.0\""), {}).error().is<SessionFileError::UnsupportedVersion>());
}

// The nested object reuses the names pid and cwd; only the top-level values may be taken.
const std::string kFull =
    R"({"version":"2.1.293","pid":4242,"sessionId":"abc-1","cwd":"/home/u/proj","startedAt":1767603700000,)"
    R"("procStart":"Mon Jan  5 09:03:07 2026","name":"Fix it","status":"busy","statusUpdatedAt":1767603787000,)"
    R"("extra":{"pid":"nested keys are ignored","cwd":[1,{"x":null}]},"kind":"interactive"})";

TEST(SessionFileParse, ReadsACompleteRecord) {
  auto parsed = parse_session_file(kFull);
  ASSERT_TRUE(parsed.has_value()) << std::get<SessionFileError::Json>(parsed.error().kind).message;
  EXPECT_EQ(parsed->pid, 4242u);
  // A calendar-form procStart is read as UTC seconds since the epoch. pidDomain is absent from
  // this record, so it stays empty.
  EXPECT_EQ(parsed->procStart, (ProcStart{ProcStart::Clock::UnixSeconds, 1767603787}));
  EXPECT_FALSE(parsed->pidDomain);
  const Session& s = parsed->session;
  EXPECT_EQ(s.agent, AgentKind::ClaudeCode);
  EXPECT_EQ(s.identifier, "abc-1");
  EXPECT_EQ(s.workingDirectory, "/home/u/proj");
  EXPECT_EQ(s.name, "Fix it");
  // The busy status maps to Working, and statusUpdatedAt becomes stateChangedAt.
  EXPECT_EQ(s.state, SessionState::Working);
  EXPECT_EQ(s.stateChangedAt, 1767603787000u);
  EXPECT_EQ(s.startedAt, 1767603700000u);
  EXPECT_EQ(s.pid, 4242u);
}

// What the agent writes on Linux: its start in clock ticks since boot, and where its pid
// belongs; the keys not read are ignored.
TEST(SessionFileParse, ReadsTheAgentsLinuxFile) {
  // A procStart made only of digits is read as clock ticks since boot, and idle maps to Attention.
  // The many keys the parser does not read do not stop the parse.
  const std::string text =
      R"({"pid":32087,"sessionId":"10f14140-6c93-431a-8ecc-30a07c8976c2","cwd":"/home/dev/w1",)"
      R"("startedAt":1797380729492,"procStart":"107152","version":"2.1.348","peerProtocol":1,)"
      R"("peerFeatures":["notify_idle","reply_across_default_dirs","artifact_yield"],"kind":"interactive",)"
      R"("entrypoint":"cli","pidDomain":"linux:0123456789abcdef0123456789abcdef:pid:[4026531836]",)"
      R"("asksForConvertedSkills":null,"tmux":"a1:@0.%0","messagingSocketPath":"/tmp/cc-socks/32087.sock",)"
      R"("name":"w1-24","nameSource":"derived","nameSince":1797380729492,"status":"idle",)"
      R"("updatedAt":1797380729239,"statusUpdatedAt":1797380729239})";
  SessionFileParserList parsers;
  parsers.push_back(std::make_unique<ClaudeCodeSessionFileParser>());
  // This file's version is above the parser's minimum, so it passes the gate before being parsed.
  ASSERT_TRUE(select_session_parser(text, parsers).has_value());
  auto parsed = parse_session_file(text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->pid, 32087u);
  EXPECT_EQ(parsed->procStart, (ProcStart{ProcStart::Clock::BootTicks, 107152}));
  EXPECT_EQ(parsed->pidDomain, "linux:0123456789abcdef0123456789abcdef:pid:[4026531836]");
  EXPECT_EQ(parsed->session.name, "w1-24");
  EXPECT_EQ(parsed->session.state, SessionState::Attention);
  EXPECT_EQ(parsed->session.stateChangedAt, 1797380729239u);
}

// A minimal record with one key replaced or added (an empty value removes the key).
std::string record(const std::string& key, const std::string& value) {
  // The base record holds exactly the five required fields. record("pid", "") drops pid,
  // record("pid", "9") gives "pid":9 in place, and a key not in the list, such as name, is
  // appended last.
  std::pair<std::string, std::string> fields[] = {
      {"pid", "7"}, {"sessionId", "\"s\""}, {"cwd", "\"/\""}, {"status", "\"idle\""}, {"statusUpdatedAt", "1"}};
  std::string out = "{";
  bool replaced = false;
  for (auto& [k, v] : fields) {
    if (k == key) {
      replaced = true;
      if (value.empty()) continue;
      v = value;
    }
    // Only the opening brace comes before the first field written, so a comma is added from the
    // second field on. This still holds when the first base field is dropped.
    if (out.size() > 1) out += ',';
    out += "\"" + k + "\":" + v;
  }
  // A key not in the base list means nothing was dropped, so the record already has fields and the
  // leading comma is always needed.
  if (!replaced) out += ",\"" + key + "\":" + value;
  return out + "}";
}

TEST(SessionFileParse, TypesRangesAndStatuses) {
  struct Ok {
    std::string key, value;
    std::function<bool(const ParsedSession&)> check;
  };
  // Numbers must fit the field's width: pid up to 4294967295, times up to 18446744073709551615. A
  // null startedAt reads as 0, while a null name or procStart reads as absent. An unreadable
  // procStart string is also absent rather than an error. Both idle and waiting give Attention,
  // and shell gives TaskRunning. JSON escapes, surrogate pairs included, decode to UTF-8.
  const Ok accepted[] = {
      {"pid", "4294967295", [](auto& p) { return p.pid == 4294967295u; }},
      {"pid", "0", [](auto& p) { return p.pid == 0; }},
      {"statusUpdatedAt", "18446744073709551615", [](auto& p) { return p.session.stateChangedAt == UINT64_MAX; }},
      {"startedAt", "null", [](auto& p) { return p.session.startedAt == 0; }},
      {"startedAt", "18446744073709551615", [](auto& p) { return p.session.startedAt == UINT64_MAX; }},
      {"name", "null", [](auto& p) { return !p.session.name; }},
      {"name", "\"\"", [](auto& p) { return p.session.name == ""; }},
      {"name", R"("caf\u00e9 \ud83d\ude00")", [](auto& p) { return p.session.name == "café 😀"; }},
      {"status", "\"waiting\"", [](auto& p) { return p.session.state == SessionState::Attention; }},
      {"status", "\"idle\"", [](auto& p) { return p.session.state == SessionState::Attention; }},
      {"status", "\"shell\"", [](auto& p) { return p.session.state == SessionState::TaskRunning; }},
      {"procStart", "null", [](auto& p) { return !p.procStart; }},
      {"procStart", "\"not a time\"", [](auto& p) { return !p.procStart; }},
      {"procStart", "\"Thu Jan 1 00:01:01 1970\"",
       [](auto& p) { return p.procStart == ProcStart{ProcStart::Clock::UnixSeconds, 61}; }},
      {"procStart", "\"107152\"", [](auto& p) { return p.procStart == ProcStart{ProcStart::Clock::BootTicks, 107152}; }},
      {"pidDomain", "\"linux:3d12:pid:[4026531836]\"", [](auto& p) { return p.pidDomain == "linux:3d12:pid:[4026531836]"; }},
      {"pidDomain", "null", [](auto& p) { return !p.pidDomain; }},
      {"version", "7", [](auto&) { return true; }},                 // ignored by the parser
      {"unknown", "[1,2,{\"a\":-1.5}]", [](auto&) { return true; }},
  };
  for (const auto& c : accepted) {
    auto parsed = parse_session_file(record(c.key, c.value));
    ASSERT_TRUE(parsed.has_value()) << c.key << "=" << c.value;
    EXPECT_TRUE(c.check(*parsed)) << c.key << "=" << c.value;
  }

  struct Bad {
    std::string text;
    std::size_t kind;  // index into SessionFileError::Kind
    std::string payload;
  };
  // Kind 0 covers malformed JSON as well as a known key of the wrong type or range. For pid that
  // means negative zero, fractions, exponents and quoted numbers are all refused. A known key
  // given twice is refused even when both values have an accepted type. Kind 4 names the missing
  // or null required key. Kind 5 carries the unrecognized status text, which is matched
  // case-sensitively.
  const Bad rejected[] = {
      {record("pid", "4294967296"), 0, ""},
      {record("pid", "-1"), 0, ""},
      {record("pid", "-0"), 0, ""},
      {record("pid", "7.0"), 0, ""},
      {record("pid", "1e3"), 0, ""},
      {record("pid", "\"7\""), 0, ""},
      {record("statusUpdatedAt", "18446744073709551616"), 0, ""},
      {record("startedAt", "true"), 0, ""},
      {record("cwd", "{}"), 0, ""},
      {record("name", "[]"), 0, ""},
      {record("sessionId", "5"), 0, ""},
      {record("procStart", "0"), 0, ""},
      {record("pidDomain", "1"), 0, ""},
      {R"({"pidDomain":"a","pid":7,"sessionId":"s","cwd":"/","pidDomain":"b","status":"idle","statusUpdatedAt":1})", 0, ""},
      {R"({"cwd":"/a","pid":7,"sessionId":"s","cwd":"/b","status":"idle","statusUpdatedAt":1})", 0, ""},
      {R"({"name":null,"pid":7,"sessionId":"s","cwd":"/","name":"x","status":"idle","statusUpdatedAt":1})", 0, ""},
      {R"([1])", 0, ""},
      {R"({"pid":7)", 0, ""},
      {record("status", ""), 4, "status"},
      {record("status", "null"), 4, "status"},
      {record("pid", ""), 4, "pid"},
      {record("sessionId", "null"), 4, "sessionId"},
      {record("cwd", ""), 4, "cwd"},
      {record("statusUpdatedAt", ""), 4, "statusUpdatedAt"},
      {record("status", "\"Busy\""), 5, "Busy"},
      {record("status", "\"\""), 5, ""},
      // The checks run in a fixed order: status, pid, sessionId, cwd, status text, statusUpdatedAt.
      {R"({"status":"nope"})", 4, "pid"},
      {R"({"status":"nope","pid":1,"sessionId":"s","cwd":"/"})", 5, "nope"},
  };
  for (const auto& c : rejected) {
    auto parsed = parse_session_file(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().kind.index(), c.kind) << c.text;
    // Payloads are compared only for the two kinds that carry one; for other kinds the payload
    // column is ignored.
    if (auto* m = parsed.error().get<SessionFileError::MissingField>()) {
      EXPECT_EQ(m->key, c.payload) << c.text;
    }
    if (auto* u = parsed.error().get<SessionFileError::UnknownStatus>()) {
      EXPECT_EQ(u->status, c.payload) << c.text;
    }
  }
}

// Fields are weekday, month abbreviation, day, h:m:s and year, separated by any Unicode white
// space, and are read as UTC. Values are not range-checked, so overflow rolls forward: February 29
// of a non-leap year equals March 1, and day 0 is the previous month's last day. A single leading
// + on a number is accepted, but a minus or a doubled + is not. One minute and one second past the
// epoch gives 61.
TEST(ProcStart, ReadsTheCalendarTimeAsUtc) {
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"Thu Jan 1 00:00:00 1970", 0},
      {"Thu Jan 1 00:01:01 1970", 61},
      {"Mon Jan 5 09:03:07 2026", 1767603787},
      {"Mon Jan  5 09:03:07 2026", 1767603787},
      {"  Mon\tJan\u00a05\u30009:3:7 2026\n", 1767603787},  // any Unicode white space
      {"xyz Jan +05 +09:03:07 +2026", 1767603787},           // the weekday is not read
      {"Sun Feb 29 00:00:00 2026", 1772323200},
      {"Sun Mar 1 00:00:00 2026", 1772323200},
      {"Tue Feb 29 23:59:60 2000", 951868800},                // no ranges: the second rolls over
      {"Tue Jan 0 00:00:00 2025", 1735603200},                // day 0 is the last of December
      {"Sun Mar 0 24:00:00 2026", 1772323200},
      {"Wed Dec 31 23:59:59 1969", std::nullopt},
      {"Mon Jan 5 09:03 2026", std::nullopt},
      {"Mon Jan 5 09:03:07:01 2026", std::nullopt},
      {"Mon Jan 5 09:03:07 2026 UTC", std::nullopt},
      {"Jan 5 09:03:07 2026", std::nullopt},
      {"Mon jan 5 09:03:07 2026", std::nullopt},
      {"Mon January 5 09:03:07 2026", std::nullopt},
      {"Mon Jan 5 09:-3:07 2026", std::nullopt},
      {"Mon Jan 5 09::07 2026", std::nullopt},
      {"Mon Jan 5 09:03:07 ++2026", std::nullopt},
      {"Mon Jan 5 09:03:07 18446744073709551616", std::nullopt},
      {"Mon Jan 5 09:03:07 0", std::nullopt},                 // January of year 0
      {"", std::nullopt},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(parse_proc_start(text), expected) << text;
}

// A string of ASCII digits only becomes BootTicks; leading zeros are allowed and values past 64
// bits are rejected. Any other string is read in the calendar form, where signs, spaces and
// exponents all fail.
TEST(ProcStart, DigitsAloneAreClockTicksSinceBootAndAnythingElseIsTheCalendarForm) {
  using Clock = ProcStart::Clock;
  const std::pair<const char*, std::optional<ProcStart>> cases[] = {
      {"107152", ProcStart{Clock::BootTicks, 107152}},
      {"0", ProcStart{Clock::BootTicks, 0}},
      {"000042", ProcStart{Clock::BootTicks, 42}},
      {"18446744073709551615", ProcStart{Clock::BootTicks, UINT64_MAX}},
      {"18446744073709551616", std::nullopt},  // more than 64 bits
      {"+107152", std::nullopt},
      {"-107152", std::nullopt},
      {" 107152", std::nullopt},
      {"107152 ", std::nullopt},
      {"107 152", std::nullopt},
      {"1e5", std::nullopt},
      {"\u0661\u0662", std::nullopt},  // digits of another script
      {"", std::nullopt},
      {"Thu Jan 1 00:01:01 1970", ProcStart{Clock::UnixSeconds, 61}},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(parse_proc_start_field(text), expected) << text;
}

}  // namespace
}  // namespace session_monitor
