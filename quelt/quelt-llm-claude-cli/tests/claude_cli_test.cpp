#include "quelt_llm_claude_cli/claude_cli.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "quelt_llm_testing/fake_server.hpp"

// The bytes this process holds through operator new at most, for the memory bounds below.
namespace {
std::atomic<std::size_t> held_bytes{0};
std::atomic<std::size_t> peak_bytes{0};
void* take(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) return nullptr;
  const std::size_t now = held_bytes.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void give(void* p) noexcept {
  if (p == nullptr) return;
  held_bytes.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = take(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, std::size_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t) noexcept { give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }

namespace {

namespace fs = std::filesystem;
using namespace quelt_llm_core;
using namespace quelt_llm_claude_cli;
using quelt_llm_testing::ScopedEnv;

const std::vector<std::string> kCharlaArgs{
    "--strict-mcp-config", "--disallowedTools", "Task",     "Bash",      "BashOutput", "KillShell",
    "Glob",                "Grep",              "Read",     "Edit",      "Write",      "NotebookEdit",
    "WebFetch",            "WebSearch",         "TodoWrite", "SlashCommand", "Skill"};
const std::vector<std::string> kLecturaArgs{
    "--strict-mcp-config", "--disallowedTools", "Task", "Bash",         "BashOutput", "KillShell",
    "Edit",                "Write",             "NotebookEdit", "WebFetch", "WebSearch", "SlashCommand"};
const std::vector<std::string> kJson{"--output-format", "json"};
const std::vector<std::string> kStreamJson{"--output-format", "stream-json", "--verbose", "--include-partial-messages"};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The fake assistant: records its arguments (NUL-separated), working folder, folder mode,
// folder listing and standard input per call, copies the image files it finds, then replays
// the canned output of the call (file "outN", else "out"), standard error ("errN"/"err") and
// exit status ("statusN"/"status"). With "first" present it prints that file, then waits for
// the test to create "go" (exit 3 if it never comes). With "sleep" present it hangs.
constexpr const char* kScript = R"(#!/bin/sh
rec='@REC@'
n=1
while [ -e "$rec/call$n" ]; do n=$((n+1)); done
: > "$rec/call$n"
for a in "$@"; do printf '%s\000' "$a"; done > "$rec/argv$n"
pwd > "$rec/cwd$n"
stat -c %a . > "$rec/mode$n"
ls -A . > "$rec/ls$n"
cat > "$rec/stdin$n"
for f in drovan-claude-img-*; do if [ -f "$f" ]; then cp "$f" "$rec/copy$n-$f"; fi; done
pick() { if [ -e "$rec/$1$n" ]; then cat "$rec/$1$n"; elif [ -e "$rec/$1" ]; then cat "$rec/$1"; fi; }
if [ -e "$rec/first" ]; then
  cat "$rec/first"
  i=0
  while [ ! -e "$rec/go" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done
  [ -e "$rec/go" ] || exit 3
fi
pick out
pick err >&2
if [ -e "$rec/sleep" ]; then exec sleep 30; fi
st=$(pick status)
exit ${st:-0}
)";

void write(const fs::path& p, std::string_view text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

std::string read(const fs::path& p) {
  auto t = base::read_file(p);
  return t ? *t : std::string("<missing>");
}

class ClaudeCli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tpl = (fs::temp_directory_path() / "claude-cli-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tpl.data()), nullptr);
    root_ = tpl;
    rec_ = root_ / "rec";
    tmp_ = root_ / "tmp";
    fs::create_directories(rec_);
    fs::create_directories(tmp_);
    script_ = root_ / "fake-claude";
    std::string body = kScript;
    body.replace(body.find("@REC@"), 5, rec_.string());
    write(script_, body);
    fs::permissions(script_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    tmpdir_ = std::make_unique<ScopedEnv>("TMPDIR", tmp_.string());
    bin_env_ = std::make_unique<ScopedEnv>("CLAUDE_CLI_BIN", std::nullopt);
  }
  void TearDown() override {
    bin_env_.reset();
    tmpdir_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  ClaudeCliClient client() const { return ClaudeCliClient().with_bin(script_.string()); }

  void canned(std::string_view out, int status = 0, std::string_view err = "", int call = 0) {
    const std::string n = call == 0 ? "" : std::to_string(call);
    write(rec_ / ("out" + n), out);
    write(rec_ / ("err" + n), err);
    write(rec_ / ("status" + n), std::to_string(status));
  }

  std::vector<std::string> argv(int call = 1) const {
    const std::string raw = read(rec_ / ("argv" + std::to_string(call)));
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\0') {
        out.push_back(raw.substr(start, i - start));
        start = i + 1;
      }
    }
    return out;
  }
  int calls() const {
    int n = 0;
    while (fs::exists(rec_ / ("call" + std::to_string(n + 1)))) ++n;
    return n;
  }
  std::string line(const std::string& name) const {
    std::string t = read(rec_ / name);
    if (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
  }
  bool tmp_empty() const { return fs::is_empty(tmp_); }

  fs::path root_, rec_, tmp_, script_;
  std::unique_ptr<ScopedEnv> tmpdir_, bin_env_;
};

// ---- arguments -----------------------------------------------------------------------------

TEST_F(ClaudeCli, OneUserMessageDefaultClientSendsPromptLastAfterEndOfOptions) {
  canned(R"({"result":"hi"})");
  auto r = client().complete(ChatRequest::una_vuelta("hola", 100));
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->text, "hi");
  EXPECT_EQ(r->stop_reason, StopReason{"end_turn"});
  EXPECT_FALSE(r->usage.has_value());

  EXPECT_EQ(argv(), concat({{"-p"}, kJson, kCharlaArgs, {"--", "hola"}}));
  // The working folder was a private folder inside the temporary folder, removed afterwards.
  const fs::path cwd = line("cwd1");
  EXPECT_EQ(cwd.parent_path(), tmp_);
  EXPECT_EQ(line("mode1"), "700");
  EXPECT_EQ(line("ls1"), "");
  EXPECT_EQ(read(rec_ / "stdin1"), "");
  EXPECT_FALSE(fs::exists(cwd));
  EXPECT_TRUE(tmp_empty());
}

TEST_F(ClaudeCli, PromptStartingWithDashsIsNeverAnOption) {
  canned(R"({"result":"ok"})");
  const std::string hostile = "--permission-mode=bypassPermissions";
  ASSERT_TRUE(client().complete(ChatRequest::una_vuelta(hostile, 10)));
  const auto a = argv();
  ASSERT_GE(a.size(), 2u);
  EXPECT_EQ(a[a.size() - 2], "--");
  EXPECT_EQ(a.back(), hostile);
  EXPECT_EQ(std::count(a.begin(), a.end(), "--"), 1);
}

TEST_F(ClaudeCli, ModelFollowsTheExtraArguments) {
  ClaudeCliClient c = client().with_model("opus");
  EXPECT_EQ(c.model_id(), "claude-cli:opus");
  canned(R"({"result":"x"})");
  ASSERT_TRUE(c.complete(ChatRequest::una_vuelta("q", 10)));
  EXPECT_EQ(argv(), concat({{"-p"}, kJson, {"--model", "opus"}, kCharlaArgs, {"--", "q"}}));

  // The model is kept untrimmed; only a blank one is refused.
  EXPECT_EQ(ClaudeCliClient().with_model(" sonnet ").model, std::optional<std::string>(" sonnet "));
  ClaudeCliClient blank = client().with_model(" \t ");
  EXPECT_EQ(blank.model_id(), "claude-cli");
  EXPECT_FALSE(blank.model.has_value());
  auto cmd = blank.armar_cmd(ChatRequest::una_vuelta("q", 10), kJson);
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->cmd.args, concat({{"-p"}, kJson, kCharlaArgs, {"--", "q"}}));
}

TEST_F(ClaudeCli, SystemTextSessionAndScopeArgumentsInOrder) {
  struct Case {
    const char* name;
    std::optional<std::string> system;
    std::optional<Sesion> sesion;
    Alcance alcance;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"blank system", std::string(" \n\t "), std::nullopt, Alcance::Charla, concat({{"-p"}, kJson, kCharlaArgs})},
      {"empty system", std::string(), std::nullopt, Alcance::Charla, concat({{"-p"}, kJson, kCharlaArgs})},
      {"charla system", std::string(" S "), std::nullopt, Alcance::Charla,
       concat({{"-p"}, kJson, {"--system-prompt", " S "}, kCharlaArgs})},
      {"lectura system", std::string("S"), std::nullopt, Alcance::Lectura,
       concat({{"-p"}, kJson, {"--append-system-prompt", "S"}, kLecturaArgs})},
      {"taller new session", std::string("S"), Sesion{sesion::Nueva{"abc"}}, Alcance::Taller,
       concat({{"-p"}, kJson, {"--append-system-prompt", "S", "--session-id", "abc"},
               {"--permission-mode", "acceptEdits"}})},
      {"llave resume", std::nullopt, Sesion{sesion::Reanudar{"xyz"}}, Alcance::Llave,
       concat({{"-p"}, kJson, {"--resume", "xyz"}, {"--permission-mode", "bypassPermissions"}})},
  };
  for (const auto& c : cases) {
    ClaudeCliClient cli = client();
    cli.alcance = c.alcance;
    cli.sesion = c.sesion;
    ChatRequest req = ChatRequest::una_vuelta("hola", 5);
    req.system = c.system;
    auto cmd = cli.armar_cmd(req, kJson);
    ASSERT_TRUE(cmd) << c.name;
    EXPECT_EQ(cmd->cmd.args, concat({c.expected, {"--", "hola"}})) << c.name;
    EXPECT_EQ(cmd->cmd.program, script_.string()) << c.name;
  }
}

TEST_F(ClaudeCli, WorkingFolderByScope) {
  const fs::path mine = root_ / "proyecto";
  fs::create_directories(mine);
  struct Case {
    Alcance alcance;
    bool with_cwd;
    bool expect_mine;
  };
  for (const Case c : {Case{Alcance::Charla, true, false}, Case{Alcance::Lectura, true, true},
                       Case{Alcance::Taller, false, false}, Case{Alcance::Llave, true, true}}) {
    ClaudeCliClient cli = client();
    cli.alcance = c.alcance;
    if (c.with_cwd) cli.cwd = mine;
    auto cmd = cli.armar_cmd(ChatRequest::una_vuelta("x", 1), {});
    ASSERT_TRUE(cmd);
    ASSERT_TRUE(cmd->cmd.cwd.has_value());
    EXPECT_TRUE(fs::is_directory(cmd->carpeta.path()));
    EXPECT_EQ((fs::status(cmd->carpeta.path()).permissions() & fs::perms::all), fs::perms::owner_all);
    if (c.expect_mine) {
      EXPECT_EQ(*cmd->cmd.cwd, mine);
    } else {
      EXPECT_EQ(*cmd->cmd.cwd, cmd->carpeta.path());
    }
  }
  EXPECT_TRUE(tmp_empty());
}

TEST_F(ClaudeCli, PromptForms) {
  auto msg = [](Role role, std::string text) { return ChatMessage{role, std::move(text), {}}; };
  ChatRequest three;
  three.messages = {msg(Role::User, "A"), msg(Role::Assistant, "B"), msg(Role::User, "C")};
  EXPECT_EQ(armar_prompt(three, false), "Usuario: A\n\nAsistente: B\n\nUsuario: C\n\nAsistente:");
  EXPECT_EQ(armar_prompt(three, true), "C");

  ChatRequest none;
  EXPECT_EQ(armar_prompt(none, false), "");
  EXPECT_EQ(armar_prompt(none, true), "");

  ChatRequest lone_assistant;
  lone_assistant.messages = {msg(Role::Assistant, "solo")};
  EXPECT_EQ(armar_prompt(lone_assistant, false), "solo");
  EXPECT_EQ(armar_prompt(lone_assistant, true), "");

  ChatRequest user_then_assistant;
  user_then_assistant.messages = {msg(Role::User, "u1"), msg(Role::Assistant, "a1")};
  EXPECT_EQ(armar_prompt(user_then_assistant, true), "u1");

  // The transcript reaches the program as one argument, line feeds included.
  canned(R"({"result":"ok"})");
  ASSERT_TRUE(client().complete(three));
  EXPECT_EQ(argv().back(), "Usuario: A\n\nAsistente: B\n\nUsuario: C\n\nAsistente:");

  // A resumed session sends only the last user turn.
  ClaudeCliClient resumed = client().with_sesion(sesion::Reanudar{"s1"});
  ASSERT_TRUE(resumed.complete(three));
  EXPECT_EQ(argv(2), concat({{"-p"}, kJson, {"--resume", "s1"}, kCharlaArgs, {"--", "C"}}));
}

TEST_F(ClaudeCli, ImagesGoToThePrivateFolderAndAreRemoved) {
  ChatRequest req;
  req.messages = {
      ChatMessage{Role::User,
                  "mira",
                  {ChatImage{"image/png", "TWFu"}, ChatImage{"image/png", "no es base64!"},
                   ChatImage{"image/jpeg", "/+8="}}},
      ChatMessage{Role::Assistant, "vale", {}},
      ChatMessage{Role::User, "y esta", {ChatImage{"image/gif", "TQ=="}, ChatImage{"image/webp", ""},
                                          ChatImage{"application/octet-stream", "TWE="}}},
  };
  canned(R"({"result":"visto"})");
  auto r = client().complete(req);
  ASSERT_TRUE(r) << r.error().to_string();

  const fs::path cwd = line("cwd1");
  const std::vector<std::string> names{"drovan-claude-img-0-0.png", "drovan-claude-img-0-2.jpg",
                                       "drovan-claude-img-2-0.gif", "drovan-claude-img-2-1.webp",
                                       "drovan-claude-img-2-2.png"};
  std::string listing;
  for (const auto& n : names) listing += (listing.empty() ? "" : "\n") + n;
  EXPECT_EQ(line("ls1"), listing);
  EXPECT_EQ(read(rec_ / "copy1-drovan-claude-img-0-0.png"), "Man");
  EXPECT_EQ(read(rec_ / "copy1-drovan-claude-img-0-2.jpg"), "\xFF\xEF");
  EXPECT_EQ(read(rec_ / "copy1-drovan-claude-img-2-0.gif"), "M");
  EXPECT_EQ(read(rec_ / "copy1-drovan-claude-img-2-1.webp"), "");
  EXPECT_EQ(read(rec_ / "copy1-drovan-claude-img-2-2.png"), "Ma");

  std::string expected = "Imágenes adjuntas (abrilas con tu herramienta Read):\n";
  for (std::size_t k = 0; k < names.size(); ++k) expected += (k ? "\n" : "") + (cwd / names[k]).string();
  expected += "\n\nUsuario: mira\n\nAsistente: vale\n\nUsuario: y esta\n\nAsistente:";
  EXPECT_EQ(argv().back(), expected);
  EXPECT_FALSE(fs::exists(cwd));
  EXPECT_TRUE(tmp_empty());
}

TEST_F(ClaudeCli, TwoCallsWithImagesNeverShareFiles) {
  ChatRequest req = ChatRequest::una_vuelta("x", 1);
  req.messages[0].images = {ChatImage{"image/png", "TWFu"}};
  auto a = client().armar_cmd(req, {});
  auto b = client().armar_cmd(req, {});
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->imagenes.size(), 1u);
  ASSERT_EQ(b->imagenes.size(), 1u);
  EXPECT_NE(a->imagenes[0], b->imagenes[0]);
  EXPECT_EQ(read(a->imagenes[0]), "Man");
  EXPECT_EQ(read(b->imagenes[0]), "Man");
  const fs::path pa = a->carpeta.path();
  a = std::unexpected(ChatError::cancelled());
  EXPECT_FALSE(fs::exists(pa));
  EXPECT_TRUE(fs::exists(b->imagenes[0]));
}

