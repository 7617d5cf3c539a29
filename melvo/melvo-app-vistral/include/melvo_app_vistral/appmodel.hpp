#pragma once
// The whole application state, owned by the UI thread: moved into every update and back out.
// Devices, the clock and the clipboard of the dialogs' text fields are reached through the seams
// the state holds (`dispositivos`, `clipboard`), never directly.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <base/fs.hpp>
#include <base/stamp_record.hpp>
#include <melvo_core/instrument.hpp>
#include <melvo_core/score.hpp>
#include <melvo_editor_core/editor.hpp>
#include <melvo_proyecto/proyecto.hpp>
#include <melvo_synth/soundfont_multi.hpp>
#include <vistral_motion/motion.hpp>
#include <vistral_theme/theme.hpp>
#include <vistral_widget_rag_sidebar/state.hpp>
#include <vistral_widget_text_editor_core/clipboard.hpp>
#include <vistral_widget_text_input/state.hpp>
#include <vistral_widget_toast/toast.hpp>

#include "melvo_app_vistral/acordes.hpp"
#include "melvo_app_vistral/dispositivos.hpp"
#include "melvo_app_vistral/genesis.hpp"
#include "melvo_app_vistral/mezcla.hpp"
#include "melvo_app_vistral/secedit.hpp"
#include "melvo_app_vistral/voz.hpp"

namespace melvo_app_vistral::audio {
class CargaSf2;
}

