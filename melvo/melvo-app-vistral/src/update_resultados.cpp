// The update arms of analysis and assistant results, and the section, instrument and WAV-import dialogs.
#include "melvo_app_vistral/overview.hpp"
#include "melvo_app_vistral/update.hpp"
#include "update_interno.hpp"

namespace melvo_app_vistral::update {

using appmodel::Model;

void refresh_onda_peaks(Model& state) {
  const auto& tracks = state.editor.score.tracks;
  auto es_onda = [&](std::size_t i) {
    return i < tracks.size() && tracks[i].view == melvo_core::score::TrackView::Onda;
  };
  std::erase_if(state.onda_peaks, [&](const auto& entrada) { return !es_onda(entrada.first); });
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (es_onda(i)) state.onda_peaks[i] = overview::compute_onda_peaks(state.editor.score, i);
  }
}

namespace detail {

bool brazos_resultados(Model& state, msg::Msg& message, const Handle& handle) {
  (void)state;
  (void)message;
  (void)handle;
  return false;
}

}  // namespace detail

}  // namespace melvo_app_vistral::update
