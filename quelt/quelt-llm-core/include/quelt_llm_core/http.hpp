#pragma once
// The one HTTP layer of the provider clients: a blocking POST over libcurl with a total
// time-out, no redirects, TLS verification on, no retries and a capped reply body, plus the
// exchange pattern every provider shares (key check, status-to-error mapping, error texts).
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelt_llm_core/chat.hpp"

namespace quelt_llm_core::http {

inline constexpr std::chrono::milliseconds kDefaultTimeout{60'000};
// Replies larger than this are refused rather than held in memory.
inline constexpr std::size_t kMaxReplyBytes = 16u * 1024u * 1024u;

struct Header {
  std::string name;
  std::string value;
  // Holds a credential: checked for forbidden bytes, never sent in clear to a remote host,
  // never shown.
  bool secret = false;
};

struct Reply {
  int status = 0;
  std::string body;
};

struct Failure {
  enum class Stage {
    Send,      // nothing of the reply's head arrived (connection, TLS, time-out, bad URL)
    ReadBody,  // the head arrived, the body did not (time-out, connection closed)
    TooLarge,  // the body went past kMaxReplyBytes
  };
  Stage stage;
  std::string detail;  // the HTTP library's description
};

// Shared by all calls of one provider client; safe for concurrent use. Calls share a connection
// cache, so a client can keep connections to its provider between calls.
class HttpClient {
 public:
  // Fails with the library's error text when the HTTP library cannot be set up.
  static std::expected<std::shared_ptr<const HttpClient>, std::string> create(
      std::chrono::milliseconds total_timeout = kDefaultTimeout);

  std::chrono::milliseconds timeout() const { return timeout_; }

  // One POST with the headers in the given order; the whole body is read before returning.
  std::expected<Reply, Failure> post(std::string_view url, const std::vector<Header>& headers,
                                     std::string_view body) const;

 private:
  struct Shared;
  HttpClient(std::chrono::milliseconds timeout, std::shared_ptr<Shared> shared)
      : timeout_(timeout), shared_(std::move(shared)) {}
  std::chrono::milliseconds timeout_;
  std::shared_ptr<Shared> shared_;
};

// A header value may hold TAB, 32..126 and 128..255.
bool valid_header_value(std::string_view value);

// "500 Internal Server Error", "529 <unknown status code>".
std::string status_line(int status);
// The standard reason phrase, or nullopt for codes without one.
std::optional<std::string_view> reason_phrase(int status);

// True for http URLs whose host is not on this machine (anything but localhost, 127.0.0.0/8
// and ::1). Such a URL never gets a credential.
bool is_plain_http_to_remote(std::string_view url);

// The text of the Network error for an HTTP client that could not be built.
std::string build_failure_text(std::string_view library_error);

// One provider exchange: checks the secret headers, refuses a credential over plain HTTP to a
// remote host, posts, and maps the reply:
//   forbidden key byte        -> Backend "api key con bytes inválidos"
//   send failure              -> Network "<operation>: <detail>"
//   body read failure         -> Network "leer body: <detail>"
//   body too large            -> Backend
//   401/403, 429              -> InvalidCredential, RateLimited
//   other status outside 2xx  -> Backend "HTTP <status line>: <message>", where the message is
//                                `error_message(body)` or, when that is nullopt, the whole body
//                                with invalid UTF-8 replaced.
// Returns the body of a 2xx reply.
struct Exchange {
  std::string_view operation;  // "POST messages"
  std::string url;
  std::vector<Header> headers;
  std::string body;
};
using ErrorMessageReader = std::function<std::optional<std::string>(std::string_view body)>;
std::expected<std::string, ChatError> exchange(const HttpClient& client, const Exchange& request,
                                               const ErrorMessageReader& error_message);

}  // namespace quelt_llm_core::http