namespace melvo_app_vistral::appmodel {

using dispositivos::Instante;

// The instrument-description dialog.
struct InstrumentForm {
  vistral_widget_text_input::TextInputState input;  // the description
  std::uint64_t seed = 1;
  std::size_t track = 0;  // the active track when the dialog opened
  bool llm = false;
};

// The WAV import dialog.
struct ImportWavForm {
  vistral_widget_text_input::TextInputState input;  // the path
};

// The listening dialog.
struct EscuchaForm {
  std::string source;  // the label of what will be listened to
  std::uint64_t bars = 4;
  std::uint64_t seed = 1;
  bool decipher = false;  // false follows the thread of the fragment; true deciphers
  bool llm = false;
  bool operator==(const EscuchaForm&) const = default;
};

// A press on the overview's section ribbon being dragged.
struct RibbonPress {
  bool grabbed = false;       // the press fell on a section boundary
  std::size_t boundary = 0;   // that boundary's section
  std::size_t section = 0;    // the section under the press
  float width = 0.0f;         // ribbon width in pixels
  float beats = 0.0f;         // beats shown
  float start = 0.0f;         // start beat of the grabbed boundary
  bool moved = false;
  float acc = 0.0f;           // pointer movement summed over the drag, px
  bool paso = false;          // the drag opened the undo step its boundary moves share
  bool operator==(const RibbonPress&) const = default;
};

// Recording from the computer keyboard.
struct KeyRecording {
  Instante start{};                   // the recording clock counts from here
  std::map<std::uint8_t, float> held;  // pitch of a key still down → its start beat
  std::size_t track = 0;               // target track
  std::uint64_t count = 0;             // notes recorded
  float tempo = 120.0f;                // score tempo at start, at least 1
  std::int32_t octave = 4;             // 0 … 8
  float beat = 0.0f;                   // recording position
  bool backing = true;                 // the score plays along
  bool operator==(const KeyRecording&) const = default;
};

// Lane kinds of the piano roll's automation lanes.
inline constexpr std::uint8_t kLanePan = 0;
inline constexpr std::uint8_t kLaneVolume = 1;

// The automation point hit by the last piano-roll press.
struct AutomationHit {
  std::size_t track = 0;
  std::size_t point = 0;
  float beat = 0.0f;
  float value = 0.0f;
  std::uint8_t lane = kLaneVolume;
  bool operator==(const AutomationHit&) const = default;
};

// Kinds of piano-roll drag.
inline constexpr std::uint8_t kDragMoveNote = 0;
inline constexpr std::uint8_t kDragResizeNote = 1;
inline constexpr std::uint8_t kDragPoint = 2;
inline constexpr std::uint8_t kDragNone = 3;

// The piano-roll drag in progress.
struct CanvasDrag {
  std::uint8_t kind = kDragNone;
  std::uint8_t lane = 0;                         // for kDragPoint
  std::pair<std::size_t, std::size_t> point{};   // track and point index, for kDragPoint
  float orig_start = 0.0f;                       // note start or point beat
  float orig_len = 0.0f;                         // note length
  float orig_value = 0.0f;                       // point value
  std::pair<float, float> acc{};                 // pointer movement summed over the drag, px
  std::pair<float, float> canvas{};              // canvas size at the start
  float beats = 0.0f;                            // beats shown at the start
  std::uint8_t orig_pitch = 0;
  std::uint8_t pitch_lo = 0;  // pitch rows shown at the start
  std::uint8_t pitch_hi = 0;
  bool operator==(const CanvasDrag&) const = default;
};

// Centre views.
inline constexpr std::uint8_t kCentreOverview = 0;
inline constexpr std::uint8_t kCentreEditor = 1;
inline constexpr std::uint8_t kCentreAcordes = 2;

// `menubar_highlight` when nothing is highlighted.
inline constexpr std::size_t kSinResalte = std::numeric_limits<std::size_t>::max();

// Language-model provider index that lets the environment decide.
inline constexpr std::uint8_t kBackendAuto = 7;

// What the update function keeps between messages beside the fields it shows: the count-in's
// offset, the score the save path holds and the files this window wrote, the slider run in
// progress, the nesting of re-dispatched messages, the file each project took and the save path
// of each project not in the editor.
struct Seguimiento {
  // One slider drag in progress: its messages share one undo step.
  struct Carrera {
    std::size_t tipo = 0;   // the message's variant index (and the editor command for Msg::Edit)
    std::size_t pista = 0;  // the track it moves
    Instante ultimo{};
  };
  // Beats of count-in at the start of the buffer the player has (0 for every other buffer).
  float play_offset_beats = 0.0f;
  // Re-dispatch depth of the update function: the auto-save runs when the outermost call ends.
  int profundidad = 0;
  // The score the file at `base_ruta` holds as far as this window knows: read at start or last
  // written there. A write that fails leaves it as it was, so the next chance writes again.
  bool base_lista = false;
  std::optional<std::filesystem::path> base_ruta;
  melvo_core::score::Score base_score;
  // The files of the score this window last read or wrote with what they held then: one that holds
  // anything else now was changed by another program.
  std::map<std::filesystem::path, base::FileStamp> sellos;
  // The permission bits of the score's files as this window last read or wrote them: a rescue
  // copy takes the song's mode even when its folder can no longer be reached.
  std::map<std::filesystem::path, std::uint32_t> modos;
  // What this window knows of the exports it wrote. Only the exports' workers read and change it
  // (each export is checked, written and learned on its worker, in turn with the others).
  struct Exportados {
    std::mutex mutex;
    // The exports this window wrote with what they held then.
    std::map<std::filesystem::path, base::FileStamp> sellos;
    // Exports that found another program's file at their name went to a numbered name beside it;
    // the next export of that name goes there again, not to one more new name.
    std::map<std::filesystem::path, std::filesystem::path> desvios;
  };
  std::shared_ptr<Exportados> exportados = std::make_shared<Exportados>();
  // The exports this program wrote, kept from one run to the next (their stamps and the names they
  // went beside), so that a later run replaces them as this window would: the running program's
  // in the per-user data folder; none in a state made otherwise (tests give theirs a folder of
  // their own). The score's writes are not in it: a score file another window or run wrote is
  // another's work, never replaced on the record's word. Read and written only on the exports'
  // workers: each change reads and syncs the disk.
  std::optional<base::StampRecord> registro;
  // The score's writes are failing: the window said so once, and says so once more when one
  // goes through again.
  bool escritura_fallando = false;
  // The score of the last failed write: its diagnostic line is written once, not at every retry.
  std::optional<melvo_core::score::Score> ultimo_fallido;
  // What the window has yet to say about the score's file (the status line and a toast), said
  // when the outermost update ends: the writer may run where no handle is at hand.
  struct Aviso {
    std::string status;
    std::string toast;
    vistral_widget_toast::ToastKind tipo{};
  };
  std::vector<Aviso> avisos;
  std::optional<Carrera> carrera;
  // The file each project took at its first write in this run, by project index.
  std::map<std::size_t, std::filesystem::path> rutas_proyecto;
  // The save path of each project the editor has left, by project index: the path belongs to the
  // project, so coming back to it (or restoring one of its versions) keeps saving to its file.
  std::map<std::size_t, std::filesystem::path> rutas_guardado;
};

struct Model {
  // Made and moved out of line: the implicit members over all the fields below are large, and
  // every file that moves a model would otherwise compile its own copy of them.
  Model();
  ~Model();
  Model(Model&&) noexcept;
  Model& operator=(Model&&) noexcept;

