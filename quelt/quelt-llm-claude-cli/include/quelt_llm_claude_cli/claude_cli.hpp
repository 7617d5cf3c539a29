#pragma once
// The client that runs the Claude Code command-line assistant as a child process for every
// request: the conversation goes out as one prompt argument, the reply comes back as JSON (one
// final object, or JSON lines while streaming). Credentials are the program's own business.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "base/process.hpp"
#include "quelt_llm_core/chat.hpp"

namespace quelt_llm_claude_cli {

namespace sesion {
struct Nueva {  // start a conversation session with this id
  std::string id;
  bool operator==(const Nueva&) const = default;
};
struct Reanudar {  // resume the session with this id
  std::string id;
  bool operator==(const Reanudar&) const = default;
};
}  // namespace sesion
using Sesion = std::variant<sesion::Nueva, sesion::Reanudar>;

// A private folder (mode 0700) made for one call; it is removed with everything in it when the
// owner goes away.
class CarpetaPrivada {
 public:
  // A fresh folder inside `parent`.
  static std::expected<CarpetaPrivada, std::error_code> crear(const std::filesystem::path& parent);
  CarpetaPrivada(CarpetaPrivada&& other) noexcept;
  CarpetaPrivada& operator=(CarpetaPrivada&& other) noexcept;
  CarpetaPrivada(const CarpetaPrivada&) = delete;
  CarpetaPrivada& operator=(const CarpetaPrivada&) = delete;
  ~CarpetaPrivada();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit CarpetaPrivada(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// A command ready to run, with the private folder that holds its image files and (unless the
// scope uses a caller-given folder) serves as its working folder. Keep it alive until the child
// has ended.
struct ComandoArmado {
  base::process::Command cmd;
  CarpetaPrivada carpeta;
  std::vector<std::filesystem::path> imagenes;  // the image files written, in prompt order
};

// How long one child may run before it is killed.
inline constexpr std::chrono::milliseconds kLimiteDefault = std::chrono::minutes(10);

class ClaudeCliClient final : public quelt_llm_core::ChatClient {
 public:
  // bin from CLAUDE_CLI_BIN when set (an empty value included), else "claude"; model id
  // "claude-cli"; no model, session or working folder; scope Charla.
  ClaudeCliClient();

  // A model whose trimmed form is not blank is passed with "--model" and named in model_id
  // ("claude-cli:<model>"); a blank one leaves the client unchanged.
  ClaudeCliClient with_model(std::string_view model) &&;
  ClaudeCliClient with_bin(std::string bin) &&;
  ClaudeCliClient with_sesion(Sesion sesion) &&;
  // Time after which a running child is killed and the call fails.
  ClaudeCliClient with_timeout(std::chrono::milliseconds limite) &&;
  // The same program, model, working folder, scope and time limit, without a session.
  ClaudeCliClient clone_sin_sesion() const;

  // The child-process command for `request` with the caller's extra arguments (the prompt comes
  // last, after "--"). Fails only when the private folder cannot be made.
  std::expected<ComandoArmado, quelt_llm_core::ChatError> armar_cmd(const quelt_llm_core::ChatRequest& request,
                                                                    std::span<const std::string> extra) const;

  std::string_view model_id() const override { return id_modelo; }
  quelt_llm_core::ChatResult complete(quelt_llm_core::ChatRequest request) const override;
  // Text pieces reach on_delta as the program prints them.
  quelt_llm_core::ChatResult stream(quelt_llm_core::ChatRequest request,
                                    const quelt_llm_core::OnDelta& on_delta) const override;

  std::optional<Sesion> sesion;
  std::string bin;                         // a name looked up on PATH, or a path
  std::string id_modelo = "claude-cli";    // what model_id returns
  std::optional<std::string> model;        // passed to the program
  std::optional<std::filesystem::path> cwd;  // working folder for scopes other than Charla
  quelt_llm_core::Alcance alcance = quelt_llm_core::Alcance::Charla;
  std::chrono::milliseconds limite = kLimiteDefault;

 private:
  // complete and stream before the credentials of the environment are hidden in their errors.
  quelt_llm_core::ChatResult completar(quelt_llm_core::ChatRequest request) const;
  quelt_llm_core::ChatResult transmitir(quelt_llm_core::ChatRequest request,
                                        const quelt_llm_core::OnDelta& on_delta) const;
};

// The prompt the program receives for `request` before any image lines: the last user turn when
// resuming a session, else the single message or a "Usuario: … Asistente:" transcript.
std::string armar_prompt(const quelt_llm_core::ChatRequest& request, bool reanudar);

// Strict standard base64 (padding required, no blanks, unused bits zero); nullopt when `text`
// is not in that form.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace quelt_llm_claude_cli
