#include "melvo_app_vistral/mezcla.hpp"

#include <utility>

#include <melvo_editor_core/editor.hpp>
#include <melvo_synth/mixdown.hpp>

#include "melvo_app_vistral/audio.hpp"
#include "melvo_app_vistral/msg.hpp"

namespace melvo_app_vistral::mezcla {

namespace {

std::atomic<std::size_t> g_en_marcha{0};

}  // namespace

void lanzar(const vistral_ui::Handle<msg::Msg>& handle, std::uint64_t id, Pedido pedido,
            std::shared_ptr<Trabajo> trabajo) {
  g_en_marcha.fetch_add(1);
  // The render itself runs on the mixdown's pool, whose workers are nicer than the window's thread
  // and the audio callback; this thread only waits for it.
  vistral_ui::spawn_detached([h = handle.clone(), id, pedido = std::move(pedido),
                              trabajo = std::move(trabajo)]() mutable {
    auto resultado = std::make_shared<Resultado>();
    {
      melvo_editor_core::EditorState editor;
      editor.score = std::move(pedido.score);
      editor.metronome = pedido.metronome;
      editor.loop_region = pedido.loop_region;
      const auto sf2 = std::move(pedido.sf2);
      const std::uint32_t rate = pedido.rate;
      const bool count_in = pedido.count_in;
      pedido = Pedido{};
      Trabajo* t = trabajo.get();
      const melvo_synth::mixdown::Control control{t->parar.get_token(), [t](float f) { t->avance.store(f); }};
      resultado->mezcla = audio::build_play(editor, sf2, rate, 0.0f, count_in, control);
    }
    h.dispatch(msg::Msg::MezclaLista{id, std::move(resultado)});
    // The answer is posted and everything the render read let go before the count drops: once it
    // reads 0 every answer is on its way and no render thread still frees a bank or a score.
    trabajo.reset();
    h = vistral_ui::Handle<msg::Msg>::detached();
    g_en_marcha.fetch_sub(1);
  });
}

std::size_t en_marcha() noexcept { return g_en_marcha.load(); }

}  // namespace melvo_app_vistral::mezcla
