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

struct ParsedSession {
  std::optional<std::uint64_t> procStart;  // seconds since the epoch (UTC), when readable
  std::uint32_t pid = 0;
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

}  // namespace session_monitor
