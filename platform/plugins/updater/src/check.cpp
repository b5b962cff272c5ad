// The release feed: the manifest, the version rule and the download.
#include <algorithm>
#include <cctype>
#include <map>

#include "http.hpp"
#include "semver/semver.hpp"
#include "updater/updater.hpp"

namespace updater {
namespace {

using webview::Json;

// One value of the manifest's `platforms` object; parse_manifest fills both fields or fails.
struct PlatformEntry {
  std::string url;
  std::string signature;
};

// Either platforms is set, or url and signature both are. parse_manifest never returns one without
// the other form, and check() relies on that when it dereferences url and signature.
struct Manifest {
  semver::Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// Only one lowercase leading 'v' is dropped, so "v1.2.0" parses as "1.2.0"; "V1.2.0" is kept as it
// is.
std::string_view strip_v(std::string_view text) { return text.starts_with('v') ? text.substr(1) : text; }

std::string type_name(const Json& value) { return value.type_name(); }

// There are three outcomes: an absent key or a JSON null gives an empty optional, a string gives
// its text, and any other type gives an error naming the key. Callers decide whether absence is an
// error.
std::expected<std::optional<std::string>, Error> optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string())
    return std::unexpected(Error{"invalid type: " + type_name(*it) + ", expected a string for the field `" + key + "`"});
  return std::optional<std::string>(it->get<std::string>());
}

// A body that is not JSON fails with the parser's own message as the error text.
Result<Manifest> parse_manifest(const std::vector<std::uint8_t>& body) {
  Json json;
  try {
    json = Json::parse(body.begin(), body.end());
  } catch (const Json::exception& e) {
    return std::unexpected(Error{e.what()});
  }
  if (!json.is_object()) return std::unexpected(Error{"invalid type: " + type_name(json) + ", expected the release object"});
  Manifest manifest;

  auto version_it = json.find("version");
  // `name` is read only when `version` is absent. A `version` of the wrong type fails and does not
  // fall back to `name`.
  if (version_it == json.end()) version_it = json.find("name");
  if (version_it == json.end()) return std::unexpected(Error{"missing field `version`"});
  if (!version_it->is_string()) return std::unexpected(Error{"invalid type: " + type_name(*version_it) + ", expected a version text"});
  auto version = semver::parse(strip_v(version_it->get_ref<const std::string&>()));
  if (!version) return std::unexpected(Error{"invalid version `" + version_it->get<std::string>() + "`: " + semver::to_string(version.error())});
  manifest.version = *version;

  auto notes = optional_text(json, "notes");
  if (!notes) return std::unexpected(notes.error());
  manifest.notes = *notes;
  auto pub_date = optional_text(json, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  manifest.pub_date = *pub_date;

  // A `platforms` key set to null counts as absent, so the top-level url and signature are then
  // required.
  if (auto it = json.find("platforms"); it != json.end() && !it->is_null()) {
    if (!it->is_object()) return std::unexpected(Error{"invalid type: " + type_name(*it) + ", expected the `platforms` object"});
    std::map<std::string, PlatformEntry> platforms;
    for (auto entry = it->begin(); entry != it->end(); ++entry) {
      const Json& value = entry.value();
      if (!value.is_object()) return std::unexpected(Error{"invalid type: " + type_name(value) + ", expected a platform object"});
      auto url = optional_text(value, "url");
      if (!url) return std::unexpected(url.error());
      auto signature = optional_text(value, "signature");
      if (!signature) return std::unexpected(signature.error());
      // Both fields are read before either is required, so a wrong type is reported ahead of a
      // missing field.
      if (!*url) return std::unexpected(Error{"missing field `url`"});
      if (!*signature) return std::unexpected(Error{"missing field `signature`"});
      platforms[entry.key()] = {**url, **signature};
    }
    manifest.platforms = std::move(platforms);
  } else {
    // In the single-platform form, a missing url or signature gets the fixed texts, while platform
    // entries get the generic "missing field" texts.
    auto url = optional_text(json, "url");
    if (!url) return std::unexpected(url.error());
    if (!*url) return std::unexpected(Error{std::string(kUrlMissing)});
    auto signature = optional_text(json, "signature");
    if (!signature) return std::unexpected(signature.error());
    if (!*signature) return std::unexpected(Error{std::string(kSignatureMissing)});
    manifest.url = *url;
    manifest.signature = *signature;
  }
  return manifest;
}

bool is_https(std::string_view url) {
  if (url.size() < 8) return false;
  std::string scheme(url.substr(0, 8));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "https://";
}

// Every feed request shares the settings' trust roots, connect timeout and minimum-speed bound.
// Only the accepted type, the body cap and the whole-transfer timeout differ between manifest and
// archive.
detail::HttpRequest request_for(const Settings& settings, std::string url, std::string accept,
                                std::uint64_t max_body, std::chrono::milliseconds timeout) {
  return {.url = std::move(url),
          .accept = std::move(accept),
          .trust_roots = settings.trust_roots,
          .max_body = max_body,
          .timeout = timeout,
          .connect_timeout = settings.limits.connect,
          .min_speed = settings.limits.min_speed,
          .min_speed_window = settings.limits.min_speed_window};
}

}  // namespace

Updater::Updater(std::shared_ptr<const Settings> settings, std::string current_version)
    : settings_(std::move(settings)), current_version_(std::move(current_version)) {}

// Endpoints are validated once, here, so check() can assume a non-empty list of https URLs. The
// settings are then frozen behind a shared pointer that each Release also holds.
Result<Updater> Updater::build(Settings settings, std::string current_version) {
  if (settings.endpoints.empty()) return std::unexpected(Error{std::string(kNoEndpoints)});
  for (const auto& endpoint : settings.endpoints)
    if (!is_https(endpoint)) return std::unexpected(Error{std::string(kInsecureEndpoint)});
  return Updater(std::make_shared<const Settings>(std::move(settings)), std::move(current_version));
}

Result<std::optional<Release>> Updater::check() const {
  // The running version is parsed on every check, so an unparsable version fails each check rather
  // than the build.
  auto current = semver::parse(current_version_);
  if (!current) return std::unexpected(Error{"invalid version `" + current_version_ + "`: " + semver::to_string(current.error())});

  std::optional<Error> last_error;
  std::optional<Manifest> found;
  for (const auto& endpoint : settings_->endpoints) {
    // A manifest larger than 16u << 20 bytes (16 MiB) is refused by the transfer itself.
    auto response = detail::http_get(request_for(*settings_, endpoint, "application/json", 16u << 20,
                                                 settings_->limits.manifest));
    if (!response) {
      last_error = Error{response.error()};
      continue;
    }
    // A 204 from any endpoint ends the search at once with no update, even if later endpoints
    // would answer with a release.
    if (response->status == 204) return std::optional<Release>();
    // A non-2xx status moves on without recording an error. If every endpoint answers that way,
    // the fixed kNoValidReleaseJson text is returned.
    if (response->status < 200 || response->status > 299) continue;
    auto manifest = parse_manifest(response->body);
    if (!manifest) {
      last_error = manifest.error();
      continue;
    }
    found = std::move(*manifest);
    // Errors from earlier endpoints are dropped once one endpoint yields a manifest.
    last_error.reset();
    break;
  }
  if (!found) return std::unexpected(last_error.value_or(Error{std::string(kNoValidReleaseJson)}));
  // Versions are compared by semver ordering. An equal or older feed version means no update, not
  // an error.
  if (!(found->version > *current)) return std::optional<Release>();

  Release release;
  release.version = semver::to_string(found->version);
  release.notes = found->notes;
  release.pub_date = found->pub_date;
  release.current_version = current_version_;
  release.settings = settings_;
  if (found->platforms) {
    const auto& targets = settings_->targets;
    const PlatformEntry* entry = nullptr;
    // The first target, in settings order, that the manifest lists is chosen. For example, targets
    // {a, b} against platforms {b, c} picks b.
    for (const auto& target : targets) {
      if (auto it = found->platforms->find(target); it != found->platforms->end()) {
        entry = &it->second;
        release.target = target;
        break;
      }
    }
    if (entry == nullptr) {
      // With exactly one target the error names only that target; with zero or several it lists
      // all of them.
      if (targets.size() == 1) return std::unexpected(Error{platform_not_found(targets.front())});
      return std::unexpected(Error{fallback_platforms_not_found(targets)});
    }
    release.download_url = entry->url;
    release.signature = entry->signature;
  } else {
    release.download_url = *found->url;
    release.signature = *found->signature;
  }
  return std::optional<Release>(std::move(release));
}

Result<std::vector<std::uint8_t>> download(const Release& release) {
  // The settings pointer is set by check(); a Release built elsewhere without it is refused.
  if (!release.settings) return std::unexpected(Error{"the release carries no updater settings"});
  const Settings& settings = *release.settings;
  auto response = detail::http_get(request_for(settings, release.download_url, "application/octet-stream",
                                               settings.max_archive_size, settings.limits.archive));
  if (!response) return std::unexpected(Error{response.error()});
  if (response->status < 200 || response->status > 299)
    return std::unexpected(Error{"`" + std::string(kDownloadFailedPrefix) + std::to_string(response->status) +
                                 (response->reason.empty() ? "" : " " + response->reason) + "`"});
  // The body is returned only after its signature verifies against the configured key and the
  // announced version; on failure the downloaded bytes are discarded.
  if (auto verified = verify_minisign(response->body, release.signature, settings.pubkey, release.version,
                                      settings.require_signed_version);
      !verified)
    return std::unexpected(verified.error());
  return std::move(response->body);
}

}  // namespace updater