// ---- complete ------------------------------------------------------------------------------

TEST_F(ClaudeCli, CompleteReadsTheFinalObject) {
  struct Case {
    std::string out;
    std::optional<std::string> text;  // nullopt: a Backend failure with `error`
    std::string error;
    std::optional<ChatUsage> usage;
  };
  const std::vector<Case> cases{
      {R"({"result":"hi"})", "hi", "", std::nullopt},
      {"\n  {\"result\":\"hi\"}\n\n", "hi", "", std::nullopt},
      {R"({"type":"result","result":42})", "", "", std::nullopt},
      {R"({"is_error":true})", std::nullopt, "error de claude", std::nullopt},
      {R"({"is_error":true,"result":"sin cuota"})", std::nullopt, "sin cuota", std::nullopt},
      {R"({"is_error":"true","result":"x"})", "x", "", std::nullopt},
      {R"({"is_error":false,"result":"x","usage":{"input_tokens":3,"output_tokens":4,)"
       R"("cache_read_input_tokens":5,"cache_creation_input_tokens":6}})",
       "x", "", ChatUsage{3, 4, 5, 6}},
      {R"({"result":"x","usage":{"input_tokens":-1,"output_tokens":2.5,"cache_read_input_tokens":"7"}})", "x", "",
       ChatUsage{0, 0, 0, 0}},
      {R"({"result":"x","usage":{"input_tokens":99999999999}})", "x", "", ChatUsage{4294967295u, 0, 0, 0}},
      {R"({"result":"x","usage":[]})", "x", "", ChatUsage{0, 0, 0, 0}},
      {R"({"result":"x","usage":null})", "x", "", std::nullopt},
      {R"({"result":"a","result":"b"})", "b", "", std::nullopt},
      {R"([1,2])", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    canned(c.out);
    auto r = client().complete(ChatRequest::una_vuelta("q", 1));
    if (c.text) {
      ASSERT_TRUE(r) << c.out << " → " << r.error().to_string();
      EXPECT_EQ(r->text, *c.text) << c.out;
      EXPECT_EQ(r->usage, c.usage) << c.out;
      EXPECT_EQ(r->stop_reason, StopReason{"end_turn"});
    } else {
      ASSERT_FALSE(r) << c.out;
      EXPECT_EQ(r.error(), ChatError::backend(c.error)) << c.out;
    }
  }
  EXPECT_TRUE(tmp_empty());
}

TEST_F(ClaudeCli, CompleteRefusesOutputThatIsNotJson) {
  for (std::string out : {"hola", "", "{\"result\":\"x\"} {}", "\xFF"}) {
    canned(out);
    auto r = client().complete(ChatRequest::una_vuelta("q", 1));
    ASSERT_FALSE(r) << out;
    ASSERT_EQ(r.error().kind(), ChatError::Kind::Backend);
    EXPECT_TRUE(r.error().text().starts_with("salida de claude no es JSON: ")) << r.error().text();
    EXPECT_GT(r.error().text().size(), std::string_view("salida de claude no es JSON: ").size());
  }
}

TEST_F(ClaudeCli, CompleteExitFailures) {
  struct Case {
    std::string out, err;
    int status;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"boom", "", 1, "claude salió con error: boom"},
      {"boom\n", " \n\t", 2, "claude salió con error: boom"},
      {"ignorado", "  fallo grave \n", 1, "claude salió con error: fallo grave"},
      {"", "", 7, "claude salió con error: "},
      {R"({"result":"bien"})", "mal\xFF", 1, "claude salió con error: mal\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    canned(c.out, c.status, c.err);
    auto r = client().complete(ChatRequest::una_vuelta("q", 1));
    ASSERT_FALSE(r) << c.expected;
    EXPECT_EQ(r.error(), ChatError::backend(c.expected));
  }
  EXPECT_EQ(calls(), static_cast<int>(cases.size()));  // never retried without a session
}

TEST_F(ClaudeCli, CompleteRetriesOnceWithoutTheSession) {
  canned("", 1, "sesión desconocida", 1);
  canned(R"({"result":"de nuevo"})", 0, "", 2);
  ClaudeCliClient c = client().with_sesion(sesion::Nueva{"id-1"});
  auto r = c.complete(ChatRequest::una_vuelta("q", 1));
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->text, "de nuevo");
  EXPECT_EQ(calls(), 2);
  EXPECT_EQ(argv(1), concat({{"-p"}, kJson, {"--session-id", "id-1"}, kCharlaArgs, {"--", "q"}}));
  EXPECT_EQ(argv(2), concat({{"-p"}, kJson, kCharlaArgs, {"--", "q"}}));
  EXPECT_TRUE(c.sesion.has_value());  // the client itself is unchanged

  // The retry happens once: its own failure is the answer.
  canned("", 1, "otra vez no", 3);
  canned("", 1, "tampoco", 4);
  auto again = c.complete(ChatRequest::una_vuelta("q", 1));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), ChatError::backend("claude salió con error: tampoco"));
  EXPECT_EQ(calls(), 4);
}

