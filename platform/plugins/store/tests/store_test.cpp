#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <expected>
#include <functional>
#include <thread>

#include "store/store.hpp"
#include "test_support/system_faults.hpp"
#include "updater_test/feed.hpp"
#include "webview/testing.hpp"

namespace {

using updater_test::read_text;
using updater_test::TempDir;
using updater_test::write_text;
namespace fs = std::filesystem;
using webview::Json;

Json file_json_of(const fs::path& path) { return Json::parse(read_text(path), nullptr, false); }

// An application on the testing backend with only the store plug-in, started.
std::expected<webview::App, std::string> started_app() {
  webview::Context ctx;
  ctx.package.name = "Test";
  ctx.package.version = "1.0.0";
  ctx.config.product_name = "Test";
  ctx.config.identifier = "dev.test.store";
  auto built = webview::testing::builder().plugin(store::make_plugin()).build(std::move(ctx));
  if (!built) return std::unexpected(built.error().message);
  if (auto started = webview::testing::start(*built, [](const webview::AppHandle&, const webview::RunEvent&) {}); !started)
    return std::unexpected(started.error().message);
  return std::move(*built);
}

// An application on the testing backend with only the store plug-in, its data folder in
// a temporary folder.
class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = test_support::empty_data_home() / "dev.test.store";
  }
  void start() {
    auto started = started_app();
    ASSERT_TRUE(started.has_value()) << started.error();
    app_.emplace(std::move(*started));
  }
  store::StorePlugin& plugin() { return *store::plugin_of(app_->handle()); }
  static bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 400; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  static Json file_json(const fs::path& path) { return Json::parse(read_text(path), nullptr, false); }

  fs::path data_;
  std::optional<webview::App> app_;
};

TEST_F(Store, MissingOrMalformedFilesOpenEmptyAndOtherKeysSurvive) {
  write_text(data_ / "kept.json", R"({"other":{"a":[1,2]},"skipped_version":"1.0.0"})");
  write_text(data_ / "broken.json", R"({"cut": )");
  write_text(data_ / "list.json", R"([1,2,3])");
  start();
  for (const char* name : {"missing.json", "broken.json", "list.json"}) {
    auto s = plugin().load(name);
    ASSERT_TRUE(s.has_value()) << name;
    EXPECT_FALSE((*s)->get("skipped_version").has_value()) << name;
  }
  auto kept = plugin().load("kept.json");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ((*kept)->get("skipped_version"), Json("1.0.0"));
  (*kept)->set("skipped_version", "2.0.0");
  ASSERT_TRUE((*kept)->save().has_value());
  EXPECT_EQ(file_json(data_ / "kept.json"), Json::parse(R"({"other":{"a":[1,2]},"skipped_version":"2.0.0"})"));

  // A malformed file is written anew by the next save.
  auto broken = plugin().load("broken.json");
  (*broken)->set("k", 1);
  ASSERT_TRUE((*broken)->save().has_value());
  EXPECT_EQ(file_json(data_ / "broken.json"), Json::parse(R"({"k":1})"));
}

TEST_F(Store, OneOpenStorePerFileAndItsChangeNotification) {
  start();
  std::vector<std::string> changes;
  app_->handle().listen(std::string(store::kChangeEvent), [&](std::string_view payload) { changes.emplace_back(payload); });
  auto a = plugin().load("updates.json");
  auto b = plugin().load("./updates.json");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get());
  (*a)->set("skipped_version", "1.5.0");
  EXPECT_EQ((*b)->get("skipped_version"), Json("1.5.0"));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(Json::parse(changes[0])["key"], "skipped_version");
  EXPECT_EQ(Json::parse(changes[0])["value"], "1.5.0");
}

TEST_F(Store, ChangesAreSavedAfterTheDebounceAndASaveCancelsIt) {
  start();
  auto s = *plugin().load("updates.json", {.auto_save = std::chrono::milliseconds(100)});
  s->set("a", 1);
  EXPECT_TRUE(eventually([&] { return fs::exists(data_ / "updates.json"); }));
  EXPECT_EQ(file_json(data_ / "updates.json"), Json::parse(R"({"a":1})"));

  // A save on request cancels the armed auto-save: a file written afterwards by someone
  // else stays as it is.
  s->set("a", 2);
  ASSERT_TRUE(s->save().has_value());
  write_text(data_ / "updates.json", R"({"outside":true})");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(file_json(data_ / "updates.json"), Json::parse(R"({"outside":true})"));
}

