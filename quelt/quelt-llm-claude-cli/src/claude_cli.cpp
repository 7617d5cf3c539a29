/*
 * Turns a chat request into one run of a command-line program, and the program's output into a
 * ChatResult. complete and stream wrap completar and transmitir, hiding the environment's
 * credentials in what those return. Both inner methods build the command with armar_cmd, check it
 * with no_ejecutable, run it while a callback gathers the output, and then test for failures
 * before reading a reply. The private folder with the images travels inside ComandoArmado, so that
 * value has to outlive the run. When a run that used a session fails, it may be repeated once
 * without the session.
 */
#include "quelt_llm_claude_cli/claude_cli.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/env.hpp"
#include "base/fmt.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/unicode.hpp"

namespace quelt_llm_claude_cli {

namespace fs = std::filesystem;
namespace json = base::json;
using quelt_llm_core::Alcance;
using quelt_llm_core::ChatError;
using quelt_llm_core::ChatRequest;
using quelt_llm_core::ChatResponse;
using quelt_llm_core::ChatResult;
using quelt_llm_core::ChatUsage;
using quelt_llm_core::Role;
using quelt_llm_core::StopReason;

namespace {

// The whole reply of `complete` is one JSON value, and no answer streamed is larger either: more
// output than this is no reply, and the child is stopped.
constexpr std::size_t kMaxSalida = std::size_t{64} << 20;

constexpr std::string_view kPrefijoImagenes = "Imágenes adjuntas (abrilas con tu herramienta Read):\n";

// The names after "--disallowedTools" are its values, each a separate argument. armar_cmd puts
// this list last among the options, so the "--" that follows ends it and the prompt is not taken
// for one more tool name.
constexpr std::array<std::string_view, 17> kCharla{
    "--strict-mcp-config", "--disallowedTools", "Task",     "Bash",      "BashOutput", "KillShell",
    "Glob",                "Grep",              "Read",     "Edit",      "Write",      "NotebookEdit",
    "WebFetch",            "WebSearch",         "TodoWrite", "SlashCommand", "Skill"};
constexpr std::array<std::string_view, 12> kLectura{
    "--strict-mcp-config", "--disallowedTools", "Task", "Bash",         "BashOutput", "KillShell",
    "Edit",                "Write",             "NotebookEdit", "WebFetch", "WebSearch", "SlashCommand"};
constexpr std::array<std::string_view, 2> kTaller{"--permission-mode", "acceptEdits"};
constexpr std::array<std::string_view, 2> kLlave{"--permission-mode", "bypassPermissions"};

std::span<const std::string_view> argumentos_alcance(Alcance alcance) {
  switch (alcance) {
    case Alcance::Charla:
      return kCharla;
    case Alcance::Lectura:
      return kLectura;
    case Alcance::Taller:
      return kTaller;
    case Alcance::Llave:
      return kLlave;
  }
  // Reached only by a value outside the enumerators; it gets the list that disallows the most
  // tools.
  return kCharla;
}

// The match is exact and case-sensitive; whatever is not listed is named as a png.
std::string_view extension(std::string_view media_type) {
  if (media_type == "image/gif") return "gif";
  if (media_type == "image/jpeg") return "jpg";
  if (media_type == "image/webp") return "webp";
  return "png";
}

// A new file only: an existing name or a symbolic link in its place is refused.
bool escribir_nuevo(const fs::path& path, std::string_view bytes) {
  // O_EXCL makes the open fail if the name exists, mode 0600 keeps the image to this user, and
  // O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  // write may take fewer bytes than asked, so each round goes on from `done`. An interrupted call
  // is repeated; a result of 0 counts as failure, so the loop cannot spin without progress.
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  // close can report a write error that came late, so its result counts too.
  if (::close(fd) != 0) ok = false;
  // A partly written file is removed, so a false result leaves no truncated image behind.
  if (!ok) ::unlink(path.c_str());
  return ok;
}

// A relative path with a folder part names a file from this process's working folder, not
// from the child's.
std::string programa(const std::string& bin) {
  // "claude" stays as it is for the PATH lookup and "/opt/claude" is already absolute;
  // "tools/claude" with this process in /srv becomes "/srv/tools/claude". front() is valid here
  // because a slash was found, so the string is not empty.
  if (bin.find('/') == std::string::npos || bin.front() == '/') return bin;
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(bin), ec);
  return ec ? bin : abs.string();
}

// Objects may repeat a key; the last one counts, as with a map.
const json::Value* miembro(const json::Value& v, std::string_view key) {
  // The result points into `v` and is valid only while `v` lives. A value that is no object gives
  // null, just like a missing key.
  if (!v.is_object()) return nullptr;
  const auto& ms = v.members();
  // Searching from the back makes {"a":1,"a":2} give 2.
  for (auto it = ms.rbegin(); it != ms.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

// Accepts null so that it can wrap miembro directly: a missing key and a value of another type
// both come out as null.
const std::string* texto(const json::Value* v) { return v != nullptr && v->is_string() ? &v->as_string() : nullptr; }

// Only a JSON true counts; a missing key, a null or the string "true" is no error.
bool es_error(const json::Value& root) {
  const json::Value* e = miembro(root, "is_error");
  return e != nullptr && e->is_bool() && e->as_bool();
}

// A counter that is missing or unusable reads as 0 and does not spoil the reply. Larger values
// stop at 4294967295; a bare cast would turn 4294967296 into 0.
std::uint32_t cuenta(const json::Value& usage, std::string_view key) {
  const json::Value* v = miembro(usage, key);
  if (v == nullptr || !v->is_number()) return 0;
  const auto n = v->to_u64();
  if (!n) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(*n, std::numeric_limits<std::uint32_t>::max()));
}

// Present when the reply carries "usage" (a null counts as absent).
std::optional<ChatUsage> leer_usage(const json::Value& root) {
  const json::Value* u = miembro(root, "usage");
  if (u == nullptr || u->is_null()) return std::nullopt;
  return ChatUsage{cuenta(*u, "input_tokens"), cuenta(*u, "output_tokens"), cuenta(*u, "cache_read_input_tokens"),
                   cuenta(*u, "cache_creation_input_tokens")};
}

// A program that was not found is reported as a missing credential, with the hint to install and
// log in; other spawn failures are backend errors with the system's text.
ChatError fallo_arranque(const std::string& bin, const base::process::SpawnError& e) {
  if (e.kind == base::process::SpawnFailure::NotFound) {
    return ChatError::missing_credential(
        fmt::format("no encontré el binario «{}» — instala Claude Code y `claude login`", bin));
  }
  return ChatError::backend(fmt::format("no pude ejecutar «{}»: {}", bin, base::error_text(e.code)));
}

// Checks made before starting the child. An argument cannot carry a zero byte (cutting it there
// would send something else). A missing working folder would otherwise be reported by the spawn
// as a missing program.
std::optional<ChatError> no_ejecutable(const std::string& bin, const base::process::Command& cmd) {
  for (const auto& a : cmd.args) {
    if (a.find('\0') != std::string::npos) {
      return ChatError::backend(fmt::format("no pude ejecutar «{}»: un argumento contiene el byte 0", bin));
    }
  }
  if (cmd.cwd) {
    std::error_code ec;
    const fs::file_status st = fs::status(*cmd.cwd, ec);
    if (!fs::is_directory(st)) {
      // An existing file in the folder's place is told apart from a path that does not exist, so
      // the message names the real cause.
      const std::error_code why = fs::exists(st) ? std::make_error_code(std::errc::not_a_directory)
                                                 : std::make_error_code(std::errc::no_such_file_or_directory);
      return ChatError::backend(fmt::format("no pude ejecutar «{}»: {}: {}", bin, cmd.cwd->string(), base::error_text(why)));
    }
  }
  return std::nullopt;
}

// The limit is shown in seconds with its fraction: 1500 ms is divided to 1.5.
ChatError tiempo_agotado(std::chrono::milliseconds limite) {
  return ChatError::backend(fmt::format("claude no terminó bien: tiempo de espera agotado ({} s)",
                                        base::fmt_shortest(static_cast<double>(limite.count()) / 1000.0)));
}

ChatError salio_con_error(std::string_view texto) {
  return ChatError::backend(fmt::format("claude salió con error: {}", base::trim(texto)));
}

// The credentials the program itself reads from the environment it inherits: it could print
// them back, so they never reach an error text.
struct ClavesDelEntorno {
  std::optional<std::string> anthropic = base::env::text("ANTHROPIC_API_KEY");
  std::optional<std::string> oauth = base::env::text("CLAUDE_CODE_OAUTH_TOKEN");
  ChatResult ocultas_en(ChatResult r) const {
    // The views point into this object's own strings, so they hold for the call to redacted. An
    // unset variable gives an empty view.
    const std::string_view keys[] = {anthropic ? std::string_view(*anthropic) : std::string_view(),
                                     oauth ? std::string_view(*oauth) : std::string_view()};
    return quelt_llm_core::redacted(std::move(r), keys);
  }
};

// How much of an output that holds no reply an error shows.
constexpr std::size_t kPrimerosBytes = 120;

// `complete` reads the output in pieces of this size, as `stream` does, so no line is held
// whole; a piece this long is part of a longer line and is followed by no line feed.
constexpr std::size_t kTrozo = std::size_t{1} << 20;

// Whether a JSON value can start with this byte (the reader allows no byte-order mark).
bool abre_valor_json(char c) {
  // Looks at one byte only: "nope" passes because of its 'n' and is refused later by the parser.
  return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n';
}
bool es_espacio_json(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// ---- private folder ------------------------------------------------------------------------

std::expected<CarpetaPrivada, std::error_code> CarpetaPrivada::crear(const fs::path& parent) {
  // mkdtemp writes the chosen name over the six X's, so the template must be a writable string,
  // and it is read back as the folder's path.
  std::string plantilla = (parent / "drovan-claude-XXXXXX").string();
  if (::mkdtemp(plantilla.data()) == nullptr) return std::unexpected(std::error_code(errno, std::system_category()));
  return CarpetaPrivada(fs::path(plantilla));
}

// An empty path means "owns nothing". A moved-from path has no guaranteed value, so it is cleared
// explicitly; otherwise the source's destructor could delete the folder now owned here.
CarpetaPrivada::CarpetaPrivada(CarpetaPrivada&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

CarpetaPrivada& CarpetaPrivada::operator=(CarpetaPrivada&& other) noexcept {
  // Without this test, assigning an object to itself would delete its own folder. The folder held
  // so far is removed before the new one is taken over.
  if (this != &other) {
    if (!path_.empty()) {
      std::error_code ec;
      fs::remove_all(path_, ec);
    }
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

CarpetaPrivada::~CarpetaPrivada() {
  if (path_.empty()) return;
  // The overload with an error code does not throw for file system errors, which a destructor must
  // not let out; a folder that cannot be removed is left behind.
  std::error_code ec;
  fs::remove_all(path_, ec);  // never follows symbolic links
  path_.clear();
}

// ---- base64 --------------------------------------------------------------------------------

std::optional<std::string> decode_base64(std::string_view text) {
  // Empty text passes this test, skips the loop and decodes to an empty string, not to nullopt.
  if (text.size() % 4 != 0) return std::nullopt;
  // '=' has no value here and gives -1, so padding outside the end of the last group is refused.
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const int a = val(text[i]);
    const int b = val(text[i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    if (last && text[i + 3] == '=') {
      if (text[i + 2] == '=') {
        // Two padding signs leave one byte, and the low four bits of `b` are unused. "TQ==" has
        // values 19 and 16 and gives 76 | 1 = 77, 'M'; "TR==" has 17, whose low bits are not zero,
        // and is refused.
        if ((b & 0x0F) != 0) return std::nullopt;
        out.push_back(static_cast<char>((a << 2) | (b >> 4)));
        continue;
      }
      const int c = val(text[i + 2]);
      // One padding sign leaves two bytes, and the low two bits of `c` are unused. "TWE=" has
      // values 19, 22 and 4 and gives 77 and 97, "Ma".
      if (c < 0 || (c & 0x03) != 0) return std::nullopt;
      out.push_back(static_cast<char>((a << 2) | (b >> 4)));
      out.push_back(static_cast<char>(((b & 0x0F) << 4) | (c >> 2)));
      continue;
    }
    const int c = val(text[i + 2]);
    const int d = val(text[i + 3]);
    if (c < 0 || d < 0) return std::nullopt;
    // Four values of six bits make three bytes: "TWFu" is 19, 22, 5, 46 and gives 77, 97, 110,
    // "Man".
    out.push_back(static_cast<char>((a << 2) | (b >> 4)));
    out.push_back(static_cast<char>(((b & 0x0F) << 4) | (c >> 2)));
    out.push_back(static_cast<char>(((c & 0x03) << 6) | d));
  }
  return out;
}

// ---- client --------------------------------------------------------------------------------

ClaudeCliClient::ClaudeCliClient() : bin(base::env::text("CLAUDE_CLI_BIN").value_or("claude")) {}

ClaudeCliClient ClaudeCliClient::with_model(std::string_view m) && {
  // Trimming serves only this test; the model is stored and named exactly as given.
  if (!base::trim(m).empty()) {
    model = std::string(m);
    id_modelo = fmt::format("claude-cli:{}", m);
  }
  return std::move(*this);
}

ClaudeCliClient ClaudeCliClient::with_bin(std::string b) && {
  bin = std::move(b);
  return std::move(*this);
}

ClaudeCliClient ClaudeCliClient::with_sesion(Sesion s) && {
  sesion = std::move(s);
  return std::move(*this);
}

ClaudeCliClient ClaudeCliClient::with_timeout(std::chrono::milliseconds l) && {
  limite = l;
  return std::move(*this);
}

// The retries in completar and transmitir run on this copy; having no session, it cannot retry
// again.
ClaudeCliClient ClaudeCliClient::clone_sin_sesion() const {
  ClaudeCliClient copia = *this;
  copia.sesion.reset();
  return copia;
}

std::string armar_prompt(const ChatRequest& request, bool reanudar) {
  const auto& ms = request.messages;
  // A resumed session already holds the earlier turns, so only the newest user message is sent.
  // Without a user message the prompt is empty.
  if (reanudar) {
    for (auto it = ms.rbegin(); it != ms.rend(); ++it) {
      if (it->role == Role::User) return it->content;
    }
    return {};
  }
  if (ms.empty()) return {};
  if (ms.size() == 1) return ms.front().content;
  std::string out;
  // Each role other than User is labelled "Asistente". The open "Asistente:" at the end asks for
  // the next turn: "Hola", "Sí", "Bien" become "Usuario: Hola", "Asistente: Sí", "Usuario: Bien",
  // "Asistente:", with blank lines between.
  for (const auto& m : ms) {
    out += m.role == Role::User ? "Usuario" : "Asistente";
    out += ": ";
    out += m.content;
    out += "\n\n";
  }
  out += "Asistente:";
  return out;
}

std::expected<ComandoArmado, ChatError> ClaudeCliClient::armar_cmd(const ChatRequest& request,
                                                                   std::span<const std::string> extra) const {
  const fs::path temporal = base::dirs::temp_dir();
  auto carpeta = CarpetaPrivada::crear(temporal);
  if (!carpeta) {
    return std::unexpected(ChatError::backend(
        fmt::format("no pude ejecutar «{}»: {}: {}", bin, temporal.string(), base::error_text(carpeta.error()))));
  }

  // A new session does not count as resuming: it knows nothing yet, so it gets the whole
  // conversation.
  const bool reanudar = sesion && std::holds_alternative<sesion::Reanudar>(*sesion);
  std::string prompt = armar_prompt(request, reanudar);

  std::vector<fs::path> imagenes;
  for (std::size_t m = 0; m < request.messages.size(); ++m) {
    const auto& imgs = request.messages[m].images;
    for (std::size_t i = 0; i < imgs.size(); ++i) {
      auto bytes = decode_base64(imgs[i].data);
      // An image that cannot be decoded or written is left out without failing the call. Names use
      // the positions of message and image, both from 0, so they stay unique even with gaps: the
      // first png of the third message is drovan-claude-img-2-0.png.
      if (!bytes) continue;
      fs::path path =
          carpeta->path() / fmt::format("drovan-claude-img-{}-{}.{}", m, i, extension(imgs[i].media_type));
      if (escribir_nuevo(path, *bytes)) imagenes.push_back(std::move(path));
    }
  }
  if (!imagenes.empty()) {
    std::string lista;
    for (std::size_t k = 0; k < imagenes.size(); ++k) {
      if (k > 0) lista += '\n';
      lista += imagenes[k].string();
    }
    // The listed paths are those of files really written, one per line, and a blank line separates
    // them from the prompt.
    prompt = fmt::format("{}{}\n\n{}", kPrefijoImagenes, lista, prompt);
  }

  base::process::Command cmd;
  cmd.program = programa(bin);
  auto& args = cmd.args;
  args.emplace_back("-p");
  args.insert(args.end(), extra.begin(), extra.end());
  if (model) {
    args.emplace_back("--model");
    args.push_back(*model);
  }
  if (request.system && !base::trim(*request.system).empty()) {
    // "--system-prompt" replaces the program's own instructions, while "--append-system-prompt"
    // keeps them and adds to them, as the scopes that work with tools do.
    args.emplace_back(alcance == Alcance::Charla ? "--system-prompt" : "--append-system-prompt");
    args.push_back(*request.system);
  }
  if (sesion) {
    if (const auto* n = std::get_if<sesion::Nueva>(&*sesion)) {
      args.emplace_back("--session-id");
      args.push_back(n->id);
    } else {
      args.emplace_back("--resume");
      args.push_back(std::get<sesion::Reanudar>(*sesion).id);
    }
  }
  for (std::string_view a : argumentos_alcance(alcance)) args.emplace_back(a);
  // The prompt is often the user's own text; after the end of the options it is never read as
  // one, whatever it starts with.
  args.emplace_back("--");
  args.push_back(std::move(prompt));

  // A caller's folder is ignored in scope Charla; there, or when none is set, the child starts in
  // the private folder. This copies the path, so it must come before the folder is moved below.
  cmd.cwd = (alcance != Alcance::Charla && cwd) ? *cwd : carpeta->path();
  cmd.timeout = limite;
  // Moving the folder's owner does not move the folder on disk, so the paths already written into
  // the prompt and the working folder still hold.
  return ComandoArmado{std::move(cmd), std::move(*carpeta), std::move(imagenes)};
}

ChatResult ClaudeCliClient::complete(ChatRequest request) const {
  // The left-hand object is built before the argument is evaluated, so the credentials are read
  // from the environment before the child runs.
  return ClavesDelEntorno{}.ocultas_en(completar(std::move(request)));
}

ChatResult ClaudeCliClient::stream(ChatRequest request, const quelt_llm_core::OnDelta& on_delta) const {
  return ClavesDelEntorno{}.ocultas_en(transmitir(std::move(request), on_delta));
}

ChatResult ClaudeCliClient::completar(ChatRequest request) const {
  static const std::array<std::string, 2> kExtra{"--output-format", "json"};
  auto armado = armar_cmd(request, kExtra);
  if (!armado) return std::unexpected(armado.error());
  if (auto e = no_ejecutable(bin, armado->cmd)) return std::unexpected(*e);

  std::string salida;
  // Once the output cannot be one JSON value (its first byte that is not white space opens
  // none), only its first piece is kept: the error is read from that, and the rest only
  // counts towards the limit.
  std::size_t revisado = 0;
  bool decidido = false;  // the first byte that is not white space has come
  bool no_es_json = false;
  // A child that prints more than any reply is stopped there, with everything it started.
  armado->cmd.line_limit = kTrozo;
  armado->cmd.output_limit = kMaxSalida;
  auto r = base::process::run(armado->cmd, [&](std::string_view trozo) {
    // The pieces dropped here are still counted by the run, so output_limit applies to them as
    // well.
    if (no_es_json && salida.size() >= kTrozo) return;
    salida.append(trozo);
    // A piece shorter than kTrozo ends a line, so its line feed is put back. A line of kTrozo + 10
    // bytes comes as two pieces and only the second gets one; a line feed between them could fall
    // inside a JSON string and break it.
    if (trozo.size() < kTrozo) salida.push_back('\n');
    // `revisado` keeps its place between pieces, so leading white space is looked at once, however
    // many pieces it fills.
    for (; !decidido && revisado < salida.size(); ++revisado) {
      if (es_espacio_json(salida[revisado])) continue;
      decidido = true;
      no_es_json = !abre_valor_json(salida[revisado]);
    }
  });
  if (!r) return std::unexpected(fallo_arranque(bin, r.error()));
  // The time and size limits are tested before the exit status, since a child stopped by them
  // would otherwise look like a plain failure and be run again.
  if (r->timed_out) return std::unexpected(tiempo_agotado(limite));
  if (r->output_exceeded) {
    return std::unexpected(ChatError::backend(fmt::format("salida de claude no es JSON: más de {} bytes", kMaxSalida)));
  }
  if (!r->success()) {
    // The session may be the cause, for example an id that cannot be resumed. The copy without it
    // sends the whole conversation where resuming sent only the last user turn, and has the full
    // time limit again. `request` is still intact because armar_cmd only read it.
    if (sesion) return clone_sin_sesion().completar(std::move(request));
    std::string texto_error = base::from_utf8_lossy(r->stderr_text);
    // With nothing on the error stream, the ordinary output is shown as the cause.
    if (base::trim(texto_error).empty()) texto_error = base::from_utf8_lossy(salida);
    return std::unexpected(salio_con_error(texto_error));
  }

  auto v = json::parse(salida);
  if (!v) return std::unexpected(ChatError::backend(fmt::format("salida de claude no es JSON: {}", v.error().to_string())));
  const std::string* resultado = texto(miembro(*v, "result"));
  // A reply can report an error although the program exited with success; this case is not
  // retried. A reply without "result" and without an error becomes an empty answer.
  if (es_error(*v)) return std::unexpected(ChatError::backend(resultado ? *resultado : std::string("error de claude")));
  return ChatResponse{resultado ? *resultado : std::string(), StopReason{"end_turn"}, leer_usage(*v)};
}

ChatResult ClaudeCliClient::transmitir(ChatRequest request, const quelt_llm_core::OnDelta& on_delta) const {
  static const std::array<std::string, 4> kExtra{"--output-format", "stream-json", "--verbose",
                                                 "--include-partial-messages"};
  auto armado = armar_cmd(request, kExtra);
  if (!armado) return std::unexpected(armado.error());
  if (auto e = no_ejecutable(bin, armado->cmd)) return std::unexpected(*e);
  // The same bound as a whole reply: a child that never stops talking is stopped.
  armado->cmd.output_limit = kMaxSalida;

  // The callback fills these during the run, and they are read only after it has ended.
  std::string acumulado;
  std::optional<std::string> texto_error;
  std::optional<std::string> texto_final;
  std::optional<ChatUsage> usage;
  bool alguna_linea = false;  // a JSON line of the program's reply shape came
  std::string primeros;       // the start of what came, for the error when nothing did
  auto r = base::process::run(armado->cmd, [&](std::string_view raw) {
    if (primeros.size() < kPrimerosBytes && !base::trim(raw).empty()) {
      if (!primeros.empty()) primeros.push_back(' ');
      // The joining space can bring the length up to the limit, hence the min, which keeps the
      // subtraction from going below zero. With 100 bytes held, the space makes 101 and at most 19
      // more are added.
      primeros.append(raw.substr(0, kPrimerosBytes - std::min(kPrimerosBytes, primeros.size())));
    }
    // A line that is not UTF-8, not JSON or has no "type" is skipped, so stray output between the
    // events does not end the stream.
    if (!base::is_valid_utf8(raw)) return;
    const std::string_view line = base::trim(raw);
    if (line.empty()) return;
    auto v = json::parse(line);
    if (!v) return;
    const std::string* tipo = texto(miembro(*v, "type"));
    if (tipo == nullptr) return;
    // Set for types that are otherwise ignored too: it tells output in the expected shape from
    // output that is something else.
    alguna_linea = true;
    if (*tipo == "stream_event") {
      const json::Value* ev = miembro(*v, "event");
      if (ev == nullptr) return;
      const std::string* ev_tipo = texto(miembro(*ev, "type"));
      if (ev_tipo == nullptr || *ev_tipo != "content_block_delta") return;
      const json::Value* delta = miembro(*ev, "delta");
      const std::string* pieza = delta ? texto(miembro(*delta, "text")) : nullptr;
      // Deltas without a "text" string carry nothing for the reply and are passed over.
      if (pieza == nullptr) return;
      // The pieces are also kept here: they are the answer if no final result comes, and they show
      // after the run whether the caller has already received text.
      acumulado += *pieza;
      on_delta(*pieza);
    } else if (*tipo == "result") {
      const std::string* resultado = texto(miembro(*v, "result"));
      if (es_error(*v)) texto_error = resultado ? *resultado : std::string("error de claude");
      if (resultado) texto_final = *resultado;
      // A result line without usage keeps the figures of an earlier one.
      if (auto u = leer_usage(*v)) usage = u;
    }
  });
  if (!r) return std::unexpected(fallo_arranque(bin, r.error()));
  if (r->timed_out) return std::unexpected(tiempo_agotado(limite));
  if (r->output_exceeded) {
    return std::unexpected(
        ChatError::backend(fmt::format("salida de claude demasiado grande: más de {} bytes", kMaxSalida)));
  }

  // A bad exit status after a final result without an error still counts as success, because the
  // answer is complete.
  if (texto_error || (!r->success() && !texto_final)) {
    // Retried only while no text has come: pieces already given to on_delta cannot be taken back,
    // and a second run would send the answer again after them.
    if (sesion && acumulado.empty()) return clone_sin_sesion().transmitir(std::move(request), on_delta);
    if (texto_error) return std::unexpected(ChatError::backend(std::move(*texto_error)));
    return std::unexpected(salio_con_error(base::from_utf8_lossy(r->stderr_text)));
  }
  // A clean exit after output that holds no reply at all is no empty reply.
  if (!alguna_linea) {
    if (primeros.empty()) return std::unexpected(ChatError::backend("salida de claude no es JSON: vacía"));
    // The cut at a byte count may have split a character, so the text is repaired before it is
    // shown.
    return std::unexpected(ChatError::backend(
        fmt::format("salida de claude no es JSON: empieza con «{}»", base::from_utf8_lossy(primeros))));
  }
  // The program's final text is preferred to the joined pieces, which serve only when no result
  // text came.
  return ChatResponse{texto_final ? std::move(*texto_final) : std::move(acumulado), StopReason{"end_turn"}, usage};
}

}  // namespace quelt_llm_claude_cli
