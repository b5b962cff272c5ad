// Minisign signatures over libsodium.
//
// Public-key file: an untrusted comment line, then base64 of "Ed" + key id (8) + Ed25519
// key (32). Signature file: an untrusted comment line; base64 of the algorithm ("ED":
// the signature covers BLAKE2b-512 of the data; "Ed", the legacy form: the data itself) +
// key id (8) + signature (64); a "trusted comment: " line; base64 of the global signature
// (64) over the signature bytes followed by the trusted comment.
#include <sodium.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "semver/semver.hpp"
#include "text/text.hpp"
#include "updater/updater.hpp"

namespace updater {
namespace {

using text::base64_decode;

// Text that opens the signature file's third line; its length is cut off to leave the trusted
// comment itself (parse_signature).
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Splits at '\n' and drops one '\r' before it, so CRLF files parse the same: "a\r\nb\n" gives "a",
// "b". A final newline adds no empty last line because the loop stops once the text is used up;
// blank lines in the middle are kept.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Sizes follow the decoded key line: 2 algorithm bytes, then 8 of key id, then 32 of Ed25519 key
// (42 in all).
struct PublicKey {
  std::array<std::uint8_t, 8> key_id;
  std::array<std::uint8_t, 32> key;
};

// prehashed is set for "ED", where the signature covers the BLAKE2b-512 digest and not the data.
struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id;
  std::array<std::uint8_t, 64> signature;
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature;
};

Error encoding_error() { return Error{std::string(kInvalidEncoding)}; }

// The setting is base64 of the whole key file. The first line that is neither empty nor an
// untrusted comment is decoded again as the key line, and any later lines are never looked at.
Result<PublicKey> parse_public_key(std::string_view pubkey_b64) {
  auto text = base64_decode(pubkey_b64);
  if (!text) return std::unexpected(encoding_error());
  // The key file's text, or its key line alone.
  std::optional<std::string> raw;
  for (std::string_view line : lines_of(*text)) {
    if (line.empty() || line.starts_with("untrusted comment:")) continue;
    raw = base64_decode(line);
    break;
  }
  // raw is empty when no such line exists or it is not base64; 42 = 2 + 8 + 32.
  if (!raw || raw->size() != 42) return std::unexpected(encoding_error());
  if (raw->compare(0, 2, "Ed") != 0) return std::unexpected(Error{std::string(kUnexpectedAlgorithm)});
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

// Lines are read by position (0 to 3) and any after the fourth are ignored; 74 = 2 algorithm bytes
// + 8 key id + 64 signature.
Result<Signature> parse_signature(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrustedPrefix))
    return std::unexpected(encoding_error());
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return std::unexpected(encoding_error());
  Signature s;
  if (sig->compare(0, 2, "ED") == 0) s.prehashed = true;
  else if (sig->compare(0, 2, "Ed") == 0) s.prehashed = false;
  else return std::unexpected(Error{std::string(kUnexpectedAlgorithm)});
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  // The trusted comment is kept as text so that it can be appended to the signature bytes for the
  // global check.
  s.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

// The value of a "version:" field of the trusted comment (fields separated by tabs or
// spaces), or none.
std::optional<std::string> signed_version(std::string_view comment) {
  // Scans whitespace-separated fields and returns the first that starts with "version:":
  // "timestamp:1\tversion:1.2.0" gives "1.2.0". "version:" alone gives an empty value.
  std::size_t i = 0;
  while (i < comment.size()) {
    while (i < comment.size() && (comment[i] == '\t' || comment[i] == ' ')) ++i;
    std::size_t end = i;
    while (end < comment.size() && comment[end] != '\t' && comment[end] != ' ') ++end;
    std::string_view field = comment.substr(i, end - i);
    if (field.starts_with("version:")) return std::string(field.substr(8));
    i = end;
  }
  return std::nullopt;
}

// Exact text wins first. Otherwise one leading 'v' is dropped and both are compared as semver, so
// "v1.2.0" equals "1.2.0"; if either fails to parse, they differ.
bool same_version(std::string_view a, std::string_view b) {
  if (a == b) return true;
  auto strip = [](std::string_view v) { return v.starts_with('v') ? v.substr(1) : v; };
  auto pa = semver::parse(strip(a));
  auto pb = semver::parse(strip(b));
  return pa && pb && *pa == *pb;
}

}  // namespace

Result<void> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_b64,
                             std::string_view pubkey_b64, std::string_view announced_version,
                             bool require_signed_version) {
  // sodium_init returns 1, not a negative value, when it has already run, so calling it on every
  // verification is harmless.
  if (sodium_init() < 0) return std::unexpected(Error{"libsodium could not be initialised"});
  auto key = parse_public_key(pubkey_b64);
  if (!key) return std::unexpected(key.error());
  auto signature_text = base64_decode(signature_b64);
  if (!signature_text) return std::unexpected(Error{signature_not_base64(signature_b64)});
  auto sig = parse_signature(*signature_text);
  if (!sig) return std::unexpected(sig.error());
  // A different key id is refused before any signature math.
  if (sig->key_id != key->key_id) return std::unexpected(Error{std::string(kWrongKey)});

  bool good;
  if (sig->prehashed) {
    // BLAKE2b with the maximum output length (64 bytes) is the digest that the "ED" form signs.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest;
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    good = crypto_sign_verify_detached(sig->signature.data(), digest.data(), digest.size(), key->key.data()) == 0;
  } else {
    good = crypto_sign_verify_detached(sig->signature.data(), data.data(), data.size(), key->key.data()) == 0;
  }
  if (!good) return std::unexpected(Error{std::string(kSignatureVerificationFailed)});

  // The trusted comment is covered by the global signature: only then can its version be
  // believed.
  std::vector<std::uint8_t> global_message(sig->signature.begin(), sig->signature.end());
  // The global message is the 64 signature bytes followed by the trusted comment text, with no
  // separator.
  global_message.insert(global_message.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
  if (crypto_sign_verify_detached(sig->global_signature.data(), global_message.data(), global_message.size(),
                                  key->key.data()) != 0)
    return std::unexpected(Error{std::string(kSignatureVerificationFailed)});

  // The version is read only after the global check, so it is covered by the key.
  auto version = signed_version(sig->trusted_comment);
  if (!version) {
    // Without a version field the check passes unless require_signed_version asks for one.
    if (require_signed_version) return std::unexpected(Error{signed_version_required()});
    return {};
  }
  if (!same_version(*version, announced_version))
    return std::unexpected(Error{signed_version_mismatch(*version, announced_version)});
  return {};
}

}  // namespace updater
