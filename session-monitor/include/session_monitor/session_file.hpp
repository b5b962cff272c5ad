#pragma once
// The agent's session files: which names count, the format-version gate that picks a
// parser, the strict reader of the file's record and the process start-time text.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "semver/semver.hpp"
#include "session_monitor/session.hpp"

namespace session_monitor {

// True when the last component is one or more ASCII digits followed by ".json".
bool is_session_file_name(std::string_view path);

// Why a file was left out. Never shown or logged.
struct SessionFileError {
  // Not one JSON value, or a wrong type, a value out of range or a repeated key.
  struct Json {
    std::string message;
    // The text ends inside the value (it is empty, or was caught half-written).
    bool cut_short = false;
  };
  // Not an object, or no `version` whose value is a string.
  struct MissingVersion {};
  struct BadVersion {
    semver::ParseError error;
  };
  // No parser reads this version.
  struct UnsupportedVersion {
    semver::Version version;
  };
  // A required key is absent or null.
  struct MissingField {
    std::string key;
  };
  // `status` is none of "busy", "shell", "idle", "waiting".
  struct UnknownStatus {
    std::string status;
  };
  using Kind = std::variant<Json, MissingVersion, BadVersion, UnsupportedVersion, MissingField, UnknownStatus>;
  Kind kind;

  template <class V>
  [[nodiscard]] bool is() const { return std::holds_alternative<V>(kind); }
  template <class V>
  [[nodiscard]] const V* get() const { return std::get_if<V>(&kind); }
};

// When the agent's process started, as its file says. The agent writes one of two forms:
// the calendar text "Www Mmm d hh:mm:ss yyyy" (UTC), or, on Linux, the decimal number of
// clock ticks since boot that is the 22nd field of its /proc/PID/stat.
struct ProcStart {
  enum class Clock {
    UnixSeconds,  // seconds since 1970-01-01 00:00:00 UTC
    BootTicks,    // clock ticks (sysconf(_SC_CLK_TCK) a second) since the machine booted
  };
  Clock clock = Clock::UnixSeconds;
  std::uint64_t value = 0;
  bool operator==(const ProcStart&) const = default;
};

struct ParsedSession {
  std::optional<ProcStart> procStart;  // absent when the file has none or it cannot be read
  std::uint32_t pid = 0;
  // Where `pid` belongs ("linux:<machine id>:pid:[<pid namespace inode>]"), when the file says.
  std::optional<std::string> pidDomain;
  Session session;
};

// A reader of one generation of the session-file format.
class SessionFileParser {
 public:
  virtual ~SessionFileParser() = default;
  // The lowest format version whose files this parser reads.
  [[nodiscard]] virtual semver::Version min_version() const = 0;
  [[nodiscard]] virtual std::expected<ParsedSession, SessionFileError> parse(std::string_view text) const = 0;
};

using SessionFileParserList = std::vector<std::unique_ptr<SessionFileParser>>;

// Reads files of format 2.1.293 and later with parse_session_file.
class ClaudeCodeSessionFileParser final : public SessionFileParser {
 public:
  [[nodiscard]] semver::Version min_version() const override;
  [[nodiscard]] std::expected<ParsedSession, SessionFileError> parse(std::string_view text) const override;
};

// The format gate: the parser with the greatest min_version at or below the file's
// `version` (the later one on a tie). Errors: Json, MissingVersion, BadVersion,
// UnsupportedVersion. A repeated `version` key counts with its last value.
std::expected<const SessionFileParser*, SessionFileError> select_session_parser(
    std::string_view text, const SessionFileParserList& parsers);

// The strict reader of a session file's record. Errors: Json, MissingField, UnknownStatus.
std::expected<ParsedSession, SessionFileError> parse_session_file(std::string_view text);

// "Www Mmm d hh:mm:ss yyyy" read as UTC, in seconds since the epoch; none when unreadable
// or before 1970.
std::optional<std::uint64_t> parse_proc_start(std::string_view text);

// A `procStart` in either form: one or more ASCII digits and nothing else (no sign, no white
// space, within 64 bits) are clock ticks since boot; any other text is read by
// parse_proc_start. None when neither reads it.
std::optional<ProcStart> parse_proc_start_field(std::string_view text);

}  // namespace session_monitor
