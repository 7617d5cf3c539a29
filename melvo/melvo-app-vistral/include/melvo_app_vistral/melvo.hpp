#pragma once
// The application type: it holds nothing itself and gives the runtime the functions over the
// state (appmodel.hpp) and the messages (msg.hpp).
#include <memory>
#include <string>

#include <vistral_ui/handle.hpp>
#include <vistral_widget_text_editor_core/clipboard.hpp>

#include "melvo_app_vistral/appmodel.hpp"
#include "melvo_app_vistral/dispositivos.hpp"
#include "melvo_app_vistral/msg.hpp"

namespace melvo_app_vistral {

using Handle = vistral_ui::Handle<msg::Msg>;

struct Melvo {
  using Msg = msg::Msg;
  using State = appmodel::Model;

  // Builds the state at start-up with the machine's devices and the system clipboard.
  static State init(const Handle& handle);
  // The window title.
  static std::string title();
};

// Start-up with the given devices and clipboard (tests give fakes; `init` gives the machine's).
// Reads MELVO_SCORE_JSON, MELVO_SF2 and MELVO_PROJ_DIR, the chord-song file and the side panels'
// widths; writes two lines to standard error; starts the 50 ms tick through `handle`.
appmodel::Model iniciar(const Handle& handle, std::shared_ptr<dispositivos::Dispositivos> dispositivos,
                        std::shared_ptr<vistral_widget_text_editor_core::clipboard::Clipboard> clipboard);

}  // namespace melvo_app_vistral