  melvo_editor_core::EditorState editor;
  std::optional<std::size_t> menubar_open;
  vistral_widget_rag_sidebar::state::RagSidebarState left_panel;
  vistral_widget_rag_sidebar::state::RagSidebarState right_panel;
  std::optional<genesis::GenesisForm> genesis;
  std::optional<InstrumentForm> instrument_form;
  std::optional<secedit::SectionEditForm> section_form;
  std::optional<RibbonPress> ribbon_press;
  std::optional<ImportWavForm> import_form;
  // The audio output; null when no output device could be opened.
  std::unique_ptr<dispositivos::Salida> player;
  std::optional<voz::VozRec> voz_rec;
  acordes::Estado acordes;
  std::string score_label;
  std::string sf2_label;
  std::string status;
  std::vector<melvo_proyecto::Proyecto> proyectos;  // never empty once started
  std::filesystem::path proj_dir;
  std::vector<vistral_widget_toast::Toast> toasts;  // oldest first
  std::optional<melvo_synth::soundfont_multi::MultiProgramRenderer> sf2;  // none: oscillators
  // The start-up's bank while it still loads on its own thread (`sf2_label` already shows what it
  // will be). Every message but the tick waits for it first; the tick takes it once loaded.
  std::shared_ptr<audio::CargaSf2> sf2_en_carga;
  std::optional<std::string> llm_text;
  std::optional<std::string> llm_model;  // none: the provider's default
  std::optional<EscuchaForm> escucha_form;
  vistral_motion::Tween<float> menubar_anim;
  std::optional<Instante> last_audition;
  std::optional<KeyRecording> key_rec;
  std::optional<AutomationHit> automation_press;
  CanvasDrag drag;
  vistral_theme::Theme theme;
  std::map<std::size_t, std::vector<float>> onda_peaks;
  std::size_t menubar_highlight = kSinResalte;
  std::size_t active_proyecto = 0;
  std::uint64_t next_toast_id = 0;
  std::optional<std::pair<float, float>> canvas_size;
  std::optional<std::pair<float, float>> context_menu_at;
  std::optional<std::pair<float, float>> wave_selection;  // (start beat, end beat)
  float wave_drag_acc = 0.0f;  // pointer movement summed over the wave editor's drag, px
  float play_tempo = 120.0f;
  std::int32_t pitch_scroll = 0;
  bool playing = false;
  bool versions_open = true;
  bool tracks_open = true;
  std::uint8_t centre_mode = kCentreOverview;
  std::uint8_t llm_backend = kBackendAuto;
  Seguimiento seguimiento;
  // The play buffer's renders on their worker, the buffer ready for the next press, the press
  // that waits for its buffer, and the WAV export under way.
  mezcla::Estado mezcla;

  // Output and input devices and the current instant.
  std::shared_ptr<dispositivos::Dispositivos> dispositivos;
  // The one clipboard of the dialogs' text fields, so text copied in one field can be pasted in
  // another (or, with the system's clipboard, come from another program).
  std::shared_ptr<vistral_widget_text_editor_core::clipboard::Clipboard> clipboard;

  Instante now() const { return dispositivos->ahora(); }
};

// The "Dark" theme: the program's only theme values.
vistral_theme::Theme tema_oscuro();

// The projects folder when MELVO_PROJ_DIR is unset: <data home>/melvo/proyectos, or
// "melvo-proyectos" in the temporary folder when there is no per-user data folder.
std::filesystem::path carpeta_proyectos_por_defecto();

// Whether the application may read and write inside `carpeta`: true when nothing exists there yet
// or when it is a real folder (not a symbolic link) owned by this user. A folder in a shared
// place could otherwise be planted by another local user.
bool carpeta_propia(const std::filesystem::path& carpeta);

// Creates `carpeta` (and missing parents) with mode 0700 when absent; an error text when it still
// cannot be used (created by someone else, a link, not a folder).
std::expected<void, std::string> asegurar_carpeta_propia(const std::filesystem::path& carpeta);

}  // namespace melvo_app_vistral::appmodel
