// check_and_download against a local HTTPS feed with a test certificate authority and
// releases signed by the real minisign program; and the one check that runs at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app_fixture.hpp"
#include "app_updater/check.hpp"

namespace {

using namespace app_updater_test;
using namespace updater_test;
using app_updater::Instant;

// The CA, keys and HTTPS server are built once for the whole suite and shared; each test gets its
// own data folder through data_.
class Check : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // failure_of turns the build into text, which SetUp requires to be empty before any test runs.
    setup_failure_ = failure_of([] {
      dir_ = new TempDir();
      ca_ = new TestCa(make_ca(dir_->path()));
      key_ = new Key(make_key(dir_->path(), "release"));
      other_ = new Key(make_key(dir_->path(), "other"));
      server_ = new HttpsServer(*ca_, dir_->path() / "www");
    });
  }
  void SetUp() override { ASSERT_EQ(setup_failure_, "") << "the suite's servers and keys did not start"; }
  static void TearDownTestSuite() {
    // Deleted in reverse order of creation, the server first, since it serves from dir_.
    delete server_;
    delete other_;
    delete key_;
    delete ca_;
    delete dir_;
  }

  // Publishes version with an archive signed by key; answers the archive's bytes.
  static std::string publish(const std::string& version, const Key& key, const std::string& notes = "") {
    const std::string name = "bladecage-" + version + ".tar.gz";
    const std::string bytes = "archive of " + version;
    write_text(dir_->path() / name, bytes);
    // Signs the archive with a trusted comment that names the version.
    const std::string sig = text::base64_encode(sign(key, dir_->path() / name, "timestamp:1\tversion:" + version));
    server_->put(name, 200, "OK", bytes, "Content-Type: application/octet-stream\r\n");
    // Only a linux-x86_64 entry is given, so a feed without it has to be written by hand.
    Json manifest = {{"version", version},
                     {"platforms", {{"linux-x86_64", {{"url", server_->url(name)}, {"signature", sig}}}}}};
    if (!notes.empty()) manifest["notes"] = notes;
    // latest.json is replaced on every publish, so the feed points at the last version published.
    server_->put("latest.json", 200, "OK", manifest.dump(), "Content-Type: application/json\r\n");
    return bytes;
  }
  static Json settings() {
    // trustRoots lets the updater accept the local server's test certificate; pubkey is always the
    // release key, so archives signed by other_ fail.
    return {{"endpoints", {server_->url("latest.json")}},
            {"pubkey", key_->pubkey_b64()},
            {"trustRoots", ca_->ca_cert.string()}};
  }
  // A fixed clock for the now argument: at(100) stamps the instant {100, 0}.
  static std::function<Instant()> at(std::int64_t secs) {
    return [secs] { return Instant{secs, 0}; };
  }
  // The lock is held only while the version is copied out.
  static std::optional<std::string> pending_version(const UpdateApp& app) {
    auto p = app.state().pending.lock();
    if (!p->has_value()) return std::nullopt;
    return (*p)->update.version;
  }
  static std::optional<Instant> waiting(const UpdateApp& app) { return *app.state().waiting_since.lock(); }

  TempDir data_;
  static inline std::string setup_failure_;
  static inline TempDir* dir_ = nullptr;
  static inline TestCa* ca_ = nullptr;
  static inline Key* key_ = nullptr;
  static inline Key* other_ = nullptr;
  static inline HttpsServer* server_ = nullptr;
};

TEST_F(Check, ANewerReleaseIsDownloadedOnceAndKeptWhileTheFeedMovesOn) {
  UpdateApp app(data_, settings());
  const std::string bytes = publish("2.0.0", *key_, "What is new");
  // The check at 100 stores 2.0.0 with its notes and bytes, and stamps waiting_since as {100, 0}.
  ASSERT_TRUE(app_updater::check_and_download(app.handle(), at(100)).has_value());
  {
    auto p = app.state().pending.lock();
    ASSERT_TRUE(p->has_value());
    EXPECT_EQ((*p)->update.version, "2.0.0");
    EXPECT_EQ((*p)->update.notes, "What is new");
    EXPECT_EQ(std::string((*p)->bytes.begin(), (*p)->bytes.end()), bytes);
  }
  EXPECT_EQ(waiting(app), (Instant{100, 0}));

  // Found again: a download now would fail, so success shows that none was made.
  server_->put("bladecage-2.0.0.tar.gz", 404, "Not Found", "");
  // This succeeds only because 2.0.0 is already pending and the download is skipped; waiting_since
  // stays at 100.
  ASSERT_TRUE(app_updater::check_and_download(app.handle(), at(200)).has_value());
  EXPECT_EQ(waiting(app), (Instant{100, 0}));

  // The feed has nothing, or only the running version: the waiting update stays.
  server_->put("latest.json", 204, "No Content", "");
  // A 204 feed means no update, and the pending one is left alone.
  ASSERT_TRUE(app_updater::check_and_download(app.handle(), at(300)).has_value());
  publish("1.0.0", *key_);
  // 1.0.0 is the running version and not newer, so nothing changes.
  ASSERT_TRUE(app_updater::check_and_download(app.handle(), at(400)).has_value());
  EXPECT_EQ(pending_version(app), "2.0.0");

  // A newer one replaces it and restarts the week.
  publish("2.1.0", *key_);
  // 2.1.0 differs from the pending version, so it is downloaded and the instant becomes {500, 0}.
  ASSERT_TRUE(app_updater::check_and_download(app.handle(), at(500)).has_value());
  EXPECT_EQ(pending_version(app), "2.1.0");
  EXPECT_EQ(waiting(app), (Instant{500, 0}));
}

