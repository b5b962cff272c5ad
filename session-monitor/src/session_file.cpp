/*
 * Reads agent session files in two SAX passes. GateHandler takes the last top-level "version"
 * string, and select_session_parser uses it to choose, among the registered parsers, the one with
 * the highest minimum version not above it. RecordHandler then reads the record strictly: it
 * accepts only known top-level keys, once each, with the right types. parse_session_file turns
 * those fields into a ParsedSession. The optional procStart text is either a count of boot ticks
 * or a written date that parse_proc_start converts to Unix seconds.
 */
#include "session_monitor/session_file.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "text/text.hpp"

namespace session_monitor {
namespace {

using nlohmann::json;

// A text starting with these bytes is refused by read_json before any parsing.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Shared no-op answers of a SAX handler; the two readers override what they look at.
struct SaxBase {
  bool binary(json::binary_t&) { return true; }
  // Keeps the reader's message and position; returning false ends sax_parse.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    error = e.what();
    at_position = position;
    return false;
  }
  std::string error;
  std::size_t at_position = 0;  // where the reader failed; past the text's end when it ran out
};

// For example, the one-character text "{" fails at position 2, beyond its size of 1, so the error
// is marked as cut short and a caller may read again.
template <class Handler>
SessionFileError json_error(const Handler& handler, std::string_view text) {
  // The reader counts the end of the input as one more character.
  return {SessionFileError::Json{handler.error, handler.at_position > text.size()}};
}

// ---- the format gate: the last top-level `version` of a generic JSON value -------------

struct GateHandler : SaxBase {
  // Nesting depth: 1 means keys and values directly inside the top-level object.
  int depth = 0;
  bool top_is_object = false;
  bool version_next = false;               // the value that follows is the top-level `version`
  std::optional<std::string> version;      // its last value, when a string

  void value(const std::string* text) {
    if (depth == 0) return;  // a scalar at the top level: not an object
    // A later top-level "version" overwrites an earlier one, and a non-string value clears it;
    // {"version":"2.1.300","version":5} leaves no version.
    if (depth == 1 && version_next) version = text ? std::optional<std::string>(*text) : std::nullopt;
    version_next = false;
  }
  bool null() { value(nullptr); return true; }
  bool boolean(bool) { value(nullptr); return true; }
  bool number_integer(json::number_integer_t) { value(nullptr); return true; }
  bool number_unsigned(json::number_unsigned_t) { value(nullptr); return true; }
  bool number_float(json::number_float_t, const std::string&) { value(nullptr); return true; }
  bool string(std::string& s) { value(&s); return true; }
  // value(nullptr) runs before the depth rises, so an object given as the version's value clears
  // the version.
  bool start_object(std::size_t) {
    if (depth == 0) top_is_object = true;
    value(nullptr);
    ++depth;
    return true;
  }
  bool end_object() { --depth; return true; }
  bool start_array(std::size_t) { value(nullptr); ++depth; return true; }
  bool end_array() { --depth; return true; }
  bool key(std::string& k) {
    // Any other key, or a key at another depth, clears the flag, so only the value right after a
    // top-level "version" key counts.
    version_next = depth == 1 && k == "version";
    return true;
  }
};

// ---- the strict reader of the record ---------------------------------------------------

enum Field : int {
  kPid,
  kSessionId,
  kCwd,
  kStartedAt,
  kProcStart,
  kName,
  kStatus,
  kStatusUpdatedAt,
  kPidDomain,
  kFieldCount
};
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "pid", "sessionId", "cwd", "startedAt", "procStart", "name", "status", "statusUpdatedAt", "pidDomain"};

struct RecordHandler : SaxBase {
  int depth = 0;
  // Indexes kFieldNames, seen, numbers and texts.
  int field = -1;  // the listed key whose value comes next, or -1
  std::array<bool, kFieldCount> seen{};
  std::optional<std::uint64_t> numbers[kFieldCount];
  std::optional<std::string> texts[kFieldCount];

  // procStart is read as a string; only these three fields take integers.
  static bool is_integer_field(int f) { return f == kPid || f == kStartedAt || f == kStatusUpdatedAt; }

  bool fail(std::string message) {
    error = std::move(message);
    return false;
  }
  bool wrong_type(std::string_view found) {
    std::string expected = !is_integer_field(field) ? "a string"
                           : field == kPid         ? "an integer from 0 to 4294967295"
                                                   : "an integer from 0 to 18446744073709551615";
    return fail("invalid type for `" + std::string(kFieldNames[field]) + "`: " + std::string(found) + ", expected " +
                expected);
  }
  // A value at the top level of the record; false stops the reader.
  bool top_value(std::string_view kind) {
    // Depth 0 means the document itself is a scalar or an array, not an object.
    if (depth == 0) return fail("invalid type: " + std::string(kind) + ", expected a session object");
    return true;
  }
  // True only while the next value belongs to a known key of the top-level object; values of
  // unknown keys and nested values pass unchecked.
  bool listed() const { return depth == 1 && field >= 0; }
  bool scalar(std::string_view kind) {
    if (!top_value(kind)) return false;
    if (!listed()) return true;
    return wrong_type(kind);
  }

