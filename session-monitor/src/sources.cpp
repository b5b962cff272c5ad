#include "session_monitor/sources.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <chrono>
#include <expected>
#include <thread>

#include "process/pid_domain.hpp"
#include "runtime/fd.hpp"
#include "text/text.hpp"

namespace session_monitor {
namespace {

constexpr std::string_view kAgentMark = "claude";

// A read of a session file: its text, whether the file changed a moment ago, and the
// identity and times of what was read.
struct FileRead {
  std::string text;
  bool just_changed = false;
  FileStamp stamp;
};

enum class ReadFailure {
  Unreadable,    // missing, not a regular file, too large, or a read error
  Inconsistent,  // its size changed while it was read
};

// Changed (written or truncated) less than this long ago: a writer may be at work on it.
constexpr std::chrono::seconds kRecentChange{2};

FileStamp stamp_of(const struct stat& st) {
  auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::int64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

bool changed_recently(const struct stat& st) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto changed = std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec);
  const auto at = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  return at - changed < kRecentChange;
}

// The whole content of a regular file of at most kMaxSessionFileSize bytes. Opened without
// blocking, so that a FIFO or device that takes the place of the file cannot hold up the pass.
//
// The agent rewrites its files in place (truncate, then write), so a read may meet a file
// that is being rewritten. The content is taken only when one read, asked for one byte more
// than the size seen before it, ends exactly at that size: a shorter read means the file was
// cut meanwhile, a longer one that it grew, and either may splice two writes.
//
// before is what stat said of the path a moment ago: opening a device or FIFO can itself act
// (a link to /dev/ptmx makes a terminal), so only a path that led to a regular file is
// opened. The descriptor is checked again below, since the path may be replaced in between.
// The file is name in the folder dir_fd (or, with AT_FDCWD, the path name).
std::expected<FileRead, ReadFailure> read_small_regular_file(int dir_fd, const char* name, const struct stat& before) {
  const auto unreadable = std::unexpected(ReadFailure::Unreadable);
  if (!S_ISREG(before.st_mode)) return unreadable;
  const runtime::Fd file(::openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  const int fd = file.get();
  if (fd < 0) return unreadable;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return unreadable;
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxSessionFileSize) return unreadable;

  const auto size = static_cast<std::size_t>(st.st_size);
  FileRead read{std::string(size + 1, '\0'), changed_recently(st), stamp_of(st)};
  ssize_t n;
  do {
    n = ::read(fd, read.text.data(), read.text.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return unreadable;
  if (static_cast<std::size_t>(n) != size) return std::unexpected(ReadFailure::Inconsistent);
  read.text.resize(size);
  return read;
}

// Before reading a file caught half-written again. A writer between its truncate and its
// write is done within microseconds unless it waits (for the processor, for the file
// system's journal); the pauses grow to a few milliseconds in all.
void pause_before_reading_again(int attempt) {
  if (attempt == 1) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(500) * (1 << (attempt - 2)));
  }
}

bool cut_short(const SessionFileError& error) {
  const auto* json = error.get<SessionFileError::Json>();
  return json != nullptr && json->cut_short;
}

bool mentions_agent(std::string_view text) { return text.find(kAgentMark) != std::string_view::npos; }

}  // namespace

bool started_at(const process::ProcessInfo& info, const ProcStart& start, std::uint64_t ticks_per_second) {
  auto distance = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; };
  switch (start.clock) {
    case ProcStart::Clock::UnixSeconds:
      return distance(info.start_time, start.value) < 2;
    case ProcStart::Clock::BootTicks:
      return distance(info.start_ticks, start.value) <= ticks_per_second;
  }
  return false;
}

const std::string* SystemProcessProbe::pid_domain() {
  if (!pid_domain_) pid_domain_ = process::own_pid_domain();
  return *pid_domain_ ? &**pid_domain_ : nullptr;
}

bool SystemProcessProbe::is_agent_process(std::uint32_t pid, std::optional<ProcStart> start) {
  auto table = process_table_.lock();  // a poisoned table is used like a sound one
  // The name decides for the agent itself; only a process whose name lacks the mark needs
  // its executable path and arguments, which cost as much again to read.
  if (!table->refresh(pid, process::Detail::Names)) return false;
  const process::ProcessInfo* info = table->lookup(pid);
  if (info == nullptr) return false;
  if (!mentions_agent(info->name)) {
    info = table->complete(pid);
    if (info == nullptr) return false;
    bool agent = (info->exe && mentions_agent(*info->exe)) || (!info->args.empty() && mentions_agent(info->args.front()));
    if (!agent) return false;
  }
  return !start || started_at(*info, *start, process::ticks_per_second());
}

void SystemProcessProbe::end_pass() { process_table_.lock()->forget_unrefreshed(); }

ClaudeCodeAgent::ClaudeCodeAgent(std::filesystem::path sessions_dir, SessionFileParserList parsers,
                                 std::unique_ptr<ProcessProbe> probe)
    : sessions_dir_(std::move(sessions_dir)), parsers_(std::move(parsers)), probe_(std::move(probe)) {}

void ClaudeCodeAgent::pause_before_rereading(int attempt) const {
  if (pause_) {
    pause_(attempt);
  } else {
    pause_before_reading_again(attempt);
  }
}