TEST_F(Check, FailuresStoreNothing) {
  UpdateApp app(data_, settings());
  publish("2.0.0", *key_);
  server_->put("bladecage-2.0.0.tar.gz", 404, "Not Found", "");
  // Three failures in turn: a 404 download, a signature by the other key, and a manifest without
  // this platform. After them, both slots must still be empty.
  auto missing = app_updater::check_and_download(app.handle(), at(1));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "`Download request failed with status: 404 Not Found`");

  publish("2.0.0", *other_);
  auto wrong_key = app_updater::check_and_download(app.handle(), at(1));
  ASSERT_FALSE(wrong_key.has_value());
  EXPECT_EQ(wrong_key.error().message, updater::kWrongKey);

  // A manifest with only a darwin entry, so the error text mentions fallback platforms.
  server_->put("latest.json", 200, "OK", R"({"version":"2.0.0","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})");
  auto no_platform = app_updater::check_and_download(app.handle(), at(1));
  ASSERT_FALSE(no_platform.has_value());
  EXPECT_NE(no_platform.error().message.find("fallback platforms"), std::string::npos);

  EXPECT_FALSE(pending_version(app).has_value());
  EXPECT_FALSE(waiting(app).has_value());
}

TEST_F(Check, MissingStateOrPoisonedLocksDropOrKeep) {
  publish("2.0.0", *key_);
  UpdateApp without(data_, settings(), /*with_state=*/false);
  // Without state the download still runs and succeeds, but there is nowhere to keep it.
  EXPECT_TRUE(app_updater::check_and_download(without.handle(), at(1)).has_value());

  TempDir other;
  UpdateApp poisoned(other, settings());
  // A poisoned pending lock makes store_pending give up before it touches waiting_since.
  poisoned.state().pending.poison();
  EXPECT_TRUE(app_updater::check_and_download(poisoned.handle(), at(1)).has_value());
  EXPECT_FALSE(waiting(poisoned).has_value());

  // Waiting lock poisoned: stored, the instant unchanged.
  TempDir third;
  UpdateApp stale(third, settings());
  // With only waiting_since poisoned, the update is still stored and the instant is left as it
  // was.
  stale.state().waiting_since.poison();
  EXPECT_TRUE(app_updater::check_and_download(stale.handle(), at(7)).has_value());
  EXPECT_EQ(pending_version(stale), "2.0.0");
  EXPECT_FALSE(waiting(stale).has_value());
}

TEST_F(Check, UnusableSettingsAreTheError) {
  // Empty endpoints fail while the updater is being built, before any request is made.
  UpdateApp app(data_, {{"endpoints", Json::array()}, {"pubkey", ""}});
  auto result = app_updater::check_and_download(app.handle(), at(1));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, updater::kNoEndpoints);
}

// ---- one check at a time ----------------------------------------------------------------

// A check that runs until released, then fails with "the feed stalled".
struct HeldCheck {
  std::promise<void> release;
  // A shared future lets the check thread wait on the one release the test sets.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> runs{0};
  app_updater::CheckFn fn() {
    return [this](const webview::AppHandle&) {
      ++runs;
      released.wait();
      return app_updater::CheckOutcome(std::unexpected(updater::Error{"the feed stalled"}));
    };
  }
};

// The held check occupies the flight; the second call, from another thread, must join it instead
// of running its own check.
TEST(CheckFlight, ACheckAskedForWhileOneRunsJoinsItAndTheNextStartsAfresh) {
  TempDir data;
  UpdateApp app(data);
  HeldCheck held;
  std::promise<app_updater::CheckOutcome> first;
  app_updater::run_check(app.handle(), held.fn(), [&](const app_updater::CheckOutcome& o) { first.set_value(o); });
  std::atomic<int> others{0};
  auto other = [&](const webview::AppHandle&) {
    ++others;
    return app_updater::CheckOutcome{};
  };
  // The update thread's check, asked for while the first runs, waits for that one.
  auto joined = std::async(std::launch::async, [&] { return app_updater::run_check_and_wait(app.handle(), other); });
  auto waiting = [&] {
    std::lock_guard lock(app.state().check_flight.mutex);
    return app.state().check_flight.waiting.size();
  };
  // Polls for up to 30 s until both callbacks are queued, which shows the second call joined the
  // flight.
  for (int i = 0; i < 3000 && waiting() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(waiting(), 2u);
  held.release.set_value();
  EXPECT_EQ(first.get_future().get().error().message, "the feed stalled");
  auto outcome = joined.get();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().message, "the feed stalled");
  // other never ran: the joined caller got the held check's failure.
  EXPECT_EQ(others.load(), 0);
  EXPECT_EQ(held.runs.load(), 1);

  // The flight has landed: the next call runs its own check.
  EXPECT_TRUE(app_updater::run_check_and_wait(app.handle(), other).has_value());
  EXPECT_EQ(others.load(), 1);
}

// Without UpdateState there is no flight, so the second check runs at once while the held one is
// still blocked.
TEST(CheckFlight, WithoutUpdateStateEachCheckRunsItsOwn) {
  TempDir data;
  UpdateApp app(data, Json::object(), /*with_state=*/false);
  HeldCheck held;
  std::promise<app_updater::CheckOutcome> first;
  app_updater::run_check(app.handle(), held.fn(), [&](const app_updater::CheckOutcome& o) { first.set_value(o); });
  EXPECT_TRUE(app_updater::run_check_and_wait(app.handle(), [](const webview::AppHandle&) {
                return app_updater::CheckOutcome{};
              }).has_value());
  held.release.set_value();
  // The held check still answers its own caller with its failure once released.
  EXPECT_FALSE(first.get_future().get().has_value());
}

}  // namespace
