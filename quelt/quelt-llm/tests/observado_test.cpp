/*
 * Checks what a chat client wrapped by observar leaves on disk under the runtime folder, and that
 * wrapping does not change what the caller gets. The fixture points XDG_RUNTIME_DIR at a fresh
 * temporary folder, so a call's traces can be read back below soramund-ia. A file in "uso" is
 * expected while a call runs, and one tab-separated line in "ultimo", named after the application,
 * once it has ended. Probe looks at the first from inside the call, while the tests read the
 * second afterwards and split it with fields.
 */
#include "quelt_llm/observado.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/fs.hpp"
#include "quelt_llm_mock/mock.hpp"
#include "quelt_llm_testing/fake_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quelt_llm_core;
using quelt_llm::observar;
using quelt_llm_testing::ScopedEnv;

// Drops one trailing newline and keeps empty pieces, so "a\t\tb\n" gives "a", "" and "b". An empty
// line gives one empty field, which is why a missing record fails the checks for seven fields.
std::vector<std::string> fields(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return out;
}

// A missing folder counts as 0, because the error ends the loop before its first step. An expected
// 0 therefore holds whether the folder is empty or was never made.
std::size_t count_files(const fs::path& d) {
  std::error_code ec;
  std::size_t n = 0;
  for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

class Observed : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The process id and a random number keep test runs that share the temporary folder apart.
    runtime_ = fs::temp_directory_path() / ("observado-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(runtime_);
    env_ = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime_.string());
    // Only the path is set here. The folder itself is not created, so whatever a test finds in it
    // came from the call.
    root_ = runtime_ / "soramund-ia";
  }
  void TearDown() override {
    // The override goes first, so the variable does not name a folder that is already being
    // removed.
    env_.reset();
    std::error_code ec;
    fs::remove_all(runtime_, ec);
  }
  std::string ultimo(const std::string& app) const {
    auto t = base::read_file(root_ / "ultimo" / app);
    return t ? *t : std::string();
  }
  fs::path runtime_;
  fs::path root_;
  std::unique_ptr<ScopedEnv> env_;
};

// Fails with a fixed error; while running, counts the "in use" files it can see.
class Probe final : public ChatClient {
 public:
  Probe(fs::path uso, std::optional<ChatError> error) : uso_(std::move(uso)), error_(std::move(error)) {}
  // The slash and the tab are deliberate test input: an unchanged tab would split the record into
  // eight fields. The failure test expects "probe-model-1".
  std::string_view model_id() const override { return "probe/model\t1"; }
  ChatResult complete(ChatRequest) const override {
    // Counted inside the wrapped call, the only moment at which the "in use" file can be seen. The
    // member is mutable because the call is const.
    seen_during_call = count_files(uso_);
    if (error_) return std::unexpected(*error_);
    return ChatResponse{"ok", std::nullopt, std::nullopt};
  }
  ChatResult stream(ChatRequest, const OnDelta& on_delta) const override {
    seen_during_call = count_files(uso_);
    on_delta("uno");
    on_delta("dos");
    return ChatResponse{"unodos", std::nullopt, std::nullopt};
  }
  mutable std::size_t seen_during_call = 0;

 private:
  fs::path uso_;
  std::optional<ChatError> error_;
};

TEST_F(Observed, SuccessfulMockCallLeavesOnlyTheOutcome) {
  auto client = observar(std::make_shared<quelt_llm_mock::MockChatClient>(), "mock", std::string("melvo-app-vistral"));
  EXPECT_EQ(client->model_id(), "quelt-llm-mock");
  EXPECT_EQ(client->app(), "melvo-app-vistral");
  EXPECT_EQ(client->backend(), "mock");
  const ChatResult r = client->complete(ChatRequest::una_vuelta("hola", 10));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->text, "mock:: hola");
  EXPECT_EQ(count_files(root_ / "uso"), 0u);
  const auto f = fields(ultimo("melvo-app-vistral"));
  // Stops the test here on a short record, before the indexing below could run past its end.
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(f[0], "melvo-app-vistral");
  EXPECT_EQ(f[1], "ok");
  EXPECT_EQ(f[3], "mock");
  EXPECT_EQ(f[4], "quelt-llm-mock");
  EXPECT_EQ(f[6], "?");
}

TEST_F(Observed, FailureRecordsTheFirstLineOfTheDisplayText) {
  // The escapes are the UTF-8 bytes of "í", and the newline makes the error text two lines long.
  auto probe = std::make_shared<Probe>(root_ / "uso", ChatError::backend("l\xc3\xadnea1\nl\xc3\xadnea2"));
  auto client = observar(probe, "gemini", std::string("app"));
  const ChatResult r = client->complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_FALSE(r.has_value());
  // The caller gets both lines of the error, while the record checked below keeps just the first.
  EXPECT_EQ(r.error(), ChatError::backend("l\xc3\xadnea1\nl\xc3\xadnea2"));
  EXPECT_EQ(probe->seen_during_call, 1u);
  EXPECT_EQ(count_files(root_ / "uso"), 0u);
  const auto f = fields(ultimo("app"));
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(f[1], "err");
  EXPECT_EQ(f[3], "gemini");
  EXPECT_EQ(f[4], "probe-model-1");
  EXPECT_EQ(f[6], "error del backend: l\xc3\xadnea1");
}

TEST_F(Observed, StreamPassesPiecesThrough) {
  auto probe = std::make_shared<Probe>(root_ / "uso", std::nullopt);
  auto client = observar(probe, "claude-cli", std::string("app"));
  std::vector<std::string> pieces;
  // Each piece is copied into a string, since the view need not outlive the callback.
  const ChatResult r = client->stream(ChatRequest::una_vuelta("x", 1), [&](std::string_view s) { pieces.emplace_back(s); });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(pieces, (std::vector<std::string>{"uno", "dos"}));
  EXPECT_EQ(probe->seen_during_call, 1u);
  EXPECT_EQ(fields(ultimo("app"))[1], "ok");
}

TEST_F(Observed, DefaultApplicationName) {
  {
    // The expected name is trimmed and has its slash replaced, "  mi/app " giving "mi-app". The
    // name is also a file name under "ultimo", where a slash would point into a subfolder. The
    // inner block ends this override before the next one starts.
    ScopedEnv app("SORAMUND_APP", std::string("  mi/app "));
    EXPECT_EQ(observar(std::make_shared<quelt_llm_mock::MockChatClient>(), "mock")->app(), "mi-app");
  }
  ScopedEnv none("SORAMUND_APP", std::nullopt);
  auto client = observar(std::make_shared<quelt_llm_mock::MockChatClient>(), "mock");
  EXPECT_EQ(client->app(), "quelt_llm_tests");
  ASSERT_TRUE(client->complete(ChatRequest{}).has_value());
  EXPECT_EQ(fields(ultimo("quelt_llm_tests"))[1], "ok");
}

TEST_F(Observed, HeartbeatTroubleNeverReachesTheCaller) {
  // The runtime folder is a file: nothing can be written, the call still succeeds.
  env_.reset();
  const fs::path file = runtime_ / "file";
  { std::ofstream(file) << "x"; }
  // This override ends with the test body, before TearDown, whose own reset then finds nothing
  // left to drop.
  ScopedEnv broken("XDG_RUNTIME_DIR", file.string());
  auto client = observar(std::make_shared<quelt_llm_mock::MockChatClient>(), "mock", std::string("app"));
  const ChatResult r = client->complete(ChatRequest::una_vuelta("x", 1));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->text, "mock:: x");
}

}  // namespace