  bool null() {
    if (!top_value("null")) return false;
    // The key stays marked in seen, so a second occurrence is still a duplicate.
    field = -1;  // null counts as absent
    return true;
  }
  bool boolean(bool) { return scalar("boolean"); }
  // nlohmann reports non-negative integers through number_unsigned, so this receives only negative
  // ones.
  bool number_integer(json::number_integer_t) { return scalar("negative integer"); }
  // Integers too large for 64 bits also arrive here as floating-point numbers.
  bool number_float(json::number_float_t, const std::string&) { return scalar("number that is not an integer of 64 bits"); }
  bool number_unsigned(json::number_unsigned_t n) {
    if (!top_value("integer")) return false;
    if (!listed()) return true;
    if (!is_integer_field(field)) return wrong_type("integer");
    // Keeps pid within 32 bits, which the cast in parse_session_file relies on.
    if (field == kPid && n > 0xFFFFFFFFu) return fail("`pid` out of range: " + std::to_string(n));
    numbers[field] = n;
    field = -1;
    return true;
  }
  bool string(std::string& s) {
    if (!top_value("string")) return false;
    if (!listed()) return true;
    if (is_integer_field(field)) return wrong_type("string");
    texts[field] = std::move(s);
    field = -1;
    return true;
  }
  bool start_object(std::size_t) {
    // Depth 0 passes, since listed() needs depth 1, so the top-level object opens here; nested
    // objects under unknown keys are walked by depth alone.
    if (listed()) return wrong_type("object");
    ++depth;
    return true;
  }
  bool end_object() { --depth; return true; }
  bool start_array(std::size_t) {
    if (!top_value("array")) return false;
    if (listed()) return wrong_type("array");
    ++depth;
    return true;
  }
  bool end_array() { --depth; return true; }
  bool key(std::string& k) {
    // Cleared first so that an unknown key never inherits the previous key's field.
    field = -1;
    if (depth != 1) return true;
    for (int f = 0; f < kFieldCount; ++f) {
      if (k == kFieldNames[f]) {
        if (seen[f]) return fail("duplicate field `" + k + "`");
        seen[f] = true;
        field = f;
        break;
      }
    }
    return true;
  }
};

template <class Handler>
bool read_json(std::string_view text, Handler& handler) {
  if (text.starts_with(kByteOrderMark)) {
    handler.error = "unexpected byte order mark";
    return false;
  }
  bool ok = json::sax_parse(text.begin(), text.end(), &handler);
  // A generic message for a stop that left no message of its own.
  if (!ok && handler.error.empty()) handler.error = "invalid JSON";
  return ok;
}

}  // namespace