TEST_F(ClaudeCli, MissingProgramIsAMissingCredential) {
  for (std::string bin : {std::string("/nonexistent/claude-xyz"), std::string("claude-no-existe-en-path-xyz")}) {
    ScopedEnv env("CLAUDE_CLI_BIN", bin);
    ClaudeCliClient c;
    EXPECT_EQ(c.bin, bin);
    const ChatError expected =
        ChatError::missing_credential("no encontré el binario «" + bin + "» — instala Claude Code y `claude login`");
    auto r = c.complete(ChatRequest::una_vuelta("q", 1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), expected);
    auto s = c.stream(ChatRequest::una_vuelta("q", 1), [](std::string_view) {});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), expected);
    EXPECT_EQ(r.error().to_string(),
              "falta credencial del backend: no encontré el binario «" + bin + "» — instala Claude Code y `claude login`");
  }
  EXPECT_TRUE(tmp_empty());
}

TEST_F(ClaudeCli, ProgramThatCannotRunIsABackendError) {
  const fs::path plain = root_ / "no-ejecutable";
  write(plain, "#!/bin/sh\necho hi\n");
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  auto r = ClaudeCliClient().with_bin(plain.string()).complete(ChatRequest::una_vuelta("q", 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            ChatError::backend("no pude ejecutar «" + plain.string() + "»: Permission denied (os error 13)"));
}

TEST_F(ClaudeCli, MissingWorkingFolderIsNotAMissingProgram) {
  canned(R"({"result":"x"})");
  const fs::path file = root_ / "archivo";
  write(file, "");
  for (const auto& [cwd, why] : {std::pair{root_ / "no-existe", std::string("No such file or directory (os error 2)")},
                                 std::pair{file, std::string("Not a directory (os error 20)")}}) {
    ClaudeCliClient c = client();
    c.alcance = Alcance::Lectura;
    c.cwd = cwd;
    const ChatError expected =
        ChatError::backend("no pude ejecutar «" + script_.string() + "»: " + cwd.string() + ": " + why);
    auto r = c.complete(ChatRequest::una_vuelta("q", 1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), expected);
    auto s = c.stream(ChatRequest::una_vuelta("q", 1), [](std::string_view) {});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), expected);
  }
  EXPECT_EQ(calls(), 0);
  EXPECT_TRUE(tmp_empty());
}

