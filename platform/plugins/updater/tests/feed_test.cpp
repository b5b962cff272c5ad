// The check and the download against a local HTTPS server with a test certificate
// authority: the manifest's keys and rules, the version rule, the failure texts.
#include <gtest/gtest.h>

#include "updater/updater.hpp"
#include "updater_test/feed.hpp"

namespace {

using namespace updater_test;

class Feed : public ::testing::Test {
 protected:
  // Builds the suite's shared fixtures once, in the order they depend on one another: the
  // temporary folder first, since the authority, the key and every server keep their files under
  // it, then the authority, whose certificate each server presents. failure_of keeps whatever went
  // wrong as text in setup_failure_, so a failed start is reported by SetUp in every test rather
  // than leaving tests to use pointers that were never set.
  static void SetUpTestSuite() {
    setup_failure_ = failure_of([] {
      dir_ = new TempDir();
      ca_ = new TestCa(make_ca(dir_->path()));
      key_ = new Key(make_key(dir_->path(), "release"));
      server_ = new HttpsServer(*ca_, dir_->path() / "www");
      http2_ = new Http2Server(*ca_, dir_->path() / "www2");
      trickle_ = new TrickleServer(*ca_, dir_->path());
      write_text(dir_->path() / "archive.tar.gz", "archive bytes");
      // The signature covers the bytes just written, together with a text that names version
      // 2.0.0, the version that release_at and release_for give every Release.
      archive_sig_ = text::base64_encode(sign(*key_, dir_->path() / "archive.tar.gz", "version:2.0.0"));
      // The served body equals the signed file's bytes, so a download of this path verifies
      // against archive_sig_.
      server_->put("archive.tar.gz", 200, "OK", "archive bytes", "Content-Type: application/octet-stream\r\n");
    });
  }
  void SetUp() override { ASSERT_EQ(setup_failure_, "") << "the suite's servers and keys did not start"; }
  // Deletes in the reverse order of creation, the folder last because everything else lives in it;
  // pointers that SetUpTestSuite never reached are still null, and deleting null does nothing.
  static void TearDownTestSuite() {
    delete trickle_;
    delete http2_;
    delete server_;
    delete key_;
    delete ca_;
    delete dir_;
  }

  // One HTTPS endpoint on the local server, the release key, and the test authority as the only
  // trust root, so the local certificate is accepted.
  static updater::Settings settings(const std::string& path) {
    updater::Settings s;
    s.endpoints = {server_->url(path)};
    s.pubkey = key_->pubkey_b64();
    s.trust_roots = ca_->ca_cert.string();
    return s;
  }
  // Each call puts the body again before the check, so a reused path serves the newest body. A
  // build error is returned in the same Result as a check error, so callers treat the two alike.
  // The running version is always 1.0.0.
  static updater::Result<std::optional<updater::Release>> check(const std::string& path, const std::string& body,
                                                               int status = 200, const std::string& reason = "OK") {
    server_->put(path, status, reason, body, "Content-Type: application/json\r\n");
    auto built = updater::Updater::build(settings(path), "1.0.0");
    if (!built) return std::unexpected(built.error());
    return built->check();
  }
  // rest must be empty or start with a comma: manifest("name", "2.0.0", ",\"url\":\"u\"") gives
  // {"name":"2.0.0","url":"u"}.
  static std::string manifest(const std::string& version_key, const std::string& version, const std::string& rest) {
    return "{\"" + version_key + "\":\"" + version + "\"" + rest + "}";
  }

  static inline std::string setup_failure_;
  static inline TempDir* dir_ = nullptr;
  static inline TestCa* ca_ = nullptr;
  static inline Key* key_ = nullptr;
  static inline HttpsServer* server_ = nullptr;
  static inline Http2Server* http2_ = nullptr;
  static inline TrickleServer* trickle_ = nullptr;
  static inline std::string archive_sig_;

