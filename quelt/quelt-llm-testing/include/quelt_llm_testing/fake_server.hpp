#pragma once
#include <memory>
// A loopback HTTP/1.1 server for client tests. It listens on 127.0.0.1 with a port of the
// system's choosing, records every request as it arrived (request line, headers in their order,
// exact body) and answers each with the canned reply currently set. Connections are served one
// at a time and closed after the reply.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quelt_llm_testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  std::string body;
  std::string raw_head;  // the request line and headers exactly as received, without the blank line

  // The value of the first header with this name (ASCII case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  // Names (lower-cased) in arrival order.
  std::vector<std::string> header_names() const;
};

struct CannedReply {
  enum class Behaviour {
    Normal,
    StallBeforeHead,  // reads the request, then sends nothing until the client gives up
    StallMidBody,     // sends the head and half of the body, then nothing
    CloseMidBody,     // sends the head and half of the body, then closes the connection
  };
  int status = 200;
  std::string body;
  Behaviour behaviour = Behaviour::Normal;
  std::string reason = "Canned";  // the server's own phrase; clients must not show it
  std::string content_type = "application/json";
};

class FakeServer {
 public:
  FakeServer();
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  void reply_with(CannedReply reply);
  void reply_with(int status, std::string body) { reply_with(CannedReply{status, std::move(body)}); }

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "/") const;

  std::vector<RecordedRequest> requests() const;
  std::size_t connections() const { return connections_.load(); }

 private:
  void run();
  void serve(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> connections_{0};
  mutable std::mutex mutex_;
  CannedReply reply_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

// Sets (or unsets, with nullopt) an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// The environment of a process whose "auto (env)" provider is the mock: no provider keys, model or
// endpoint, QUELT_LLM_BACKEND=mock, and heartbeat files under a fresh folder of its own
// (XDG_RUNTIME_DIR), removed with the object.
class MockEnvironment {
 public:
  explicit MockEnvironment(std::string_view folder_prefix);
  ~MockEnvironment();
  MockEnvironment(const MockEnvironment&) = delete;
  MockEnvironment& operator=(const MockEnvironment&) = delete;
  const std::string& runtime_dir() const { return runtime_dir_; }

 private:
  std::string runtime_dir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace quelt_llm_testing