TEST_F(ClaudeCli, UnusableTemporaryFolderFailsBeforeRunning) {
  const fs::path gone = root_ / "no-hay-tmp";
  ScopedEnv env("TMPDIR", gone.string());
  auto r = client().complete(ChatRequest::una_vuelta("q", 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ChatError::backend("no pude ejecutar «" + script_.string() + "»: " + gone.string() +
                                          ": No such file or directory (os error 2)"));
  EXPECT_EQ(calls(), 0);
}

TEST_F(ClaudeCli, DefaultProgramAndEnvironment) {
  EXPECT_EQ(ClaudeCliClient().bin, "claude");
  EXPECT_EQ(ClaudeCliClient().model_id(), "claude-cli");
  EXPECT_EQ(ClaudeCliClient().alcance, Alcance::Charla);
  EXPECT_EQ(ClaudeCliClient().limite, kLimiteDefault);
  {
    ScopedEnv env("CLAUDE_CLI_BIN", "");
    EXPECT_EQ(ClaudeCliClient().bin, "");
  }
  {
    ScopedEnv env("CLAUDE_CLI_BIN", script_.string());
    canned(R"({"result":"por env"})");
    auto r = ClaudeCliClient().complete(ChatRequest::una_vuelta("q", 1));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->text, "por env");
  }
}

