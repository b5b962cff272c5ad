#pragma once
// Session sources: the claude agent's session folder, read on every pass, and the
// process check that keeps only sessions whose process is alive and is the agent.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "process/process_table.hpp"
#include "runtime/mutex.hpp"
#include "session_monitor/session.hpp"
#include "session_monitor/session_file.hpp"

namespace session_monitor {

// A source of live sessions. Listing cannot fail; whatever goes wrong leaves sessions out.
class Agent {
 public:
  virtual ~Agent() = default;
  virtual std::map<std::string, Session> list_sessions() = 0;
};

using AgentList = std::vector<std::unique_ptr<Agent>>;

class ProcessProbe {
 public:
  virtual ~ProcessProbe() = default;
  // True when the process exists now, is the agent ("claude" in its name, else in its
  // executable path, else in its first argument) and, when start is given, started at that
  // time: less than 2 seconds away from it in seconds since the epoch, or at most one
  // second's clock ticks away from it in ticks since boot.
  virtual bool is_agent_process(std::uint32_t pid, std::optional<ProcStart> start) = 0;
  // Where the process ids that this probe asks about belong, in the form the agent writes
  // as `pidDomain`; null when that cannot be told, and then every file's pid counts as ours.
  // The text lives as long as the probe.
  virtual const std::string* pid_domain() { return nullptr; }
  // After every pass over the sessions: what this pass did not ask about may be forgotten.
  virtual void end_pass() {}
};

// Whether a process started at start, as its table knows it (start_time in seconds since
// the epoch, start_ticks after boot, ticks_per_second of them a second).
bool started_at(const process::ProcessInfo& info, const ProcStart& start, std::uint64_t ticks_per_second);

// The probe over the system's process table; nothing is read until the first call.
class SystemProcessProbe final : public ProcessProbe {
 public:
  bool is_agent_process(std::uint32_t pid, std::optional<ProcStart> start) override;
  // This process's own domain, read at the first call.
  const std::string* pid_domain() override;
  // Forgets the processes that the pass did not ask about, and closes their files.
  void end_pass() override;

 private:
  runtime::Mutex<process::ProcessTable> process_table_;
  std::optional<std::optional<std::string>> pid_domain_;  // outer: read yet
};

// Session files larger than this are left out; a real one holds a few hundred bytes.
inline constexpr std::size_t kMaxSessionFileSize = 1u << 20;
// How often one pass reads a file that it catches half-written before leaving it out.
inline constexpr int kSessionFileReadAttempts = 5;

// What tells one version of a file from another: its device and inode, size, and
// modification and change times (nanoseconds since the epoch).
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

class ClaudeCodeAgent final : public Agent {
 public:
  ClaudeCodeAgent(std::filesystem::path sessions_dir, SessionFileParserList parsers,
                  std::unique_ptr<ProcessProbe> probe);

  // The sessions of the files in sessions_dir whose process is the agent; when two files
  // name the same identifier, the one listed later wins.
  std::map<std::string, Session> list_sessions() override;

  [[nodiscard]] const std::filesystem::path& sessions_dir() const { return sessions_dir_; }
  [[nodiscard]] const SessionFileParserList& parsers() const { return parsers_; }
  [[nodiscard]] ProcessProbe& probe() const { return *probe_; }

  // What a pass does before it reads a file caught half-written again (attempt: the number
  // of the read that found it so, from 1). By default a short wait that grows with the
  // attempts; tests put the rest of a rewrite there.
  using PauseBeforeRereading = std::function<void(int attempt)>;
  void set_pause_before_rereading(PauseBeforeRereading pause) { pause_ = std::move(pause); }
  void pause_before_rereading(int attempt) const;

  // A file read whole at least a while after its last change, and what it said.
  struct SettledFile {
    FileStamp stamp;
    ParsedSession parsed;
  };
  using SettledFiles = std::map<std::string, SettledFile>;

  // The entry by its file name, as read_session_entry reads it. With settled, a file whose
  // stamp is the one the last pass kept is not read and parsed again, and the files this
  // read finds settled are added there.
  std::optional<std::pair<std::string, Session>> read_entry(const std::filesystem::path& file_name,
                                                            SettledFiles* settled) const;

 private:
  // read_entry for the file at_name in the folder dir_fd (or AT_FDCWD and its path), whose
  // name in the sessions folder is file_name.
  std::optional<std::pair<std::string, Session>> read_entry_at(int dir_fd, const char* at_name,
                                                               std::string_view file_name,
                                                               SettledFiles* settled) const;

  std::filesystem::path sessions_dir_;
  SessionFileParserList parsers_;
  std::unique_ptr<ProcessProbe> probe_;
  PauseBeforeRereading pause_;
  // The files the last pass found settled, by file name.
  SettledFiles settled_;
};

// An agent for the configuration directory dir (sessions in dir/"sessions") with the
// system's process probe. Nothing on disk is touched.
std::unique_ptr<ClaudeCodeAgent> new_claude_code_agent(std::filesystem::path dir);
std::unique_ptr<ClaudeCodeAgent> claude_code_agent_with_probe(std::filesystem::path dir,
                                                              std::unique_ptr<ProcessProbe> probe);

// One entry of the sessions folder, by its file name: the session it describes when the
// name is a session file name, the file is a regular file of at most kMaxSessionFileSize
// bytes of UTF-8 that passes the format gate and its parser, names no other pid domain than
// the probe's (when both are known), and its process is the agent.
// A file caught half-written (its size changed while it was read, or its text ends inside
// its JSON value soon after a change) is read again at once, up to kSessionFileReadAttempts
// times in all, within a few milliseconds.
std::optional<std::pair<std::string, Session>> read_session_entry(const ClaudeCodeAgent& agent,
                                                                   const std::filesystem::path& file_name);

}  // namespace session_monitor