TEST_F(Store, EveryOpenedStoreIsSavedAtExit) {
  start();
  auto s = *plugin().load("updates.json", {.auto_save = std::nullopt});
  s->set("skipped_version", "1.5.0");
  auto t = *plugin().load("other.json", {.auto_save = std::nullopt});
  (void)t;
  EXPECT_FALSE(fs::exists(data_ / "updates.json"));
  webview::testing::stop(app_->handle());
  EXPECT_EQ(file_json(data_ / "updates.json"), Json::parse(R"({"skipped_version":"1.5.0"})"));
  EXPECT_EQ(file_json(data_ / "other.json"), Json::object());
}

// Two instances of the program share one store file. Each runs in a process of its own and
// opens the store at its start (as an offer does) and takes orders from the test: 's' sets and saves the skipped version at once, as a skip
// does; 'q' quits, with the save at exit.
class Instance {
 public:
  Instance() {
    int orders[2], done[2];
    if (::pipe(orders) != 0 || ::pipe(done) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(orders[1]);
      ::close(done[0]);
      auto app = started_app();
      if (!app || !store::plugin_of(app->handle())->load("updates.json")) ::_exit(2);
      if (::write(done[1], "r", 1) != 1) ::_exit(6);
      for (char order = 0; ::read(orders[0], &order, 1) == 1;) {
        auto s = store::plugin_of(app->handle())->load("updates.json");
        if (!s) ::_exit(3);
        if (order == 's') {
          (*s)->set("skipped_version", "2.0.0");
          if (!(*s)->save()) ::_exit(4);
        }
        if (order == 'q') webview::testing::stop(app->handle());
        if (::write(done[1], &order, 1) != 1 || order == 'q') ::_exit(0);
      }
      ::_exit(5);
    }
    ::close(orders[0]);
    ::close(done[1]);
    orders_ = orders[1];
    done_ = done[0];
    ready_ = pid_ > 0 && wait_done();
  }
  ~Instance() {
    ::close(orders_);
    ::close(done_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool ready() const { return ready_; }
  // Carries out one order and answers whether it did.
  bool order(char what) { return ::write(orders_, &what, 1) == 1 && wait_done(); }

 private:
  bool wait_done() {
    char got = 0;
    return ::read(done_, &got, 1) == 1;
  }
  pid_t pid_ = -1;
  int orders_ = -1, done_ = -1;
  bool ready_ = false;
};

// A quit writes back only a store that changed, or one whose file is missing: the skip that
// one instance saved survives the other instance's quit, in either order of the quits.
TEST_F(Store, AQuitDoesNotWriteAnUnchangedStoreOverAnotherInstancesSave) {
  const Json skipped = {{"skipped_version", "2.0.0"}};
  struct Case {
    const char* what;
    std::string steps;  // A's and B's orders, in turn: "As" is A skipping, "Bq" B quitting
  };
  const Case cases[] = {
      {"A skips, B quits, A quits", "AsBqAq"},
      {"A skips, A quits, B quits", "AsAqBq"},
      {"B quits, A skips, A quits", "BqAsAq"},
  };
  for (const Case& c : cases) {
    write_text(data_ / "updates.json", "{}");
    Instance a, b;  // both have read the store, as when the update was offered
    ASSERT_TRUE(a.ready() && b.ready()) << c.what;
    bool skipped_yet = false;
    for (std::size_t i = 0; i < c.steps.size(); i += 2) {
      ASSERT_TRUE((c.steps[i] == 'A' ? a : b).order(c.steps[i + 1])) << c.what << ": step " << i / 2;
      skipped_yet = skipped_yet || c.steps[i + 1] == 's';
      // Once saved, the skip stays in the file.
      if (skipped_yet) {
        EXPECT_EQ(file_json(data_ / "updates.json"), skipped) << c.what << ": after step " << i / 2;
      }
    }
  }
}

TEST_F(Store, OpeningRemovesTheTemporaryFilesThatKilledSavesLeft) {
  struct Case {
    std::string name;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"updates.json.tmp-Ab3xY9", true},
      {"updates.json.tmp-zzzzzz", true},
      {"updates.json.tmp-Ab3xY", false},     // not six letters
      {"updates.json.tmp-Ab3_Y9", false},    // not mkstemp's letters
      {"updates.json.tmp-Ab3xY9.bak", false},
      {"other.json.tmp-Ab3xY9", false},      // another store's, not opened
      {"xupdates.json.tmp-Ab3xY9", false},
      {"updates.json", false},
  };
  write_text(data_ / "updates.json", R"({"skipped_version":"1.5.0"})");
  for (const Case& c : cases)
    if (c.name != "updates.json") write_text(data_ / c.name, R"({"half":)");
  fs::create_directories(data_ / "updates.json.tmp-Folder");  // not a regular file
  start();
  auto s = plugin().load("updates.json");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ((*s)->get("skipped_version"), Json("1.5.0"));
  for (const Case& c : cases) EXPECT_EQ(fs::exists(data_ / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(data_ / "updates.json.tmp-Folder"));
}

// A temporary file that a running save holds (another instance's, about to be renamed into
// place) is not removed by opening the store; a stale one beside it is.
// The same on a network file system (NFS), whose client takes an exclusive flock only on a
// descriptor opened for writing.
TEST_F(Store, OpeningKeepsTheTemporaryFileOfASaveInProgress) {
  for (const bool nfs : {false, true}) {
    test_support::faults::Scoped rules(test_support::faults::nfs_flock, nfs);
    const std::string on = nfs ? "on NFS" : "on a local file system";
    write_text(data_ / "updates.json", R"({"skipped_version":"1.5.0"})");
    write_text(data_ / "updates.json.tmp-Held01", R"({"skipped_version":"2.0.0"})");
    write_text(data_ / "updates.json.tmp-Stale1", R"({"half":)");
    const int held = ::open((data_ / "updates.json.tmp-Held01").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    {
      auto app = started_app();
      ASSERT_TRUE(app.has_value()) << app.error();
      ASSERT_TRUE(store::plugin_of(app->handle())->load("updates.json").has_value()) << on;
      EXPECT_TRUE(fs::exists(data_ / "updates.json.tmp-Held01")) << on;
      EXPECT_FALSE(fs::exists(data_ / "updates.json.tmp-Stale1")) << on;
    }
    ::close(held);
    fs::remove(data_ / "updates.json.tmp-Held01");
  }
}

// A second instance that opens the store again and again while the first one saves in a
// loop breaks none of its saves.
TEST(AtomicSave, RemovingStaleTemporaryFilesBreaksNoSaveOfAnotherProcess) {
  TempDir dir;
  const fs::path file = dir.path() / "updates.json";
  const pid_t saver = ::fork();
  ASSERT_GE(saver, 0);
  if (saver == 0) {
    for (int n = 0; n < 100; ++n)
      if (!store::write_file_atomically(file, Json{{"n", n}}.dump()).has_value()) ::_exit(1);
    ::_exit(0);
  }
  int status = 0;
  int opens = 0;
  while (::waitpid(saver, &status, WNOHANG) == 0) {
    store::remove_stale_temp_files(file);
    ++opens;
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a save failed during " << opens << " clean-ups";
  EXPECT_EQ(file_json_of(file), (Json{{"n", 99}}));
}

TEST(AtomicSave, AChildKilledDuringSavesNeverLeavesAnUnreadableFile) {
  TempDir dir;
  const fs::path file = dir.path() / "updates.json";
  ASSERT_TRUE(store::write_file_atomically(file, R"({"n":0})").has_value());
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    if (child == 0) {
      // Large enough that a write takes a while; every value is a whole object.
      for (int n = 1;; ++n) {
        Json j = {{"n", n}, {"skipped_version", "1.5.0"}, {"pad", std::string(256 * 1024, 'x')}};
        (void)store::write_file_atomically(file, j.dump());
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + round * 3));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    Json j = Json::parse(read_text(file), nullptr, false);
    ASSERT_TRUE(j.is_object()) << "round " << round;
    EXPECT_TRUE(j.contains("n"));
  }
  // Temporary files of killed saves are the only leftovers; the file itself is whole.
  EXPECT_TRUE(store::read_store_file(file).has_value());
}

}  // namespace
