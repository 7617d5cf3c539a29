/*
 * Sends one blocking POST through libcurl and turns what comes back into either a 2xx body or a
 * ChatError. exchange() checks the secret headers and the URL before anything is sent, calls
 * HttpClient::post, then sorts transport failures and HTTP statuses into error kinds. post() makes
 * a fresh easy handle per call and collects the reply in a Transfer through the two callbacks,
 * while connections, DNS answers and TLS sessions live in the Shared object that create() sets up.
 * create() has to succeed first, since it also runs libcurl's global initialisation.
 */
#include "quelt_llm_core/http.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "base/unicode.hpp"

namespace quelt_llm_core::http {

namespace {

struct GlobalInit {
  CURLcode code = CURLE_OK;
};

// Runs curl_global_init once per process and keeps its code, so a failed initialisation is
// reported to later create() calls too and is not retried.
const GlobalInit& global_init() {
  static std::once_flag once;
  static GlobalInit init;
  std::call_once(once, [] { init.code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return init;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct Transfer {
  std::string body;
  bool too_large = false;
  int head_status = 0;     // status of the latest status line seen
  bool head_done = false;  // the final reply's head ended
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 200 OK": the code follows the first blank.
    const auto sp = line.find(' ');
    int code = 0;
    if (sp != std::string_view::npos) {
      // Digits accumulate until the first non-digit, so "503 " gives 5, 50, 503; the cut above 999
      // keeps a long run of digits from overflowing int. A line without a blank leaves the code at
      // 0.
      for (std::size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        code = code * 10 + (line[i] - '0');
        if (code > 999) break;
      }
    }
    t->head_status = code;
  } else if (line == "\r\n" || line == "\n") {
    // Interim 1xx heads are followed by the real one.
    if (t->head_status >= 200) t->head_done = true;
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Tested before appending, so the body never grows past kMaxReplyBytes; a reply of exactly that
  // size is still accepted.
  if (t->body.size() + n > kMaxReplyBytes) {
    t->too_large = true;
    return 0;  // aborts the transfer
  }
  t->body.append(data, n);
  return n;
}

std::string header_line(const Header& h) {
  // libcurl drops a header given as "name:" with nothing after it; "name;" sends it empty.
  if (h.value.empty()) return h.name + ";";
  return h.name + ": " + h.value;
}

}  // namespace

// Connections, DNS answers and TLS sessions shared by the calls of one client.
struct HttpClient::Shared {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];

  // The mutexes are members and so still exist while this body runs, which matters because
  // curl_share_cleanup calls the lock callbacks.
  ~Shared() {
    if (share != nullptr) curl_share_cleanup(share);
  }

  // libcurl passes the kind of data, which serves as an index, so each kind has its own mutex.
  // Shared and exclusive access are both taken as exclusive.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Shared*>(user)->locks[data].unlock(); }
};

// A failed step returns early and the Shared destructor releases the share handle. The options are
// chained on rc, so it holds the first error.
std::expected<std::shared_ptr<const HttpClient>, std::string> HttpClient::create(
    std::chrono::milliseconds total_timeout) {
  const GlobalInit& init = global_init();
  if (init.code != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(init.code)));
  auto shared = std::make_shared<Shared>();
  shared->share = curl_share_init();
  if (shared->share == nullptr) return std::unexpected(std::string("curl_share_init falló"));
  CURLSHcode rc = curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
  if (rc == CURLSHE_OK) rc = curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
  // The raw pointer stays valid because the object lives on the heap; moving the shared_ptr into
  // the client does not move it.
  if (rc == CURLSHE_OK) rc = curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  if (rc == CURLSHE_OK) rc = curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  if (rc == CURLSHE_OK) rc = curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  if (rc == CURLSHE_OK) rc = curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  if (rc != CURLSHE_OK) return std::unexpected(std::string(curl_share_strerror(rc)));
  return std::shared_ptr<const HttpClient>(new HttpClient(total_timeout, std::move(shared)));
}

// Returns a Reply for 4xx and 5xx statuses too; only a transfer that could not be set up or
// completed becomes a Failure.
std::expected<Reply, Failure> HttpClient::post(std::string_view url, const std::vector<Header>& headers,
                                               std::string_view body) const {
  // Everything the transfer points at is declared before the handle, so it outlives it.
  std::unique_ptr<curl_slist, SlistDeleter> list;
  Transfer transfer;
  char error_buffer[CURL_ERROR_SIZE] = {0};
  const std::string url_text(url);
  auto append = [&](const std::string& line) {
    // On failure curl_slist_append returns null and leaves the old list intact, still owned by
    // list. On success the head may be the same pointer as before, so ownership is released before
    // the reset; a reset alone would free the list it is about to hold.
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next == nullptr) return false;
    (void)list.release();
    list.reset(next);
    return true;
  };
  for (const Header& h : headers) {
    if (!append(header_line(h))) return std::unexpected(Failure{Failure::Stage::Send, "sin memoria para las cabeceras"});
  }
  // Large bodies would otherwise wait for a "100 Continue" first.
  if (!append("Expect:")) return std::unexpected(Failure{Failure::Stage::Send, "sin memoria para las cabeceras"});

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected(Failure{Failure::Stage::Send, "curl_easy_init falló"});
  CURL* c = easy.get();