  // Makes a Release without a check. The signature is always archive_sig_, so only a body of
  // exactly "archive bytes" can verify, whatever url serves it.
  static updater::Release release_at(const std::string& url, const updater::Settings& s) {
    updater::Release r;
    r.version = "2.0.0";
    r.download_url = url;
    r.signature = archive_sig_;
    r.settings = std::make_shared<updater::Settings>(s);
    return r;
  }
};

TEST_F(Feed, ManifestsAndTheirOutcomes) {
  const std::string flat = ",\"url\":\"https://example.invalid/a.tar.gz\",\"signature\":\"c2ln\"";
  const std::string ours = ",\"platforms\":{\"linux-x86_64\":{\"url\":\"https://example.invalid/l.tar.gz\",\"signature\":\"bA==\"}}";
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string error;        // "" when the check succeeds
    std::string version;      // "" when there is no update
    std::string url;
  };
  // An empty error means the check must succeed; after that, an empty version means it must report
  // no update, and otherwise the release's version and url are compared.
  const std::vector<Case> cases = {
      {"newer, flat", 200, manifest("version", "2.0.0", flat + ",\"notes\":\"Fixes\",\"pub_date\":\"2026-01-01T00:00:00Z\""), "", "2.0.0",
       "https://example.invalid/a.tar.gz"},
      {"name for version", 200, manifest("name", "2.0.0", flat), "", "2.0.0", "https://example.invalid/a.tar.gz"},
      {"leading v", 200, manifest("version", "v2.0.0", flat), "", "2.0.0", "https://example.invalid/a.tar.gz"},
      {"our platform", 200, manifest("version", "2.0.0", ours), "", "2.0.0", "https://example.invalid/l.tar.gz"},
      {"same version", 200, manifest("version", "1.0.0", flat), "", "", ""},
      {"older version", 200, manifest("version", "0.9.9", flat), "", "", ""},
      {"pre-release of the running version", 200, manifest("version", "1.0.0-rc.1", flat), "", "", ""},
      {"no content", 204, "", "", "", ""},
      {"not found: passed over", 404, "nothing here", std::string(updater::kNoValidReleaseJson), "", ""},
      {"server error: passed over", 500, "{}", std::string(updater::kNoValidReleaseJson), "", ""},
      {"no url", 200, manifest("version", "2.0.0", ",\"signature\":\"c2ln\""), std::string(updater::kUrlMissing), "", ""},
      {"no signature", 200, manifest("version", "2.0.0", ",\"url\":\"https://example.invalid/a\""),
       std::string(updater::kSignatureMissing), "", ""},
      {"other platforms only", 200,
       manifest("version", "2.0.0", ",\"platforms\":{\"darwin-x86_64\":{\"url\":\"https://x/a\",\"signature\":\"c2ln\"}}"),
       updater::fallback_platforms_not_found(updater::Settings::default_targets()), "", ""},
  };
  // Each case gets its own path, m0.json, m1.json and so on, so a case never receives an earlier
  // case's body.
  int n = 0;
  for (const Case& c : cases) {
    // Any status other than 200 is sent with the reason "Other"; the 204 case sends an empty body.
    auto result = check("m" + std::to_string(n++) + ".json", c.body, c.status, c.status == 200 ? "OK" : "Other");
    if (!c.error.empty()) {
      ASSERT_FALSE(result.has_value()) << c.what;
      EXPECT_EQ(result.error().message, c.error) << c.what;
      continue;
    }
    // gtest evaluates the streamed message only when the assertion fails, so error() is reached
    // only when the result holds no value.
    ASSERT_TRUE(result.has_value()) << c.what << ": " << result.error().message;
    if (c.version.empty()) {
      EXPECT_FALSE(result->has_value()) << c.what;
      continue;
    }
    ASSERT_TRUE(result->has_value()) << c.what;
    EXPECT_EQ((*result)->version, c.version) << c.what;
    EXPECT_EQ((*result)->download_url, c.url) << c.what;
  }
  // Fixes the default targets and their order: the tree platform is tried before the plain one.
  EXPECT_EQ(updater::fallback_platforms_not_found(updater::Settings::default_targets()),
            "None of the fallback platforms `[linux-x86_64-tree, linux-x86_64]` were found in the response "
            "`platforms` object");
}

TEST_F(Feed, UnreadableManifestsCarryTheReadersText) {
  // A body that is not JSON, a version that does not parse, and an array where an object is read.
  for (const std::string& body : {std::string("{not json"), manifest("version", "two", ",\"url\":\"u\",\"signature\":\"s\""),
                                 std::string("[1,2]")}) {
    auto result = check("bad.json", body);
    ASSERT_FALSE(result.has_value()) << body;
    // Each failure must carry the reader's own text, not the generic text of an endpoint without a
    // valid release.
    EXPECT_NE(result.error().message, updater::kNoValidReleaseJson) << body;
    EXPECT_FALSE(result.error().message.empty());
  }
}

