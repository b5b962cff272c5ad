#include "store/store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/fd.hpp"

namespace store {
namespace fs = std::filesystem;
using webview::Json;

// What the plug-in shares with its stores: the open stores by path and the one thread
// that runs the debounced auto-saves.
struct Store::Private {
  // Weak: the application's core owns the plug-in, which owns this.
  std::weak_ptr<webview::AppCore> app;
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<std::shared_ptr<Store>> stores;
  bool stopping = false;
  std::thread saver;

  void arm() { wake.notify_all(); }

  // Saves every store whose auto-save fell due, then sleeps until the next one.
  void run() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      std::optional<std::chrono::steady_clock::time_point> next;
      const auto now = std::chrono::steady_clock::now();
      std::vector<std::shared_ptr<Store>> due;
      for (const auto& s : stores) {
        std::lock_guard store_lock(s->mutex_);
        if (!s->due_) continue;
        if (*s->due_ <= now) due.push_back(s);
        else if (!next || *s->due_ < *next) next = s->due_;
      }
      if (!due.empty()) {
        lock.unlock();
        for (const auto& s : due) {
          std::unique_lock store_lock(s->mutex_);
          // A save on request may have come first and cancelled this one.
          if (s->due_ && *s->due_ <= std::chrono::steady_clock::now()) (void)s->save_locked(store_lock);
        }
        lock.lock();
        continue;
      }
      if (next) wake.wait_until(lock, *next);
      else wake.wait(lock);
    }
  }
};

std::optional<Json> read_store_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  Json json = Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  return json;
}