bool is_session_file_name(std::string_view path) {
  // Without a '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  constexpr std::string_view ext = ".json";
  // Needs at least one character before ".json", and every such character a digit: "123.json"
  // passes, ".json" and "12a.json" fail.
  if (name.size() <= ext.size() || !name.ends_with(ext)) return false;
  for (std::size_t i = 0; i < name.size() - ext.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

semver::Version ClaudeCodeSessionFileParser::min_version() const { return semver::Version{2, 1, 293, {}, {}}; }

std::expected<ParsedSession, SessionFileError> ClaudeCodeSessionFileParser::parse(std::string_view text) const {
  return parse_session_file(text);
}

std::expected<const SessionFileParser*, SessionFileError> select_session_parser(
    std::string_view text, const SessionFileParserList& parsers) {
  GateHandler gate;
  if (!read_json(text, gate)) return std::unexpected(json_error(gate, text));
  // Also missing when the top-level value is not an object or its last "version" is not a string.
  if (!gate.top_is_object || !gate.version) return std::unexpected(SessionFileError{SessionFileError::MissingVersion{}});
  auto version = semver::parse(*gate.version);
  if (!version) return std::unexpected(SessionFileError{SessionFileError::BadVersion{version.error()}});

  const SessionFileParser* best = nullptr;
  semver::Version best_min;
  for (const auto& parser : parsers) {
    semver::Version min = parser->min_version();
    if (min > *version) continue;
    // With ">=", a later parser in the list wins a tie of equal minimum versions.
    if (best == nullptr || min >= best_min) {
      best = parser.get();
      best_min = std::move(min);
    }
  }
  if (best == nullptr) return std::unexpected(SessionFileError{SessionFileError::UnsupportedVersion{*version}});
  return best;
}

std::expected<ParsedSession, SessionFileError> parse_session_file(std::string_view text) {
  RecordHandler r;
  if (!read_json(text, r)) return std::unexpected(json_error(r, text));

  auto missing = [](int f) { return std::unexpected(SessionFileError{SessionFileError::MissingField{std::string(kFieldNames[f])}}); };
  // Checks follow this order, and an unknown status is reported before a missing statusUpdatedAt.
  if (!r.texts[kStatus]) return missing(kStatus);
  if (!r.numbers[kPid]) return missing(kPid);
  if (!r.texts[kSessionId]) return missing(kSessionId);
  if (!r.texts[kCwd]) return missing(kCwd);

  SessionState state;
  const std::string& status = *r.texts[kStatus];
  // Both "idle" and "waiting" map to Attention.
  if (status == "busy") state = SessionState::Working;
  else if (status == "shell") state = SessionState::TaskRunning;
  else if (status == "idle" || status == "waiting") state = SessionState::Attention;
  else return std::unexpected(SessionFileError{SessionFileError::UnknownStatus{status}});
  if (!r.numbers[kStatusUpdatedAt]) return missing(kStatusUpdatedAt);

  ParsedSession out;
  out.pid = static_cast<std::uint32_t>(*r.numbers[kPid]);
  out.session.agent = AgentKind::ClaudeCode;
  out.session.identifier = std::move(*r.texts[kSessionId]);
  out.session.workingDirectory = std::move(*r.texts[kCwd]);
  // Absent or null name stays empty.
  out.session.name = std::move(r.texts[kName]);
  out.session.state = state;
  out.session.stateChangedAt = *r.numbers[kStatusUpdatedAt];
  // A missing startedAt becomes 0.
  out.session.startedAt = r.numbers[kStartedAt].value_or(0);
  out.session.pid = out.pid;
  // A procStart text that fails to parse leaves procStart empty instead of failing the record.
  if (r.texts[kProcStart]) out.procStart = parse_proc_start_field(*r.texts[kProcStart]);
  out.pidDomain = std::move(r.texts[kPidDomain]);
  return out;
}

namespace {

// An optional "+" and one or more ASCII digits, within 64 bits.
std::optional<std::uint64_t> read_unsigned(std::string_view s) {
  return text::parse_decimal(s, UINT64_MAX, text::LeadingPlus::Allowed);
}

}  // namespace

// Expects five whitespace-separated words: weekday, month name, day, hour:minute:second and year,
// for example "Thu Jan 1 00:00:00 1970", which yields 0.
std::optional<std::uint64_t> parse_proc_start(std::string_view text) {
  auto words = text::split_white_space(text);
  if (words.size() != 5) return std::nullopt;
  // words[0], the weekday, is not examined.
  static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Days from 1 March to the first of each month, minus one (Jan .. Dec).
  static constexpr std::array<std::uint64_t, 12> offsets = {305, 336, std::uint64_t(-1), 30, 60, 91,
                                                            121, 152, 183, 213, 244, 274};
  int month = -1;
  for (int m = 0; m < 12; ++m) {
    // The loop has no break; the month names are distinct, so at most one matches.
    if (words[1] == months[m]) month = m;
  }
  if (month < 0) return std::nullopt;

  std::string_view time = words[3];
  std::array<std::string_view, 3> parts;
  std::size_t count = 0;
  while (true) {
    auto colon = time.find(':');
    // A fourth colon-separated part fails here before it is stored; fewer than three parts fail
    // below.
    if (count == 3) return std::nullopt;
    parts[count++] = time.substr(0, colon);
    if (colon == std::string_view::npos) break;
    time.remove_prefix(colon + 1);
  }
  if (count != 3) return std::nullopt;
  auto hour = read_unsigned(parts[0]);
  auto minute = read_unsigned(parts[1]);
  auto second = read_unsigned(parts[2]);
  auto year = read_unsigned(words[4]);
  auto day = read_unsigned(words[2]);
  if (!hour || !minute || !second || !year || !day) return std::nullopt;

  // Days since 1 March of year 0 of the proleptic Gregorian calendar; unsigned, wrapping.
  bool jan_or_feb = month <= 1;
  // January or February of year 0 would count from year -1, which the unsigned year cannot hold.
  if (jan_or_feb && *year == 0) return std::nullopt;
  // Years are counted from March, so January and February belong to the previous year and a leap
  // day falls at the end of the counted year.
  std::uint64_t y = *year - (jan_or_feb ? 1 : 0);
  std::uint64_t era = y / 400;
  std::uint64_t yoe = y - 400 * era;
  std::uint64_t doy = offsets[month] + *day;
  // For 1 Jan 1970: y = 1969, era = 4, yoe = 369, doy = 305 + 1 = 306, so days = 584388 + 134685 +
  // 92 - 3 + 306 = 719468, which is kEpochDays, giving 0 seconds.
  std::uint64_t days = 146097 * era + 365 * yoe + yoe / 4 - yoe / 100 + doy;
  constexpr std::uint64_t kEpochDays = 719468;
  // Dates before the Unix epoch are refused.
  if (days < kEpochDays) return std::nullopt;
  return (days - kEpochDays) * 86400 + 3600 * *hour + 60 * *minute + *second;
}

std::optional<ProcStart> parse_proc_start_field(std::string_view text) {
  // Only plain digits count as boot ticks; a leading "+" or any space sends the text to the date
  // reader.
  const bool digits_only = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  if (digits_only) {
    auto ticks = text::parse_decimal(text);
    if (!ticks) return std::nullopt;  // more digits than 64 bits hold
    return ProcStart{ProcStart::Clock::BootTicks, *ticks};
  }
  auto seconds = parse_proc_start(text);
  if (!seconds) return std::nullopt;
  return ProcStart{ProcStart::Clock::UnixSeconds, *seconds};
}

}  // namespace session_monitor