std::map<std::string, Session> ClaudeCodeAgent::list_sessions() {
  struct EndPass {
    ProcessProbe& probe;
    ~EndPass() { probe.end_pass(); }
  } end_pass{*probe_};
  std::map<std::string, Session> sessions;
  // What this pass finds settled, for the next; files that are gone drop out.
  SettledFiles settled;
  struct Keep {
    SettledFiles& next;
    SettledFiles& kept;
    ~Keep() { kept = std::move(next); }
  } keep{settled, settled_};
  // An empty configuration directory leaves "sessions" relative to the current directory.
  DIR* dir = ::opendir(sessions_dir_.c_str());
  if (dir == nullptr) return sessions;
  struct Closer {
    DIR* dir;
    ~Closer() { ::closedir(dir); }
  } closer{dir};
  // Each file is looked up in the folder opened here, not along the whole path again.
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (auto pair = read_entry_at(dir_fd, entry->d_name, name, &settled)) {
      sessions.insert_or_assign(std::move(pair->first), std::move(pair->second));
    }
  }
  return sessions;
}

std::unique_ptr<ClaudeCodeAgent> claude_code_agent_with_probe(std::filesystem::path dir,
                                                              std::unique_ptr<ProcessProbe> probe) {
  SessionFileParserList parsers;
  parsers.push_back(std::make_unique<ClaudeCodeSessionFileParser>());
  return std::make_unique<ClaudeCodeAgent>(std::move(dir) / "sessions", std::move(parsers), std::move(probe));
}

std::unique_ptr<ClaudeCodeAgent> new_claude_code_agent(std::filesystem::path dir) {
  return claude_code_agent_with_probe(std::move(dir), std::make_unique<SystemProcessProbe>());
}

std::optional<std::pair<std::string, Session>> read_session_entry(const ClaudeCodeAgent& agent,
                                                                   const std::filesystem::path& file_name) {
  return agent.read_entry(file_name, nullptr);
}

std::optional<std::pair<std::string, Session>> ClaudeCodeAgent::read_entry(const std::filesystem::path& file_name,
                                                                         SettledFiles* settled) const {
  const std::string name = file_name.filename().string();
  const std::string path = (sessions_dir_ / name).string();
  return read_entry_at(AT_FDCWD, path.c_str(), name, settled);
}

std::optional<std::pair<std::string, Session>> ClaudeCodeAgent::read_entry_at(int dir_fd, const char* at_name,
                                                                            std::string_view file_name,
                                                                            SettledFiles* settled) const {
  const ClaudeCodeAgent& agent = *this;
  if (!is_session_file_name(file_name)) return std::nullopt;
  struct stat first {};
  if (::fstatat(dir_fd, at_name, &first, 0) != 0) return std::nullopt;
  auto checked = [&agent](ParsedSession parsed) -> std::optional<std::pair<std::string, Session>> {
    // A pid from another pid namespace or another machine (a container sharing the
    // configuration folder, a home folder shared over the network) names some other
    // process here, or none.
    if (parsed.pidDomain) {
      const std::string* own = agent.probe().pid_domain();
      if (own != nullptr && *own != *parsed.pidDomain) return std::nullopt;
    }
    if (!agent.probe().is_agent_process(parsed.pid, parsed.procStart)) return std::nullopt;
    std::string identifier = parsed.session.identifier;
    return std::pair{std::move(identifier), std::move(parsed.session)};
  };
  // The same file with the same size and times as when the last pass read it whole, long
  // enough after its last change: its text is what was parsed then.
  const std::string key(file_name);
  if (settled != nullptr) {
    if (auto it = settled_.find(key); it != settled_.end() && it->second.stamp == stamp_of(first)) {
      auto& next = (*settled)[key] = it->second;
      return checked(next.parsed);
    }
  }
  // A read caught in the middle of a rewrite (the size changed while it was read, or the
  // text ends inside its JSON value) is tried again at once, a few times, so that a session
  // does not blink out for a pass; a file that stays unreadable is left out of this pass.
  std::string text;
  const SessionFileParser* parser = nullptr;
  FileStamp stamp;
  bool settled_read = false;
  for (int attempt = 1;; ++attempt) {
    const bool last = attempt == kSessionFileReadAttempts;
    struct stat before = first;
    if (attempt > 1 && ::fstatat(dir_fd, at_name, &before, 0) != 0) return std::nullopt;
    auto read = read_small_regular_file(dir_fd, at_name, before);
    if (!read) {
      if (read.error() == ReadFailure::Inconsistent && !last) {
        agent.pause_before_rereading(attempt);
        continue;
      }
      return std::nullopt;
    }
    auto chosen = select_session_parser(read->text, agent.parsers());
    // Cut short: a writer may be between its truncate and its write, unless the file has
    // not changed for a while (then it stays as it is, and one read is enough).
    if (!chosen && cut_short(chosen.error()) && read->just_changed && !last) {
      agent.pause_before_rereading(attempt);
      continue;
    }
    if (!chosen || !text::is_valid_utf8(read->text)) return std::nullopt;
    text = std::move(read->text);
    parser = *chosen;
    stamp = read->stamp;
    settled_read = !read->just_changed;
    break;
  }
  auto parsed = parser->parse(text);
  if (!parsed) return std::nullopt;
  // Kept only when the read came well after the file's last change: a rewrite within the
  // resolution of the file system's clock could leave the same size and times behind, but
  // not one that comes seconds after the change seen.
  if (settled != nullptr && settled_read) (*settled)[key] = SettledFile{stamp, *parsed};
  return checked(std::move(*parsed));
}

}  // namespace session_monitor