TEST_F(ClaudeCli, RelativeProgramPathIsTakenFromThisProcessFolder) {
  const fs::path here = fs::current_path();
  fs::current_path(root_);
  canned(R"({"result":"relativo"})");
  auto r = ClaudeCliClient().with_bin("./fake-claude").complete(ChatRequest::una_vuelta("q", 1));
  fs::current_path(here);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->text, "relativo");
}

TEST_F(ClaudeCli, CloneWithoutSessionKeepsEverythingElse) {
  ClaudeCliClient c = ClaudeCliClient().with_bin("/x/y").with_model("m").with_sesion(sesion::Reanudar{"r"});
  c.cwd = root_;
  c.alcance = Alcance::Taller;
  c = std::move(c).with_sesion(sesion::Nueva{"n"});
  EXPECT_EQ(c.sesion, std::optional<Sesion>(sesion::Nueva{"n"}));
  const ClaudeCliClient d = c.clone_sin_sesion();
  EXPECT_FALSE(d.sesion.has_value());
  EXPECT_EQ(d.bin, "/x/y");
  EXPECT_EQ(d.model, std::optional<std::string>("m"));
  EXPECT_EQ(d.model_id(), "claude-cli:m");
  EXPECT_EQ(d.cwd, std::optional<fs::path>(root_));
  EXPECT_EQ(d.alcance, Alcance::Taller);
}