TEST_F(Feed, ReleaseRecordCarriesNotesAndPlatformKey) {
  // The doubled backslash reaches the JSON as an escape sequence, which the reader turns into a
  // real line break.
  auto result = check("notes.json", manifest("version", "2.0.0", ",\"notes\":\"Line one\\nLine two\",\"platforms\":{"
                                                                  "\"linux-x86_64\":{\"url\":\"https://x/a\",\"signature\":\"c2ln\"}}"));
  ASSERT_TRUE(result.has_value() && result->has_value());
  EXPECT_EQ((*result)->notes, "Line one\nLine two");
  EXPECT_EQ((*result)->target, "linux-x86_64");
  EXPECT_EQ((*result)->current_version, "1.0.0");
}

TEST_F(Feed, SettingsErrors) {
  updater::Settings none;
  EXPECT_EQ(updater::Updater::build(none, "1.0.0").error().message, updater::kNoEndpoints);
  updater::Settings plain = settings("x.json");
  plain.endpoints = {"http://127.0.0.1/latest.json"};
  EXPECT_EQ(updater::Updater::build(plain, "1.0.0").error().message, updater::kInsecureEndpoint);

  // The JSON keys are camelCase and are read into the snake_case fields checked below.
  auto parsed = updater::settings_from_json(
      {{"endpoints", {"https://a/b"}}, {"pubkey", "k"}, {"requireSignedVersion", true}, {"trustRoots", "/ca.pem"}});
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->endpoints, std::vector<std::string>{"https://a/b"});
  EXPECT_TRUE(parsed->require_signed_version);
  EXPECT_EQ(parsed->trust_roots, "/ca.pem");
  // An endpoints value that is a string rather than an array is refused.
  EXPECT_FALSE(updater::settings_from_json({{"endpoints", "https://a"}}).has_value());
}

TEST_F(Feed, ServerOutsideTheTrustRootsIsRefused) {
  updater::Settings s = settings("m0.json");
  s.trust_roots.reset();  // the system's roots do not know the test authority
  server_->put("m0.json", 200, "OK", manifest("version", "2.0.0", ",\"url\":\"u\",\"signature\":\"s\""));
  auto result = updater::Updater::build(s, "1.0.0")->check();
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message.find("certificate"), std::string::npos) << result.error().message;
}

TEST_F(Feed, RedirectToPlainHttpIsRefused) {
  // A 302 to plain http on the same port as the HTTPS server.
  server_->put("moved.json", 302, "Found", "", "Location: http://127.0.0.1:" + std::to_string(server_->port()) + "/m0.json\r\n");
  auto result = updater::Updater::build(settings("moved.json"), "1.0.0")->check();
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message.find("http"), std::string::npos) << result.error().message;
  // A refused redirect must not be reported as an endpoint that has no valid release.
  EXPECT_NE(result.error().message, updater::kNoValidReleaseJson);

  // A redirect to https is followed.
  server_->put("good.json", 200, "OK", manifest("version", "2.0.0", ",\"url\":\"u\",\"signature\":\"s\""));
  server_->put("moved2.json", 301, "Moved Permanently", "", "Location: " + server_->url("good.json") + "\r\n");
  auto followed = updater::Updater::build(settings("moved2.json"), "1.0.0")->check();
  ASSERT_TRUE(followed.has_value()) << followed.error().message;
  EXPECT_TRUE(followed->has_value());
}

TEST_F(Feed, DownloadVerifiesOrReportsTheStatus) {
  auto release_for = [&](const std::string& path, const std::string& signature) {
    updater::Release r;
    r.version = "2.0.0";
    r.download_url = server_->url(path);
    r.signature = signature;
    // Only the key and the trust roots of these settings are used; the path is never fetched.
    r.settings = std::make_shared<updater::Settings>(settings("unused"));
    return r;
  };
  auto good = updater::download(release_for("archive.tar.gz", archive_sig_));
  ASSERT_TRUE(good.has_value()) << good.error().message;
  EXPECT_EQ(std::string(good->begin(), good->end()), "archive bytes");

  server_->put("gone.tar.gz", 404, "Not Found", "missing");
  auto missing = updater::download(release_for("gone.tar.gz", archive_sig_));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "`Download request failed with status: 404 Not Found`");

  // Differs from the signed bytes in its last byte only, so the status is 200 and verification
  // alone must fail.
  server_->put("tampered.tar.gz", 200, "OK", "archive bytez");
  auto tampered = updater::download(release_for("tampered.tar.gz", archive_sig_));
  ASSERT_FALSE(tampered.has_value());
  EXPECT_EQ(tampered.error().message, updater::kSignatureVerificationFailed);

  auto small = release_for("archive.tar.gz", archive_sig_);
  auto capped = std::make_shared<updater::Settings>(*small.settings);
  // "archive bytes" is 13 bytes, more than the 5 allowed, so the download must fail.
  capped->max_archive_size = 5;
  small.settings = capped;
  EXPECT_FALSE(updater::download(small).has_value());
}

