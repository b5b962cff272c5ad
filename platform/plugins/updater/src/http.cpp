/*
 * Performs one HTTPS GET with libcurl per call, gathering the answer into a Transfer through two
 * callbacks. on_header records the last status line's reason phrase and checks Content-Length
 * against the cap. on_body appends bytes under the same cap. Either callback returning 0 aborts
 * curl, and too_large then tells that abort apart from other failures. The user agent is
 * process-wide state guarded by a mutex, and libcurl's global init runs once, on the first
 * request.
 */
#include "http.hpp"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "text/text.hpp"

namespace updater::detail {
namespace {

// curl_global_init must precede any easy handle; call_once in http_get runs it on the first
// request, from whichever thread makes it.
std::once_flag g_curl_once;
std::mutex g_agent_mutex;
// Read under g_agent_mutex in http_get and replaced by set_user_agent_version, which may run on
// another thread.
std::string g_agent = "bladecage-updater";

struct Transfer {
  HttpResponse response;
  // Zero means no cap, in both callbacks.
  std::uint64_t max_body = 0;
  // Set when a callback aborts for size, so that http_get reports the cap instead of curl's
  // generic write error.
  bool too_large = false;
};

// Keeps the reason phrase of the last status line: after a redirect, the final answer's.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  // Each status line, one per redirect hop or interim answer, resets the reason and the body, so
  // only the last answer's phrase and body remain.
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // "HTTP/1.1 404 Not Found": the phrase follows the second space (it may be empty).
    std::string reason;
    const auto first = line.find(' ');
    if (first != std::string_view::npos) {
      const auto second = line.find(' ', first + 1);
      // A line such as "HTTP/2 200" has no second space, so the reason stays empty and http_get
      // later fills in the standard phrase.
      if (second != std::string_view::npos) reason = std::string(line.substr(second + 1));
    }
    transfer->response.reason = std::move(reason);
    transfer->response.body.clear();
  } else if (line.size() > 15 && strncasecmp(line.data(), "content-length:", 15) == 0) {
    // Reserve the whole body at once: growing a vector by doubling would hold up to twice
    // the archive while it downloads.
    // A length that is no number is left to the cap on the body as it arrives.
    const std::uint64_t length = text::parse_decimal(text::trim_white_space(line.substr(15))).value_or(0);
    // A declared length above the cap (for example 2 GiB against the 1 GiB default) aborts before
    // any body byte arrives.
    if (transfer->max_body != 0 && length > transfer->max_body) {
      transfer->too_large = true;
      return 0;
    }
    // reserve only ever grows capacity; a smaller or unparsable (zero) length keeps what is
    // already reserved.
    if (length > transfer->response.body.capacity()) transfer->response.body.reserve(length);
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  auto& body = transfer->response.body;
  // The check runs before appending, so the body never exceeds max_body. With a cap of 100 and 90
  // bytes held, a 20-byte chunk aborts.
  if (transfer->max_body != 0 && body.size() + n > transfer->max_body) {
    transfer->too_large = true;
    return 0;
  }
  body.insert(body.end(), reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + n);
  return n;
}

}  // namespace

void set_user_agent_version(const std::string& version) {
  std::lock_guard lock(g_agent_mutex);
  g_agent = "bladecage-updater/" + version;
}

std::expected<HttpResponse, std::string> http_get(const HttpRequest& request) {
  std::call_once(g_curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // The unique_ptr frees the handle on every return path; header_list does the same for the header
  // list.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("the HTTP client could not be created"));
  CURL* h = curl.get();

  std::string agent;
  {
    std::lock_guard lock(g_agent_mutex);
    // Copied under the lock so that the text handed to curl cannot change during the transfer.
    agent = g_agent;
  }
  Transfer transfer;
  transfer.max_body = request.max_body;
  char errors[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  if (!request.accept.empty()) headers = curl_slist_append(headers, ("Accept: " + request.accept).c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Both the first request and every redirect target are limited to https, so a redirect cannot
  // switch to plain http.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // The given PEM file replaces the default CA bundle instead of being added to it.
  if (request.trust_roots) curl_easy_setopt(h, CURLOPT_CAINFO, request.trust_roots->c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errors);
  // Stops libcurl from using signals for its timeouts, which matters because transfers run on
  // threads other than the main one.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A feed that stops answering, or sends a byte now and then, must not hold a check for
  // ever: the whole transfer is bounded, and so is the slowest speed it may keep.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // The low-speed abort is set only when both the rate and the window are positive; otherwise only
  // the overall timeouts apply.
  if (request.min_speed != 0 && request.min_speed_window.count() > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.min_speed));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.min_speed_window.count()));
  }
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(h);
  // Checked before the curl code, because an abort for size also comes back from curl as a write
  // error.
  if (transfer.too_large)
    return std::unexpected("the answer of " + request.url + " is larger than " +
                           std::to_string(request.max_body) + " bytes");
  if (code != CURLE_OK) {
    // Prefers the detailed text in the error buffer and falls back to the generic text for the
    // code.
    std::string message = errors[0] != '\0' ? std::string(errors) : std::string(curl_easy_strerror(code));
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return std::unexpected("error sending request for url (" + request.url + "): " + message);
  }
  // Read only after a successful transfer; after redirects it is the last answer's status.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  // Fills in the phrase from the table when the server sent none, as with HTTP/2. A status missing
  // from the table leaves it empty.
  if (transfer.response.reason.empty()) transfer.response.reason = standard_reason_phrase(transfer.response.status);
  return std::move(transfer.response);
}

std::string_view standard_reason_phrase(long status) {
  // The phrases of the IANA HTTP status code registry (RFC 9110 and its companions).
  struct Phrase {
    long status;
    std::string_view text;
  };
  static constexpr Phrase kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Content"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // Linear search of the table. An unknown status returns an empty view; a known one points into
  // static storage and so stays valid.
  for (const Phrase& phrase : kPhrases)
    if (phrase.status == status) return phrase.text;
  return {};
}

}  // namespace updater::detail