TEST_F(ClaudeCli, HungProgramIsKilledAfterTheTimeLimit) {
  write(rec_ / "sleep", "");
  canned(R"({"result":"tarde"})");
  ClaudeCliClient c = client().with_timeout(std::chrono::milliseconds(300)).with_sesion(sesion::Nueva{"s"});
  auto r = c.complete(ChatRequest::una_vuelta("q", 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ChatError::backend("claude no terminó bien: tiempo de espera agotado (0.3 s)"));
  auto s = c.stream(ChatRequest::una_vuelta("q", 1), [](std::string_view) {});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), ChatError::backend("claude no terminó bien: tiempo de espera agotado (0.3 s)"));
  EXPECT_EQ(calls(), 2);  // a hung program is not tried again
  EXPECT_TRUE(tmp_empty());
}

TEST_F(ClaudeCli, ZeroByteInThePromptIsRefusedBeforeRunning) {
  auto r = client().complete(ChatRequest::una_vuelta(std::string_view("a\0b", 3), 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ChatError::Kind::Backend);
  EXPECT_EQ(calls(), 0);
  EXPECT_TRUE(tmp_empty());
}

// ---- stream --------------------------------------------------------------------------------

std::string delta(std::string_view text) {
  return R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
         std::string(text) + "\"}}}\n";
}

TEST_F(ClaudeCli, StreamPassesPiecesInOrderAndTheResultWins) {
  std::string out;
  out += R"({"type":"system","subtype":"init"})" "\n";
  out += R"({"type":"stream_event","event":{"type":"message_start"}})" "\n";
  out += delta("Ho");
  out += "\n   \n";
  out += "esto no es JSON\n";
  out += R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}}})" "\n";
  out += "  " + delta("");
  out += delta("la");
  out += R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hola"}]}})" "\n";
  out += R"({"type":"result","subtype":"success","is_error":false,"result":"Hola!","usage":{"input_tokens":10,"output_tokens":2}})";
  canned(out);
  std::vector<std::string> pieces;
  auto r = client().stream(ChatRequest::una_vuelta("q", 1), [&](std::string_view p) { pieces.emplace_back(p); });
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(pieces, (std::vector<std::string>{"Ho", "", "la"}));
  EXPECT_EQ(r->text, "Hola!");
  EXPECT_EQ(r->stop_reason, StopReason{"end_turn"});
  EXPECT_EQ(r->usage, (ChatUsage{10, 2, 0, 0}));
  EXPECT_EQ(argv(), concat({{"-p"}, kStreamJson, kCharlaArgs, {"--", "q"}}));
  EXPECT_TRUE(tmp_empty());
}

TEST_F(ClaudeCli, StreamWithoutResultLineAnswersWithTheAccumulatedText) {
  canned(delta("uno ") + delta("dos"));
  std::string seen;
  auto r = client().stream(ChatRequest::una_vuelta("q", 1), [&](std::string_view p) { seen += p; });
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->text, "uno dos");
  EXPECT_EQ(seen, "uno dos");
  EXPECT_FALSE(r->usage.has_value());
}