TEST_F(Feed, DownloadFailureTextHasTheReasonPhraseOverBothProtocols) {
  // Over HTTP/1.1 the server's own phrase is kept; where the wire has none (always over
  // HTTP/2) the standard phrase of the code stands in.
  struct Case {
    const char* what;
    int status;
    std::string reason;  // sent by the HTTP/1.1 server
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"standard phrase", 404, "Not Found", "404 Not Found"},
      {"the server's own phrase", 404, "Nothing Here", "404 Nothing Here"},
      {"no phrase", 503, "", "503 Service Unavailable"},
      {"no phrase, a code without a standard one", 599, "", "599"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = "status" + std::to_string(n++) + ".tar.gz";
    // An empty reason sends a status line without a phrase.
    server_->put(path, c.status, c.reason, "none");
    auto result = updater::download(release_at(server_->url(path), settings("unused")));
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error().message, "`Download request failed with status: " + c.shown + "`") << c.what;
  }

  // nghttpd speaks HTTP/2 only, so these transfers are HTTP/2 ones.
  http2_->put("archive.tar.gz", "archive bytes");
  auto good = updater::download(release_at(http2_->url("archive.tar.gz"), settings("unused")));
  ASSERT_TRUE(good.has_value()) << good.error().message;
  EXPECT_EQ(std::string(good->begin(), good->end()), "archive bytes");
  // This path was never put on the HTTP/2 server, so its 404 comes without a phrase and "Not
  // Found" must come from the code.
  auto missing = updater::download(release_at(http2_->url("gone.tar.gz"), settings("unused")));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "`Download request failed with status: 404 Not Found`");
}

TEST_F(Feed, TricklingFeedIsCutOffByTheTransferLimits) {
  // The limits are set short here; the defaults bound a transfer to a minute for the
  // manifest and an hour for the archive, with a floor of 1 KiB/s over 30 s.
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    bool manifest;  // else the archive
    int every_ms;   // one byte every so many milliseconds
    updater::TransferLimits limits;
    std::string error;  // a part of the HTTP client's message
  };
  // A whole-transfer limit of one second, with a speed floor of 1 over 600 s that these short
  // transfers cannot reach, so only the whole-transfer limit can end them.
  const updater::TransferLimits no_floor{.manifest = 1s, .archive = 1s, .min_speed = 1, .min_speed_window = 600s};
  // Whole-transfer limits of ten minutes, with a floor of 100 over one second: one byte every 200
  // ms is 5 bytes a second and falls below it well before either limit.
  const updater::TransferLimits floor{.manifest = 600s, .archive = 600s, .min_speed = 100, .min_speed_window = 1s};
  const std::vector<Case> cases = {
      {"manifest past its whole-transfer limit", true, 20, no_floor, "timed out"},
      {"archive past its whole-transfer limit", false, 20, no_floor, "timed out"},
      {"manifest below the speed floor", true, 200, floor, "too slow"},
      {"archive below the speed floor", false, 200, floor, "too slow"},
  };
  for (const Case& c : cases) {
    updater::Settings s = settings("unused");
    s.limits = c.limits;
    std::string message;
    if (c.manifest) {
      s.endpoints = {trickle_->url_every(c.every_ms, "latest.json")};
      auto result = updater::Updater::build(s, "1.0.0")->check();
      ASSERT_FALSE(result.has_value()) << c.what;
      message = result.error().message;
    } else {
      // The archive is fetched with the same limits, read from the settings that the Release
      // carries.
      auto result = updater::download(release_at(trickle_->url_every(c.every_ms, "archive.tar.gz"), s));
      ASSERT_FALSE(result.has_value()) << c.what;
      message = result.error().message;
    }
    // Only a part of the message is compared, since the rest of the text comes from the HTTP
    // client.
    EXPECT_NE(message.find(c.error), std::string::npos) << c.what << ": " << message;
  }
}

}  // namespace
