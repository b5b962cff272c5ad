// Signatures made with the real minisign program, checked by our verifier.
#include <gtest/gtest.h>

#include "updater/updater.hpp"
#include "updater_test/feed.hpp"

namespace {

using namespace updater_test;

// verify_minisign takes the signed data as a byte vector, so this copies the text's bytes into
// one.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Replaces line `index` (0-based) of a signature file's text.
std::string with_line(const std::string& text, std::size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // at() throws std::out_of_range for an index past the last line, so a case that names a missing
  // line fails loudly.
  lines.at(index) = line;
  std::string out;
  // Every line, the last one too, gets a newline back, whether or not the input ended with one.
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::string decode(const std::string& b64) {
  // Through the shell's base64, to stay independent of the code under test.
  TempDir dir;
  write_text(dir.path() / "in", b64);
  // The decoded bytes are the program's standard output, so a signature line's raw bytes come back
  // in a std::string.
  return run("base64 -d " + quote(dir.path() / "in")).output;
}

class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Keys and the archive are made once for the whole suite, and any failure while making them is
    // kept as text in setup_failure_ for SetUp to check.
    setup_failure_ = failure_of([] {
      dir_ = new TempDir();
      key_ = new Key(make_key(dir_->path(), "release"));
      other_ = new Key(make_key(dir_->path(), "other"));
      // This file is what sig signs, so its text must stay equal to kData, the bytes every test
      // verifies.
      write_text(dir_->path() / "archive", "the archive's bytes\n");
    });
  }
  // Each test stops at once when suite setup failed, before it would dereference a null key_ or
  // dir_.
  void SetUp() override { ASSERT_EQ(setup_failure_, "") << "the suite's servers and keys did not start"; }
  // delete on a null pointer does nothing, so this also holds when setup stopped part way.
  static void TearDownTestSuite() {
    delete key_;
    delete other_;
    delete dir_;
  }
  // Signs the archive on disk with the release key, with comment as its trusted comment. It
  // base64-encodes the whole signature file, as verify_minisign takes it. legacy picks the other
  // of the two algorithms.
  static std::string sig(const std::string& comment, bool legacy = false) {
    return text::base64_encode(sign(*key_, dir_->path() / "archive", comment, legacy));
  }
  static updater::Result<void> verify(const std::string& data, const std::string& signature_b64,
                                      const std::string& announced = "1.5.0", bool require = false,
                                      const Key* key = nullptr) {
    // A null key means the release key. announced is the version the caller expects, and require
    // demands that the signature name one.
    return updater::verify_minisign(bytes_of(data), signature_b64, (key ? key : key_)->pubkey_b64(), announced,
                                    require);
  }
  static inline std::string setup_failure_;
  static inline TempDir* dir_ = nullptr;
  static inline Key* key_ = nullptr;
  static inline Key* other_ = nullptr;
};

const std::string kData = "the archive's bytes\n";

TEST_F(Minisign, GoodSignaturesOfBothAlgorithmsVerify) {
  // The version is found among other tab-separated fields and matches the default announced 1.5.0.
  EXPECT_TRUE(verify(kData, sig("timestamp:1\tfile:a.tar.gz\tversion:1.5.0")).has_value());
  EXPECT_TRUE(verify(kData, sig("version:1.5.0", /*legacy=*/true)).has_value());
  // No version named, not required.
  EXPECT_TRUE(verify(kData, sig("timestamp:1\tfile:a.tar.gz")).has_value());
}

TEST_F(Minisign, FailuresHaveTheirTexts) {
  const std::string named = sig("timestamp:1\tversion:1.5.0");
  const std::string unnamed = sig("timestamp:1");
  const std::string legacy = sig("version:1.5.0", true);
  // The decoded file has four lines: untrusted comment, signature, trusted comment and global
  // signature. The cases below edit them one at a time.
  const std::string sig_text = decode(named);

  std::stringstream lines(sig_text);
  std::string l0, l1, l2, l3;
  std::getline(lines, l0); std::getline(lines, l1); std::getline(lines, l2); std::getline(lines, l3);
  std::string sig_bytes = decode(l1);
  // The 74 bytes are two algorithm bytes, an eight-byte key id and a 64-byte signature.
  // Overwriting the first two gives an algorithm the verifier rejects.
  ASSERT_EQ(sig_bytes.size(), 74u);
  std::string other_algorithm = sig_bytes;
  other_algorithm[0] = 'X';
  other_algorithm[1] = 'X';

  struct Case {
    const char* what;
    std::string data, signature, announced;
    bool require;
    const Key* key;
    std::string expected;
  };
  // In the changed trusted comment case the announced version equals the forged 9.9.9, so only the
  // signature over the trusted comment can reject it. The cut file keeps just the first two lines.
  const std::vector<Case> cases = {
      {"wrong key", kData, named, "1.5.0", false, other_, std::string(updater::kWrongKey)},
      {"changed archive", kData + "x", named, "1.5.0", false, nullptr,
       std::string(updater::kSignatureVerificationFailed)},
      {"changed archive, legacy", kData + "x", legacy, "1.5.0", false, nullptr,
       std::string(updater::kSignatureVerificationFailed)},
      {"changed trusted comment", kData, text::base64_encode(with_line(sig_text, 2, "trusted comment: timestamp:1\tversion:9.9.9")),
       "9.9.9", false, nullptr, std::string(updater::kSignatureVerificationFailed)},
      {"version differs", kData, named, "1.5.1", false, nullptr, updater::signed_version_mismatch("1.5.0", "1.5.1")},
      {"version required", kData, unnamed, "1.5.0", true, nullptr, updater::signed_version_required()},
      {"other algorithm", kData, text::base64_encode(with_line(sig_text, 1, text::base64_encode(other_algorithm))), "1.5.0", false, nullptr,
       std::string(updater::kUnexpectedAlgorithm)},
      {"broken signature line", kData, text::base64_encode(with_line(sig_text, 1, "not*base64")), "1.5.0", false, nullptr,
       std::string(updater::kInvalidEncoding)},
      {"cut signature file", kData, text::base64_encode(l0 + "\n" + l1 + "\n"), "1.5.0", false, nullptr,
       std::string(updater::kInvalidEncoding)},
      {"signature text not base64", kData, "this is not base64!", "1.5.0", false, nullptr,
       updater::signature_not_base64("this is not base64!")},
  };
  // ASSERT stops at the first case that verifies, and its message names that case.
  for (const Case& c : cases) {
    auto result = verify(c.data, c.signature, c.announced, c.require, c.key);
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error().message, c.expected) << c.what;
  }
  // The message quotes the rejected text in backticks.
  EXPECT_NE(updater::signature_not_base64("abc").find("`abc`"), std::string::npos);
}

TEST_F(Minisign, NamedVersionIsComparedAsAVersion) {
  // A leading v on the announced version still matches, and a named version satisfies require.
  EXPECT_TRUE(verify(kData, sig("version:1.5.0"), "v1.5.0").has_value());
  EXPECT_TRUE(verify(kData, sig("version:1.5.0"), "1.5.0", /*require=*/true).has_value());
  // A prerelease of 1.5.0 is another version, so it does not match the announced 1.5.0.
  EXPECT_FALSE(verify(kData, sig("version:1.5.0-rc.1"), "1.5.0").has_value());
}

}  // namespace