// Each save holds an exclusive lock on its temporary file from its creation until it is
// renamed or removed, so that another instance's clean-up (remove_stale_temp_files) leaves
// it alone.
Result<void> write_file_atomically(const fs::path& path, std::string_view text) {
  std::error_code ec;
  const fs::path folder = path.parent_path();
  if (!folder.empty()) {
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(Error{"failed to create the folder " + folder.string() + ": " + ec.message()});
  }
  auto fail = [&](std::string_view what, int error) -> Result<void> {
    return std::unexpected(Error{std::string(what) + " " + path.string() + ": " +
                                 std::error_code(error, std::generic_category()).message()});
  };
  const std::string pattern = path.string() + ".tmp-XXXXXX";
  std::vector<char> name;
  runtime::Fd fd;
  for (;;) {
    name.assign(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd.reset(::mkstemp(name.data()));
    if (fd.get() < 0) return fail("failed to write", errno);
    int locked;
    while ((locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    // A clean-up may have taken the file in the moment before the lock: then it is gone
    // from the folder, and a new one is made.
    struct stat st {};
    if (locked != 0 || ::fstat(fd.get(), &st) != 0) {
      const int error = errno;
      ::unlink(name.data());
      return fail("failed to write", error);
    }
    if (st.st_nlink > 0) break;
  }
  auto discard = [&](int error) {
    ::unlink(name.data());
    return fail("failed to write", error);
  };
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return discard(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename makes it the file; otherwise a crash can
  // leave an empty file under the real name.
  if (::fsync(fd.get()) != 0 || ::fchmod(fd.get(), 0644) != 0) return discard(errno);
  if (::rename(name.data(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(name.data());
    return fail("failed to replace", error);
  }
  fd.reset();  // the lock goes with it, once the file has its name
  if (!folder.empty()) {
    runtime::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
  }
  return {};
}

namespace {

constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::size_t kTempSuffixLength = 6;  // the XXXXXX that mkstemp replaces

// The temporary file name of a save of path: its name, ".tmp-" and mkstemp's six letters
// and digits.
bool is_temp_file_of(const fs::path& path, std::string_view name) {
  const std::string prefix = path.filename().string() + std::string(kTempInfix);
  if (name.size() != prefix.size() + kTempSuffixLength || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

// A save killed between making its temporary file and renaming it leaves the file
// behind; nothing else would ever remove it. Removes those of path: regular files of
// exactly that name's shape whose lock no save holds (a save of another instance holds
// its file's lock until the rename).
void remove_stale_temp_files(const fs::path& path) {
  std::error_code ec;
  fs::directory_iterator it(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!is_temp_file_of(path, it->path().filename().string())) continue;
    // Opened for writing too: a client of a network file system (NFS) takes an exclusive
    // flock as a lock on the whole file, which only a writer may hold.
    runtime::Fd file(::open(it->path().c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {}, named {};
    if (file.get() < 0 || ::fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a save holds it
    // Still the file of that name: not renamed into place, nor replaced, before the lock.
    if (::lstat(it->path().c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) continue;
    ::unlink(it->path().c_str());  // one that cannot be removed is left for the next run
  }
}

Store::Store(fs::path path, StoreOptions options, std::weak_ptr<Private> owner)
    : path_(std::move(path)), options_(options), owner_(std::move(owner)) {
  if (auto data = read_store_file(path_)) data_ = std::move(*data);
}

std::optional<Json> Store::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

void Store::set(std::string key, Json value) {
  Json change = {{"path", path_.string()}, {"key", key}, {"value", value}, {"exists", true}};
  {
    std::lock_guard lock(mutex_);
    data_[key] = std::move(value);
    changed_ = true;
    if (options_.auto_save) due_ = std::chrono::steady_clock::now() + *options_.auto_save;
  }
  auto owner = owner_.lock();
  if (!owner) return;
  if (options_.auto_save) {
    std::lock_guard lock(owner->mutex);
    owner->arm();
  }
  // The notification goes out without any lock held: native listeners run inside it.
  std::shared_ptr<webview::AppCore> core;
  {
    std::lock_guard lock(owner->mutex);
    core = owner->app.lock();
  }
  if (core)
    (void)webview::AppHandle(core).emit(kChangeEvent, change.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Result<void> Store::save() {
  std::unique_lock lock(mutex_);
  return save_locked(lock);
}

Result<void> Store::save_locked(std::unique_lock<std::mutex>& lock) {
  (void)lock;
  due_.reset();
  const std::string text = data_.dump(2, ' ', false, Json::error_handler_t::replace);
  auto written = write_file_atomically(path_, text);
  if (written) changed_ = false;
  return written;
}

StorePlugin::StorePlugin() : private_(std::make_shared<Store::Private>()) {}

StorePlugin::~StorePlugin() {
  {
    std::lock_guard lock(private_->mutex);
    private_->stopping = true;
  }
  private_->wake.notify_all();
  if (private_->saver.joinable()) private_->saver.join();
}

webview::Result<void> StorePlugin::initialize(const webview::AppHandle& app, const webview::Json& /*config*/) {
  std::lock_guard lock(private_->mutex);
  private_->app = app.core();
  return {};
}

void StorePlugin::on_run_event(const webview::AppHandle& /*app*/, const webview::RunEvent& event) {
  if (event.kind == webview::RunEventKind::Exit) (void)save_changed();
}

Result<std::shared_ptr<Store>> StorePlugin::load(std::string_view path, StoreOptions options) {
  fs::path file(path);
  if (file.is_relative()) {
    std::optional<std::string> data_dir;
    {
      std::lock_guard lock(private_->mutex);
      if (auto core = private_->app.lock()) data_dir = webview::AppHandle(core).app_data_dir();
    }
    if (!data_dir) return std::unexpected(Error{"the application data directory cannot be resolved"});
    file = fs::path(*data_dir) / file;
  }
  file = file.lexically_normal();
  std::lock_guard lock(private_->mutex);
  for (const auto& s : private_->stores)
    if (s->path() == file) return s;
  // Opened once per run, before any save of it in this run.
  remove_stale_temp_files(file);
  auto opened = std::make_shared<Store>(file, options, private_);
  private_->stores.push_back(opened);
  if (!private_->saver.joinable()) {
    auto shared = private_;
    // The thread holds the shared part only through this pointer, which the destructor
    // outlives by joining it.
    private_->saver = std::thread([raw = shared.get()] { raw->run(); });
  }
  return opened;
}

Result<void> StorePlugin::save_changed() {
  std::vector<std::shared_ptr<Store>> stores;
  {
    std::lock_guard lock(private_->mutex);
    stores = private_->stores;
  }
  Result<void> first;
  for (const auto& s : stores) {
    std::unique_lock lock(s->mutex_);
    std::error_code ec;
    if (!s->changed_ && fs::exists(s->path_, ec) && !ec) continue;
    if (auto saved = s->save_locked(lock); !saved && first) first = std::unexpected(saved.error());
  }
  return first;
}

std::unique_ptr<webview::Plugin> make_plugin() { return std::make_unique<StorePlugin>(); }

StorePlugin* plugin_of(const webview::AppHandle& app) { return dynamic_cast<StorePlugin*>(app.plugin("store")); }

}  // namespace store