TEST_F(ClaudeCli, StreamDeliversPiecesWhileTheProgramRuns) {
  // The program prints one piece, then waits until the callback has seen it.
  write(rec_ / "first", delta("antes"));
  canned(delta(" después") + R"({"type":"result","result":"antes después"})");
  std::vector<std::string> pieces;
  auto r = client().stream(ChatRequest::una_vuelta("q", 1), [&](std::string_view p) {
    if (pieces.empty()) write(rec_ / "go", "");
    pieces.emplace_back(p);
  });
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(pieces, (std::vector<std::string>{"antes", " después"}));
  EXPECT_EQ(r->text, "antes después");
}

TEST_F(ClaudeCli, StreamFailures) {
  struct Case {
    std::string out, err;
    int status;
    std::optional<std::string> error;  // nullopt: success with `text`
    std::string text;
  };
  const std::vector<Case> cases{
      {delta("a") + R"({"type":"result","is_error":true,"result":"límite"})", "", 0, "límite", ""},
      {R"({"type":"result","is_error":true})", "", 0, "error de claude", ""},
      {R"({"type":"result","is_error":true,"result":"primero"})" "\n" R"({"type":"result","result":"luego"})", "", 0,
       "primero", ""},
      {delta("a"), "  se cayó \n", 1, "claude salió con error: se cayó", ""},
      {"", "", 1, "claude salió con error: ", ""},
      {R"({"type":"result","result":"bien"})", "ruido", 1, std::nullopt, "bien"},
  };
  for (const auto& c : cases) {
    canned(c.out, c.status, c.err);
    auto r = client().stream(ChatRequest::una_vuelta("q", 1), [](std::string_view) {});
    if (c.error) {
      ASSERT_FALSE(r) << *c.error;
      EXPECT_EQ(r.error(), ChatError::backend(*c.error));
    } else {
      ASSERT_TRUE(r) << r.error().to_string();
      EXPECT_EQ(r->text, c.text);
    }
  }
}

TEST_F(ClaudeCli, StreamRetriesWithoutSessionOnlyWhenNothingArrived) {
  ClaudeCliClient c = client().with_sesion(sesion::Reanudar{"viejo"});
  canned("", 1, "no existe la sesión", 1);
  canned(delta("ok") + R"({"type":"result","result":"ok"})", 0, "", 2);
  std::string seen;
  auto r = c.stream(ChatRequest::una_vuelta("q", 1), [&](std::string_view p) { seen += p; });
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->text, "ok");
  EXPECT_EQ(seen, "ok");
  EXPECT_EQ(calls(), 2);
  EXPECT_EQ(argv(1), concat({{"-p"}, kStreamJson, {"--resume", "viejo"}, kCharlaArgs, {"--", "q"}}));
  EXPECT_EQ(argv(2), concat({{"-p"}, kStreamJson, kCharlaArgs, {"--", "q"}}));

  // Pieces already shown: no retry, the failure stands.
  canned(delta("medio"), 1, "cortado", 3);
  canned(R"({"type":"result","result":"no debe verse"})", 0, "", 4);
  auto again = c.stream(ChatRequest::una_vuelta("q", 1), [](std::string_view) {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), ChatError::backend("claude salió con error: cortado"));
  EXPECT_EQ(calls(), 3);
}

TEST_F(ClaudeCli, StreamOutputWithoutAnyReplyIsAnError) {
  const std::string big(1 << 20, 'x');
  struct Case {
    std::string out;
    std::string error;
  };
  const std::vector<Case> cases{
      {"hola, esto no es JSON\n\n  segunda línea\n", "salida de claude no es JSON: empieza con «hola, esto no es JSON   segunda línea»"},
      {"", "salida de claude no es JSON: vacía"},
      {" \n\n", "salida de claude no es JSON: vacía"},
      {big, "salida de claude no es JSON: empieza con «" + big.substr(0, 120) + "»"},
      {"[1, 2]\n\"texto\"\n", "salida de claude no es JSON: empieza con «[1, 2] \"texto\"»"},
  };
  for (const auto& c : cases) {
    canned(c.out);
    auto r = client().stream(ChatRequest::una_vuelta("q", 1), [](std::string_view) {});
    ASSERT_FALSE(r) << c.error.substr(0, 80);
    EXPECT_EQ(r.error(), ChatError::backend(c.error));
  }
  // One line of the program's own shape is enough for the reply the Part gives, even an empty one.
  canned(R"({"type":"system","subtype":"init"})");
  auto r = client().stream(ChatRequest::una_vuelta("q", 1), [](std::string_view) {});
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->text, "");
}

