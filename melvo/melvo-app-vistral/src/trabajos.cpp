/*
 * Launches jobs through the handle: one waits out a toast's lifetime, the other four make
 * language-model requests. Each captures its inputs by value, so it holds no reference to the
 * model state, and returns its outcome as a message. The requests share one shape: a blocking call
 * given the streaming callback, then a message with the result and the alcance.
 */
#include "melvo_app_vistral/trabajos.hpp"

#include <limits>
#include <thread>
#include <utility>

#include <melvo_escucha_llm/escucha_llm.hpp>
#include <melvo_genesis_llm/genesis_llm.hpp>

namespace melvo_app_vistral::trabajos {

void temporizador_toast(const Handle& handle, std::uint64_t id) {
  handle.spawn([id]() -> msg::Msg {
    // Same span push_toast adds to expires_at: a shorter sleep would remove the toast early, a
    // longer one would leave it listed past its expiry.
    std::this_thread::sleep_for(kVidaToast);
    return msg::Msg::DismissToast{id};
  });
}

void descifrar(const Handle& handle, melvo_escucha::Pieza pieza, std::optional<quelt_llm::LlmConfig> config) {
  lanzar_con_texto(handle, [pieza = std::move(pieza), config = std::move(config)](
                               const quelt_llm_core::OnDelta& on_delta) -> msg::Msg {
    // Value-initialised because the call receives only its address and the message copies it
    // afterwards.
    melvo_genesis_llm::Alcance alcance{};
    auto deduccion = melvo_escucha_llm::deducir_blocking_cfg(config, pieza, on_delta, &alcance);
    return msg::Msg::DeduccionReady{std::move(deduccion), alcance};
  });
}

void seguir_hilo(const Handle& handle, melvo_escucha::Semilla semilla, std::uint64_t bars, std::uint64_t seed,
                 std::optional<quelt_llm::LlmConfig> config) {
  // The assistant counts bars in 32 bits; no dialog gets near that, so saturate rather than wrap.
  const auto compases = static_cast<std::uint32_t>(std::min<std::uint64_t>(bars, std::numeric_limits<std::uint32_t>::max()));
  // With the bars saturated, 4294967296 arrives as 4294967295, where a plain cast would give 0.
  lanzar_con_texto(handle, [semilla = std::move(semilla), compases, seed, config = std::move(config)](
                               const quelt_llm_core::OnDelta& on_delta) -> msg::Msg {
    melvo_genesis_llm::Alcance alcance{};
    auto continuacion = melvo_escucha_llm::continuar_blocking_cfg(config, semilla, compases, seed, on_delta, &alcance);
    return msg::Msg::ContinuacionReady{std::move(continuacion), alcance};
  });
}

void pedir_brief(const Handle& handle, std::string prompt, std::uint64_t seed,
                 std::optional<quelt_llm::LlmConfig> config) {
  lanzar_con_texto(handle, [prompt = std::move(prompt), seed, config = std::move(config)](
                               const quelt_llm_core::OnDelta& on_delta) -> msg::Msg {
    melvo_genesis_llm::Alcance alcance{};
    auto brief = melvo_genesis_llm::brief_from_prompt_blocking_streaming_cfg(config, prompt, seed, on_delta, &alcance);
    return msg::Msg::BriefReady{std::move(brief), alcance};
  });
}

void pedir_patch(const Handle& handle, std::string descripcion, std::uint64_t seed,
                 std::optional<quelt_llm::LlmConfig> config, std::size_t track, std::size_t proyecto,
                 std::string track_name) {
  // The track, project and name play no part in the request; they return with the patch to tell
  // which track asked. The lambda is mutable so the name can be moved out, which makes it good for
  // one run.
  lanzar_con_texto(handle, [descripcion = std::move(descripcion), seed, config = std::move(config), track, proyecto,
                            track_name = std::move(track_name)](const quelt_llm_core::OnDelta& on_delta) mutable
                   -> msg::Msg {
    melvo_genesis_llm::Alcance alcance{};
    auto patch = melvo_genesis_llm::patch_from_prompt_blocking_streaming_cfg(config, descripcion, seed, on_delta, &alcance);
    return msg::Msg::InstrumentReady{std::move(patch), track, proyecto, std::move(track_name), alcance};
  });
}

}  // namespace melvo_app_vistral::trabajos
