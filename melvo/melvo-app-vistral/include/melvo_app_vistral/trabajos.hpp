#pragma once
// The work done off the UI thread: the four language-model requests and the toasts' timers. Each
// job owns copies of its inputs, runs on a detached thread of its own and answers with one
// message posted through the handle it was started with; the requests also post every text piece
// the model streams as Msg::LlmChunk, before their result. Nothing here touches the state.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <melvo_escucha/types.hpp>
#include <quelt_llm/factory.hpp>
#include <quelt_llm_core/chat.hpp>

#include "melvo_app_vistral/melvo.hpp"
#include "melvo_app_vistral/msg.hpp"

namespace melvo_app_vistral::trabajos {

inline constexpr std::chrono::seconds kVidaToast{4};

// Posts Msg::DismissToast with `id` after four seconds.
void temporizador_toast(const Handle& handle, std::uint64_t id);

// Chords and rhythm of a piece: Msg::DeduccionReady.
void descifrar(const Handle& handle, melvo_escucha::Pieza pieza, std::optional<quelt_llm::LlmConfig> config);

// `bars` more bars after the fragment: Msg::ContinuacionReady.
void seguir_hilo(const Handle& handle, melvo_escucha::Semilla semilla, std::uint64_t bars, std::uint64_t seed,
                 std::optional<quelt_llm::LlmConfig> config);

// A generation brief from the prompt: Msg::BriefReady.
void pedir_brief(const Handle& handle, std::string prompt, std::uint64_t seed,
                 std::optional<quelt_llm::LlmConfig> config);

// A synthesiser patch from the description: Msg::InstrumentReady with the target track, the
// project and the track's name as they were when the request started.
void pedir_patch(const Handle& handle, std::string descripcion, std::uint64_t seed,
                 std::optional<quelt_llm::LlmConfig> config, std::size_t track, std::size_t proyecto,
                 std::string track_name);

// Runs trabajo(on_delta) on a new thread and posts the message it returns; on_delta posts each
// text piece as Msg::LlmChunk through a clone of `handle`. The jobs above are built on it.
template <class F>
void lanzar_con_texto(const Handle& handle, F&& trabajo) {
  handle.spawn([h = handle.clone(), g = std::decay_t<F>(std::forward<F>(trabajo))]() mutable -> msg::Msg {
    const quelt_llm_core::OnDelta on_delta = [&h](std::string_view pieza) {
      h.dispatch(msg::Msg::LlmChunk{std::string(pieza)});
    };
    return g(on_delta);
  });
}

}  // namespace melvo_app_vistral::trabajos