TEST_F(ClaudeCli, AProgramThatNeverStopsTalkingIsStopped) {
  // The program and a child of its own both print without end; the one writing to standard output
  // is killed with everything it started once 64 MiB have come, in both operations.
  write(script_, "#!/bin/sh\nline=$(head -c 1000 /dev/zero | tr '\\000' x)\n"
                 "sh -c 'echo $$ > \"$0\"; exec yes \"$1\"' '" + (rec_ / "child").string() + "' \"$line\" &\n"
                 "yes \"$line\"\n");
  for (bool streaming : {true, false}) {
    fs::remove(rec_ / "child");
    std::size_t pieces = 0;
    const auto t0 = std::chrono::steady_clock::now();
    auto r = streaming ? client().stream(ChatRequest::una_vuelta("q", 1), [&](std::string_view) { ++pieces; })
                       : client().complete(ChatRequest::una_vuelta("q", 1));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ChatError::backend(streaming ? "salida de claude demasiado grande: más de 67108864 bytes"
                                                      : "salida de claude no es JSON: más de 67108864 bytes"));
    EXPECT_EQ(pieces, 0u);
    const std::string child = line("child");
    ASSERT_FALSE(child.empty());
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
      gone = !fs::exists("/proc/" + child) || read(fs::path("/proc") / child / "stat").find(" Z ") != std::string::npos;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the program's own child still runs";
  }
}

// A reply line of 200 MB that is no JSON is refused as before, while only a small piece of it
// is ever held: the output is read in pieces, and once its first byte opens no JSON value the
// rest only counts towards the limit.
TEST_F(ClaudeCli, CompleteHoldsLittleOfAnOversizedLineThatIsNotJson) {
  write(script_, "#!/bin/sh\nhead -c 200000000 /dev/zero | tr '\\000' x\n");
  const std::size_t before = held_bytes.load();
  peak_bytes.store(before);
  auto r = client().complete(ChatRequest::una_vuelta("q", 1));
  const std::size_t peak = peak_bytes.load() - before;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ChatError::backend("salida de claude no es JSON: más de 67108864 bytes"));
  EXPECT_LT(peak, std::size_t{8} << 20) << "bytes held at most: " << peak;
  RecordProperty("peak_bytes", std::to_string(peak));
}

// Cutting what is kept of such an output changes no error: each text is refused with what the
// JSON reader says of the whole of it.
TEST_F(ClaudeCli, CompleteReportsTheSameErrorForALongOutputThatIsNotJson) {
  const std::string run(3 << 20, 'x');
  const std::string cases[] = {
      run + "\n",
      " \n\t\n  hola " + run + "\n",
      "\xEF\xBB\xBF{\"result\": \"x\"}" + run,
      "{\"result\": \"" + run + "\n\"}",
      "[1, 2" + run,
  };
  for (const std::string& out : cases) {
    SCOPED_TRACE(out.substr(0, 12));
    canned(out);
    auto r = client().complete(ChatRequest::una_vuelta("q", 1));
    ASSERT_FALSE(r);
    std::string whole = out;
    if (whole.back() != '\n') whole.push_back('\n');
    const auto parsed = base::json::parse(whole);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(r.error(), ChatError::backend("salida de claude no es JSON: " + parsed.error().to_string()));
  }
}

TEST_F(ClaudeCli, CredentialsOfTheEnvironmentNeverReachAnError) {
  ScopedEnv key("ANTHROPIC_API_KEY", "sk-ant-prueba-0123456789");
  ScopedEnv token("CLAUDE_CODE_OAUTH_TOKEN", "oauth-prueba-abcdef");
  canned(R"({"is_error":true,"result":"clave sk-ant-prueba-0123456789 rechazada"})");
  auto r = client().complete(ChatRequest::una_vuelta("q", 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ChatError::backend("clave *** rechazada"));
  canned("", 1, "token oauth-prueba-abcdef caducado");
  auto s = client().stream(ChatRequest::una_vuelta("q", 1), [](std::string_view) {});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), ChatError::backend("claude salió con error: token *** caducado"));
  canned("eco sk-ant-prueba-0123456789\n");
  auto t = client().stream(ChatRequest::una_vuelta("q", 1), [](std::string_view) {});
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), ChatError::backend("salida de claude no es JSON: empieza con «eco ***»"));
}

// ---- base64 --------------------------------------------------------------------------------

TEST(Base64, StrictStandardForm) {
  struct Case {
    std::string_view in;
    std::optional<std::string> out;
  };
  const std::vector<Case> cases{
      {"", std::string()},
      {"TWFu", std::string("Man")},
      {"TWE=", std::string("Ma")},
      {"TQ==", std::string("M")},
      {"/+8=", std::string("\xFF\xEF")},
      {"AAAA", std::string("\0\0\0", 3)},
      {"TWFuTWE=", std::string("ManMa")},
      {"TR==", std::nullopt},      // unused bits set
      {"TWF=", std::nullopt},      // unused bits set
      {"TWE", std::nullopt},       // padding missing
      {"TQ", std::nullopt},
      {"TQ=", std::nullopt},
      {"T===", std::nullopt},
      {"=QQQ", std::nullopt},
      {"TQ==TWFu", std::nullopt},  // padding only at the end
      {"TW=u", std::nullopt},
      {"TWFu\n", std::nullopt},
      {" TWFu", std::nullopt},
      {"-_8=", std::nullopt},      // the URL alphabet is not the standard one
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64(c.in), c.out) << c.in;
}

}  // namespace