  curl_easy_setopt(c, CURLOPT_SHARE, shared_->share);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_URL, url_text.c_str());
  // Only the web schemes: an endpoint text never reaches files or other protocols.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl does not copy the body, so the caller's view must stay valid until the perform
  // returns. The explicit size lets the body contain zero bytes.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Redirects would carry the key headers to whatever host they name.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // Checked before rc's own text, since the abort from on_body reaches this point as a plain
    // write error.
    if (transfer.too_large) {
      return std::unexpected(Failure{Failure::Stage::TooLarge, fmt::format("más de {} bytes", kMaxReplyBytes)});
    }
    std::string detail = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(rc));
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    // Once the final head has arrived a failure counts as reading the body; before that, connect,
    // TLS and send errors all count as Send.
    const auto stage = transfer.head_done ? Failure::Stage::ReadBody : Failure::Stage::Send;
    return std::unexpected(Failure{stage, std::move(detail)});
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return Reply{static_cast<int>(status), std::move(transfer.body)};
}

// Accepts tab and everything from 32 up except 127, so CR, LF and NUL are refused; a line break
// would otherwise start a new header. Bytes of 128 and above pass, hence the cast to unsigned.
bool valid_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b == 9 || (b >= 32 && b != 127);
  });
}

std::optional<std::string_view> reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return std::nullopt;
  }
}

// Status 503 gives "503 Service Unavailable"; a number that reason_phrase does not list, such as
// 599, gets a placeholder phrase.
std::string status_line(int status) {
  const auto phrase = reason_phrase(status);
  return fmt::format("{} {}", status, phrase ? *phrase : std::string_view("<unknown status code>"));
}

// Decides from the text of the URL alone, without resolving names: plain http counts as remote
// unless the host is localhost or a loopback literal. Another name that resolves to loopback still
// counts as remote.
bool is_plain_http_to_remote(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return true;  // cannot tell: treat as remote
  const std::string text(url);
  // The same guess libcurl makes for a URL without a scheme (plain HTTP).
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return false;  // not a URL: the send itself fails
  }
  char* scheme = nullptr;
  char* host = nullptr;
  const bool got = curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                   curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
  // Copied before curl_free, which also accepts the null left by a failed lookup. Lower case makes
  // "LocalHost" match the comparison below.
  std::string s = scheme != nullptr ? base::to_lower_ascii(scheme) : std::string();
  std::string h = host != nullptr ? base::to_lower_ascii(host) : std::string();
  curl_free(scheme);
  curl_free(host);
  if (!got) return false;
  if (s != "http") return false;
  if (h == "localhost") return false;
  // libcurl returns an IPv6 host in brackets, which inet_pton rejects: "[::1]" becomes "::1" and
  // is then recognised as loopback.
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) != 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
    return !IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return true;
}

std::string build_failure_text(std::string_view library_error) {
  return fmt::format("no se pudo construir el cliente HTTP: {}", library_error);
}

std::expected<std::string, ChatError> exchange(const HttpClient& client, const Exchange& request,
                                               const ErrorMessageReader& error_message) {
  bool has_secret = false;
  for (const Header& h : request.headers) {
    if (!h.secret) continue;
    has_secret = true;
    if (!valid_header_value(h.value)) return std::unexpected(ChatError::backend("api key con bytes inválidos"));
  }
  // Comes before post(), so that a key is not handed to an unencrypted remote connection. Requests
  // without a secret header may still use plain HTTP.
  if (has_secret && is_plain_http_to_remote(request.url)) {
    return std::unexpected(ChatError::network(fmt::format(
        "{}: la api key no se envía por HTTP sin cifrar a un host remoto (usa https)", request.operation)));
  }

  auto reply = client.post(request.url, request.headers, request.body);
  if (!reply) {
    const Failure& f = reply.error();
    switch (f.stage) {
      case Failure::Stage::Send:
        return std::unexpected(ChatError::network(fmt::format("{}: {}", request.operation, f.detail)));
      case Failure::Stage::ReadBody:
        return std::unexpected(ChatError::network(fmt::format("leer body: {}", f.detail)));
      case Failure::Stage::TooLarge:
        return std::unexpected(ChatError::backend(fmt::format("respuesta demasiado grande: {}", f.detail)));
    }
  }
  const int status = reply->status;
  if (status == 401 || status == 403) return std::unexpected(ChatError::invalid_credential());
  if (status == 429) return std::unexpected(ChatError::rate_limited());
  // Redirects are not followed, so a 3xx ends up here as a backend error as well.
  if (status < 200 || status > 299) {
    std::optional<std::string> message;
    // The provider's reader gets the first try; nullopt falls back to the raw body, converted to
    // valid UTF-8. An empty message counts as found and is used as it stands.
    if (error_message) message = error_message(reply->body);
    if (!message) message = base::from_utf8_lossy(reply->body);
    return std::unexpected(ChatError::backend(fmt::format("HTTP {}: {}", status_line(status), *message)));
  }
  return std::move(reply->body);
}

}  // namespace quelt_llm_core::http
