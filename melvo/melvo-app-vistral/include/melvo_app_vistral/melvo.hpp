#pragma once
// The application type: it holds nothing itself and gives the runtime the functions over the
// state (appmodel.hpp) and the messages (msg.hpp).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <vistral_compositor/view.hpp>
#include <vistral_entrada/entrada.hpp>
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
  // One message applied to the state (update::actualizar).
  static State update(State state, Msg message, const Handle& handle);
  // The main window: menu titles, toolbar and the centre view below them.
  static vistral_compositor::View<Msg> view(const State& state);
  // Menus, popups, toasts, the voice meter, the streamed text and the dialogs over the window;
  // none when nothing is open.
  static std::optional<vistral_compositor::View<Msg>> view_overlay(const State& state);
  // The message of a key press, release or repeat the toolkit did not consume.
  static std::optional<Msg> on_key(const State& state, const vistral_entrada::KeyEvent& key);
  // A WAV file dropped on the window is imported; other files are ignored.
  static std::optional<Msg> on_file_drop(const State& state, std::filesystem::path path);
  // Whole wheel lines scroll the piano roll's pitch rows.
  static std::optional<Msg> on_wheel(const State& state, std::int32_t lines);
  // Closing the window ends the program the way Escape does, writing the project first.
  static std::optional<Msg> on_close(const State& state);
  // The window title.
  static std::string title();
  // A message that, applied now, changes nothing the views read: the tick while nothing plays,
  // records, slides, fades or waits for a bank (update::inerte).
  static bool inert(const State& state, const Msg& message);
};

// Keys while a keyboard recording runs: the computer keyboard plays pitches.
std::optional<msg::Msg> record_key(const appmodel::Model& state, const vistral_entrada::KeyEvent& key);
// Keys while a side panel's search field holds the focus, given the field's current text.
std::optional<msg::Msg> sidebar_search_key_left(const vistral_entrada::KeyEvent& key, const std::string& search);
std::optional<msg::Msg> sidebar_search_key_right(const vistral_entrada::KeyEvent& key, const std::string& search);

// The program: runs the window until it closes and returns the exit code.
int main();

// How start-up loads the SoundFont bank: before it returns, or on a thread of its own that the
// first frame does not wait for (audio::CargaSf2; `init` loads it so).
enum class CargaBanco : std::uint8_t { EnElActo, Aparte };

// Start-up with the given devices and clipboard (tests give fakes; `init` gives the machine's).
// Reads MELVO_SCORE_JSON, MELVO_SF2 and MELVO_PROJ_DIR, the chord-song file and the side panels'
// widths; writes two lines to standard error; starts the 50 ms tick through `handle`.
appmodel::Model iniciar(const Handle& handle, std::shared_ptr<dispositivos::Dispositivos> dispositivos,
                        std::shared_ptr<vistral_widget_text_editor_core::clipboard::Clipboard> clipboard,
                        CargaBanco banco = CargaBanco::EnElActo);

}  // namespace melvo_app_vistral
