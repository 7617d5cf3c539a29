/*
 * Runs a small HTTP server on a worker thread for tests and changes environment variables for the
 * length of a scope. The constructor opens the socket and starts the thread, which accepts a
 * connection, reads one request, stores it and plays the canned reply. The mutex guards the stored
 * requests and the reply shared with the test thread, while a stop flag ends every wait. The
 * environment classes change the whole process, so they suit tests that do not run side by side in
 * it.
 */
#include "quelt_llm_testing/fake_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace quelt_llm_testing {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Waits until fd is readable, the server stops, or the client is gone. 1: readable, 0: stop.
int wait_readable(int fd, const std::atomic<bool>& stop) {
  // The 20 ms poll limit lets the loop see the stop flag soon even when no data comes. A hang-up
  // also counts as readable: the recv that follows then returns 0 or an error, which is how
  // callers learn that the client is gone.
  while (!stop.load()) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, 20);
    if (r > 0) return 1;
    if (r < 0 && errno != EINTR) return 0;
  }
  return 0;
}

bool send_all(int fd, std::string_view data) {
  // send may accept only part of the data, so the sent prefix is dropped and the rest tried again.
  // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the test
  // process.
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  const std::string want = lower(name);
  for (const auto& [k, v] : headers) {
    if (lower(k) == want) return v;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_names() const {
  std::vector<std::string> out;
  for (const auto& h : headers) out.push_back(lower(h.first));
  return out;
}

FakeServer::FakeServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system for a free port; getsockname below reads back which one it gave, in
  // network byte order.
  addr.sin_port = 0;
  // The destructor does not run when a constructor throws, so the socket has to be closed here
  // before the exception leaves.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("bind/listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because run() uses the listening socket as soon as the thread begins.
  thread_ = std::thread([this] { run(); });
}

FakeServer::~FakeServer() {
  // The order matters: the flag makes the thread leave its wait, join waits until it no longer
  // uses the socket, and only then is the descriptor closed.
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
}

void FakeServer::reply_with(CannedReply reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

std::string FakeServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeServer::run() {
  while (!stop_.load()) {
    if (wait_readable(listen_fd_, stop_) != 1) break;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before the request is read, so connections() can exceed the size of requests() when
    // a client leaves early.
    connections_.fetch_add(1);
    serve(fd);
    ::close(fd);
  }
}

void FakeServer::serve(int fd) {
  std::string data;
  char buf[8192];
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (wait_readable(fd, stop_) != 1) return;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    data.append(buf, static_cast<std::size_t>(n));
  }
  RecordedRequest req;
  // A view into data, which must stay unchanged while the head is parsed; later body bytes are
  // appended to req.body instead.
  std::string_view head(data.data(), head_end);
  req.raw_head = std::string(head) + "\r\n";
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  const auto sp1 = request_line.find(' ');
  const auto sp2 = request_line.rfind(' ');
  req.method = std::string(request_line.substr(0, sp1));
  // The target lies between the first and last space: "GET /a HTTP/1.1" has them at 3 and 6,
  // giving two characters from position 4, "/a". With fewer than two spaces it stays empty.
  if (sp1 != std::string_view::npos && sp2 > sp1) req.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::size_t content_length = 0;
  // line_end is the CRLF that ends the previous line, so each header starts two characters later.
  // A request line without headers gives npos and skips the loop.
  while (line_end != std::string_view::npos && line_end < head.size()) {
    const std::size_t start = line_end + 2;
    std::size_t next = head.find("\r\n", start);
    std::string_view line = head.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      std::string value(trim_blanks(line.substr(colon + 1)));
      if (lower(name) == "content-length") content_length = std::strtoull(value.c_str(), nullptr, 10);
      req.headers.emplace_back(std::move(name), std::move(value));
    }
    line_end = next;
  }
  // The reads above may have taken in part of the body already; the 4 skips the blank-line
  // sequence. Without a Content-Length the loop below does not run.
  req.body = data.substr(head_end + 4);
  while (req.body.size() < content_length) {
    // Giving up here leaves the request unrecorded, since only a complete one is stored.
    if (wait_readable(fd, stop_) != 1) return;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    req.body.append(buf, static_cast<std::size_t>(n));
  }
  CannedReply reply;
  {
    // The request is stored before any reply byte is sent, so a client that has its answer will
    // find its request in requests(). The reply is copied so that the lock is not held while
    // sending or stalling.
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(req));
    reply = reply_;
  }

  auto stall = [&] {
    // Until the client gives up (closes) or the server stops.
    while (wait_readable(fd, stop_) == 1) {
      if (::recv(fd, buf, sizeof buf, 0) <= 0) return;
    }
  };
  if (reply.behaviour == CannedReply::Behaviour::StallBeforeHead) {
    stall();
    return;
  }
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
  out += "Content-Type: " + reply.content_type + "\r\n";
  // The full body size is announced even when only half is sent, which lets the client notice the
  // cut.
  out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (reply.behaviour == CannedReply::Behaviour::Normal) {
    send_all(fd, out + reply.body);
    ::shutdown(fd, SHUT_WR);
    stall();  // let the client read everything before the socket closes
    return;
  }
  // Rounded down: a body of 5 bytes sends 2, and one of 1 byte sends none.
  const std::size_t half = reply.body.size() / 2;
  if (!send_all(fd, out + reply.body.substr(0, half))) return;
  if (reply.behaviour == CannedReply::Behaviour::StallMidBody) stall();
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  // Copied before the change, as setenv may invalidate the pointer from getenv. A variable set to
  // an empty text is remembered as set, unlike one that was absent.
  if (const char* old = std::getenv(name)) previous_ = std::string(old);
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

MockEnvironment::MockEnvironment(std::string_view folder_prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(folder_prefix) + "-XXXXXX")).string();
  // mkdtemp fills in the X's in place. If it fails, runtime_dir_ stays empty and the destructor
  // removes nothing.
  if (::mkdtemp(tmpl.data()) != nullptr) runtime_dir_ = tmpl;
  for (const char* v : {"QUELT_LLM_MODEL", "QUELT_LLM_ENDPOINT", "ANTHROPIC_API_KEY", "GEMINI_API_KEY",
                        "GOOGLE_API_KEY", "DEEPSEEK_API_KEY", "COHERE_API_KEY"}) {
    env_.push_back(std::make_unique<ScopedEnv>(v, std::nullopt));
  }
  env_.push_back(std::make_unique<ScopedEnv>("QUELT_LLM_BACKEND", "mock"));
  env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime_dir_));
}

MockEnvironment::~MockEnvironment() {
  // The variables are put back before the folder goes, so XDG_RUNTIME_DIR does not name a removed
  // folder. The error code keeps a failed removal from throwing out of the destructor.
  env_.clear();
  std::error_code ec;
  if (!runtime_dir_.empty()) std::filesystem::remove_all(runtime_dir_, ec);
}

}  // namespace quelt_llm_testing
