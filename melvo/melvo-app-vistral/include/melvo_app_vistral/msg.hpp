/*
 * Declares 110 small structs, lists them in one std::variant and derives a class from that
 * variant, so a message is exactly one alternative, told apart by its type. Views, key handlers
 * and worker threads build a message from an alternative; the update function takes it out again
 * and applies it to the state. Payloads are owned or shared, which lets a message cross threads
 * and outlive the view that made it. A new alternative needs its struct, a place in the list, an
 * alias in the class and a higher count, and its constructor must be instantiated in msg.cpp.
 */
#pragma once
// The application's message type: everything that changes the state arrives as one of these.
// Each alternative is a small value; copying a message copies everything it carries (command ids,
// paths, texts, key and text-input events, patches, analysis results), so a message stored in a
// view can be fired any number of times. The position of each alternative is its number
// (Acordes 0 … Quit 106, then MezclaLista 107, WavExportado 108 and CancelExportWav 109).
//
//   Msg m = Msg::PlayFrom{4.0f};
//   if (const auto* e = std::get_if<Msg::LlmChunk>(&m)) append(e->text);
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <melvo_core/instrument.hpp>
#include <melvo_editor_core/command.hpp>
#include <melvo_escucha/types.hpp>
#include <melvo_genesis/brief.hpp>
#include <melvo_genesis_llm/alcance.hpp>
#include <vistral_entrada/entrada.hpp>
#include <vistral_widget_rag_sidebar/state.hpp>
#include <vistral_widget_text_input/state.hpp>

#include "melvo_app_vistral/acordes.hpp"

namespace melvo_app_vistral::mezcla {
struct Resultado;
}
namespace melvo_app_vistral::update {
// Incomplete here as well: a shared_ptr fixes its deleter when it is created, so messages can be
// copied and destroyed where this type is unknown.
struct WavHecho;
}

namespace melvo_app_vistral::msg {

namespace m {
// The variant's first alternative, and therefore what a default-constructed message holds. It must
// stay default-constructible for as long as it comes first.
struct Acordes {  // 0
  acordes::Accion accion;
  bool operator==(const Acordes&) const = default;
};
// An empty alternative: its type is the whole message, and two of them always compare equal.
struct ToggleAcordes {  // 1
  bool operator==(const ToggleAcordes&) const = default;
};
struct TogglePlay {  // 2
  bool operator==(const TogglePlay&) const = default;
};
struct PlayCountIn {  // 3
  bool operator==(const PlayCountIn&) const = default;
};
struct PlayFrom {  // 4
  // Equality compares the float exactly, so a beat that is NaN makes the message unequal even to
  // its own copy.
  float beat = 0.0f;
  bool operator==(const PlayFrom&) const = default;
};
// Posted by the 50 ms timer that iniciar starts, about twenty times a second. Melvo::inert singles
// it out while nothing moves.
struct Tick {  // 5
  bool operator==(const Tick&) const = default;
};
// The one alternative here that declares no operator==. Comparing two whole variants needs
// equality for every alternative, so a test takes the expected struct out with get_if and compares
// that.
struct Edit {  // 6
  melvo_editor_core::EditCommand command;
};
// Names no target value, so the outcome depends on the state at the moment the message is applied,
// not when it was made.
struct ToggleMetronome {  // 7
  bool operator==(const ToggleMetronome&) const = default;
};
struct ToggleLoop {  // 8
  bool operator==(const ToggleLoop&) const = default;
};
struct CycleSnap {  // 9
  bool operator==(const CycleSnap&) const = default;
};
struct Undo {  // 10
  bool operator==(const Undo&) const = default;
};
struct Redo {  // 11
  bool operator==(const Redo&) const = default;
};
// Carries no beat: the position has to come from the state when the message is applied, which may
// be later than the key press.
struct PasteAtPlayhead {  // 12
  bool operator==(const PasteAtPlayhead&) const = default;
};
struct StepProgram {  // 13
  // Signed and relative: one alternative serves both directions, and keeping the result in range
  // is left to whoever applies it.
  std::int32_t step = 0;
  bool operator==(const StepProgram&) const = default;
};
struct AnchorVolume {  // 14
  bool operator==(const AnchorVolume&) const = default;
};
struct AnchorPan {  // 15
  bool operator==(const AnchorPan&) const = default;
};
struct Save {  // 16
  bool operator==(const Save&) const = default;
};
struct ExportMidi {  // 17
  bool operator==(const ExportMidi&) const = default;
};
struct ExportWav {  // 18
  bool operator==(const ExportWav&) const = default;
};
struct CanvasPress {  // 19
  // The structs are aggregates, so positional braces fill the fields in declaration order. A field
  // inserted in the middle would silently shift the values of callers that write them without
  // names.
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  bool operator==(const CanvasPress&) const = default;
};
struct CanvasRightClick {  // 20
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  bool operator==(const CanvasRightClick&) const = default;
};
struct CanvasDrag {  // 21
  // The offsets come before the starting point: CanvasDrag{3, 0, 100, 50} has dx 3 and x0 100, not
  // the reverse.
  float dx = 0.0f;
  float dy = 0.0f;
  float x0 = 0.0f;
  float y0 = 0.0f;
  // False unless set, so a drag message built without it counts as still going on; the last one
  // has to say so explicitly.
  bool ended = false;
  bool operator==(const CanvasDrag&) const = default;
};
struct PitchScroll {  // 22
  std::int32_t rows = 0;
  bool operator==(const PitchScroll&) const = default;
};
struct MenuOpen {  // 23
  // No value is different from 0, which is a real index. The menu bar has five drop-downs, so 0 …
  // 4 name one of them; the type itself sets no limit.
  std::optional<std::size_t> menu;
  bool operator==(const MenuOpen&) const = default;
};
struct MenuCommand {  // 24
  // An owned string, because the menu description is rebuilt on every use and a view into it could
  // dangle. The empty id is a legal value: selection_menu_pick(4), the separator, and
  // selection_menu_pick(6), past the end, both send it, and handle_menu_command then posts
  // nothing.
  std::string id;
  bool operator==(const MenuCommand&) const = default;
};
struct MenuNav {  // 25
  std::int32_t step = 0;
  bool operator==(const MenuNav&) const = default;
};
struct MenuActivate {  // 26
  bool operator==(const MenuActivate&) const = default;
};
struct MenuAnimFrame {  // 27
  bool operator==(const MenuAnimFrame&) const = default;
};
struct MenuClose {  // 28
  bool operator==(const MenuClose&) const = default;
};
struct OpenContextMenu {  // 29
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const OpenContextMenu&) const = default;
};
struct LeftPanel {  // 30
  // The same payload type as in RightPanel. The wrapping struct is what tells the sides apart; the
  // bare type listed twice in the variant could not be selected by type.
  vistral_widget_rag_sidebar::state::RagSidebarMsg message;
  bool operator==(const LeftPanel&) const = default;
};
struct RightPanel {  // 31
  vistral_widget_rag_sidebar::state::RagSidebarMsg message;
  bool operator==(const RightPanel&) const = default;
};
struct OpenTrack {  // 32
  // A plain index with no value for "none": the default 0 names the first track. A stored message
  // may be fired after the tracks have changed, so the index needs checking when it is applied.
  std::size_t track = 0;
  bool operator==(const OpenTrack&) const = default;
};
struct ShowOverview {  // 33
  bool operator==(const ShowOverview&) const = default;
};
struct SetTrackView {  // 34
  std::size_t track = 0;
  bool waveform = false;
  bool operator==(const SetTrackView&) const = default;
};
struct WavePress {  // 35
  float x = 0.0f;
  float width = 0.0f;
  bool operator==(const WavePress&) const = default;
};
struct WaveDrag {  // 36
  float dx = 0.0f;
  float x0 = 0.0f;
  bool ended = false;
  bool operator==(const WaveDrag&) const = default;
};
struct ToggleKeyRecording {  // 37
  bool operator==(const ToggleKeyRecording&) const = default;
};
struct RecordKeyDown {  // 38
  // The type admits 0 … 255 and nothing here narrows that.
  std::uint8_t pitch = 0;
  bool operator==(const RecordKeyDown&) const = default;
};
// Repeats the pitch so that, with several keys held down, the release says which note ends.
struct RecordKeyUp {  // 39
  std::uint8_t pitch = 0;
  bool operator==(const RecordKeyUp&) const = default;
};
struct ToggleBacking {  // 40
  bool operator==(const ToggleBacking&) const = default;
};
struct RecordOctave {  // 41
  std::int32_t step = 0;
  bool operator==(const RecordOctave&) const = default;
};
struct SelectProyecto {  // 42
  std::size_t index = 0;
  bool operator==(const SelectProyecto&) const = default;
};
struct NewProyecto {  // 43
  bool operator==(const NewProyecto&) const = default;
};
struct SealVersion {  // 44
  bool operator==(const SealVersion&) const = default;
};
struct RestoreVersion {  // 45
  // The braces zero all 32 bytes even for a variable declared without an initialiser; a bare
  // std::array member would be left indeterminate there.
  std::array<std::uint8_t, 32> id{};
  bool operator==(const RestoreVersion&) const = default;
};
struct ToggleVersionsSection {  // 46
  bool operator==(const ToggleVersionsSection&) const = default;
};
struct ToggleTracksSection {  // 47
  bool operator==(const ToggleTracksSection&) const = default;
};
struct DismissToast {  // 48
  // An id rather than a position in the list, so a toast that disappears in the meantime does not
  // make the message point at its neighbour.
  std::uint64_t id = 0;
  bool operator==(const DismissToast&) const = default;
};
struct ToggleVoiceRecording {  // 49
  bool operator==(const ToggleVoiceRecording&) const = default;
};
struct VoicePitch {  // 50
  float semitones = 0.0f;
  bool operator==(const VoicePitch&) const = default;
};
struct VoiceFormant {  // 51
  float semitones = 0.0f;
  bool operator==(const VoiceFormant&) const = default;
};
struct InstrumentPreset {  // 52
  std::uint8_t preset = 0;
  bool operator==(const InstrumentPreset&) const = default;
};
struct RibbonPress {  // 53
  float x = 0.0f;
  float width = 0.0f;
  bool operator==(const RibbonPress&) const = default;
};
// Unlike CanvasDrag and WaveDrag it carries no starting x, so a handler that needs one must have
// kept it from an earlier message, such as the x of RibbonPress.
struct RibbonDrag {  // 54
  float dx = 0.0f;
  bool ended = false;
  bool operator==(const RibbonDrag&) const = default;
};
struct OpenSectionEdit {  // 55
  std::size_t section = 0;
  bool operator==(const OpenSectionEdit&) const = default;
};
struct CancelSectionEdit {  // 56
  bool operator==(const CancelSectionEdit&) const = default;
};
struct SectionNameKey {  // 57
  vistral_entrada::KeyEvent key;
  bool operator==(const SectionNameKey&) const = default;
};
struct SectionNameInput {  // 58
  vistral_widget_text_input::TextInputEvent event;
  bool operator==(const SectionNameInput&) const = default;
};
// Like DeleteSection and AddSectionAfter it names no section; only OpenSectionEdit carries an
// index. The state must therefore remember which section is being edited.
struct SaveSectionEdit {  // 59
  bool operator==(const SaveSectionEdit&) const = default;
};
struct DeleteSection {  // 60
  bool operator==(const DeleteSection&) const = default;
};
struct AddSectionAfter {  // 61
  bool operator==(const AddSectionAfter&) const = default;
};
struct OpenInstrument {  // 62
  bool operator==(const OpenInstrument&) const = default;
};
struct CancelInstrument {  // 63
  bool operator==(const CancelInstrument&) const = default;
};
struct InstrumentKey {  // 64
  vistral_entrada::KeyEvent key;
  bool operator==(const InstrumentKey&) const = default;
};
struct InstrumentInput {  // 65
  vistral_widget_text_input::TextInputEvent event;
  bool operator==(const InstrumentInput&) const = default;
};
struct ToggleInstrumentLlm {  // 66
  bool operator==(const ToggleInstrumentLlm&) const = default;
};
struct NextInstrumentSeed {  // 67
  bool operator==(const NextInstrumentSeed&) const = default;
};
struct GenerateInstrument {  // 68
  bool operator==(const GenerateInstrument&) const = default;
};
struct InstrumentReady {  // 69
  melvo_core::instrument::Patch patch;
  // Not enough by itself to find the target: if track 2 of project 0 was asked for and project 1
  // is open when the answer arrives, index 2 names another track. The two fields below tell the
  // cases apart.
  std::size_t track = 0;
  // The project and the target track's name when the worker started: the patch lands only on
  // the track it was made for.
  std::size_t proyecto = 0;
  // A copy taken when the worker starts, so an index that now holds a track of another name can be
  // recognised.
  std::string track_name;
  // Whether a language model had a hand in it (the window says so when it had not).
  melvo_genesis_llm::Alcance alcance = melvo_genesis_llm::Alcance::Modelo;
  bool operator==(const InstrumentReady&) const = default;
};
struct TuneVoice {  // 70
  bool hard = false;
  bool operator==(const TuneVoice&) const = default;
};
struct VoiceOriginal {  // 71
  bool operator==(const VoiceOriginal&) const = default;
};
struct OpenGenesis {  // 72
  bool operator==(const OpenGenesis&) const = default;
};
struct CancelGenesis {  // 73
  bool operator==(const CancelGenesis&) const = default;
};
struct Generate {  // 74
  bool operator==(const Generate&) const = default;
};
struct ToggleGenesisLlm {  // 75
  bool operator==(const ToggleGenesisLlm&) const = default;
};
// Carries no provider: the next one follows from the current one when the message is applied. In
// the cycle of llmcfg::siguiente, 7 leads to 0 and 6 leads back to 7.
struct NextBackend {  // 76
  bool operator==(const NextBackend&) const = default;
};
// Relative too. In llmcfg::siguiente_modelo a model missing from the list counts as the first
// entry, so the step from it leads to the second entry, where there is one.
struct NextModel {  // 77
  bool operator==(const NextModel&) const = default;
};
struct ImportWav {  // 78
  std::filesystem::path path;
  bool operator==(const ImportWav&) const = default;
};
struct OpenImportWav {  // 79
  bool operator==(const OpenImportWav&) const = default;
};
struct CancelImportWav {  // 80
  bool operator==(const CancelImportWav&) const = default;
};
struct ImportPathKey {  // 81
  vistral_entrada::KeyEvent key;
  bool operator==(const ImportPathKey&) const = default;
};
struct ImportPathInput {  // 82
  vistral_widget_text_input::TextInputEvent event;
  bool operator==(const ImportPathInput&) const = default;
};
struct ConfirmImportWav {  // 83
  bool operator==(const ConfirmImportWav&) const = default;
};
struct BriefReady {  // 84
  melvo_genesis::brief::Brief brief;
  // Defaults to Modelo, so a worker that ended up without the language model must set this itself,
  // or the result passes for the model's work.
  melvo_genesis_llm::Alcance alcance = melvo_genesis_llm::Alcance::Modelo;
  bool operator==(const BriefReady&) const = default;
};
struct LlmChunk {  // 85
  // One piece of the stream, not the text so far. Pieces are appended as they arrive, so they must
  // be posted in order; llmhud::line then shows the last 70 characters of the whole.
  std::string text;
  bool operator==(const LlmChunk&) const = default;
};
// The dialogs' text field is built without a focus id, so key presses reach the application and
// come in as this message, while the field's own events come in as GenesisInput.
struct GenesisKey {  // 86
  vistral_entrada::KeyEvent key;
  bool operator==(const GenesisKey&) const = default;
};
// Also what a stray click on the dialog sends, holding DragEnd: at most it ends a selection drag.
struct GenesisInput {  // 87
  vistral_widget_text_input::TextInputEvent event;
  bool operator==(const GenesisInput&) const = default;
};
struct NextGenesisSeed {  // 88
  bool operator==(const NextGenesisSeed&) const = default;
};
struct GenesisScale {  // 89
  // The type sets no bound. kScales has two entries, so 0 and 1 lie inside it; genesis::summary
  // shows "?" for an index outside its list.
  std::size_t option = 0;
  bool operator==(const GenesisScale&) const = default;
};
struct GenesisStyle {  // 90
  std::size_t option = 0;
  bool operator==(const GenesisStyle&) const = default;
};
struct GenesisMood {  // 91
  std::size_t option = 0;
  bool operator==(const GenesisMood&) const = default;
};
struct GenesisRoot {  // 92
  // Counted in semitones from C, the order of kRoots: 0 is "C", 9 is "A" and 11 is "B"; 12 is
  // already outside the list.
  std::uint8_t pitch_class = 0;
  bool operator==(const GenesisRoot&) const = default;
};
struct GenesisBars {  // 93
  // A change, not the new number of bars, so one alternative serves both buttons of a stepper,
  // with opposite signs.
  std::int32_t step = 0;
  bool operator==(const GenesisBars&) const = default;
};
struct GenesisTempo {  // 94
  std::int32_t step = 0;
  bool operator==(const GenesisTempo&) const = default;
};
struct ToggleGenesisPart {  // 95
  // In the order of kParts, 0 is "Melodía" and 3 is "Batería".
  std::size_t part = 0;
  bool operator==(const ToggleGenesisPart&) const = default;
};
struct OpenEscucha {  // 96
  bool operator==(const OpenEscucha&) const = default;
};
struct CancelEscucha {  // 97
  bool operator==(const CancelEscucha&) const = default;
};
// Holds nothing of the key, so code that receives it cannot tell which one was pressed.
struct EscuchaIgnoredKey {  // 98
  bool operator==(const EscuchaIgnoredKey&) const = default;
};
struct EscuchaMode {  // 99
  std::size_t option = 0;
  bool operator==(const EscuchaMode&) const = default;
};
struct EscuchaBars {  // 100
  std::int32_t step = 0;
  bool operator==(const EscuchaBars&) const = default;
};
struct NextEscuchaSeed {  // 101
  bool operator==(const NextEscuchaSeed&) const = default;
};
struct ToggleEscuchaLlm {  // 102
  bool operator==(const ToggleEscuchaLlm&) const = default;
};
struct RunEscucha {  // 103
  bool operator==(const RunEscucha&) const = default;
};
struct ContinuacionReady {  // 104
  melvo_escucha::Continuacion continuacion;
  melvo_genesis_llm::Alcance alcance = melvo_genesis_llm::Alcance::Modelo;
  bool operator==(const ContinuacionReady&) const = default;
};
struct DeduccionReady {  // 105
  melvo_escucha::Deduccion deduccion;
  melvo_genesis_llm::Alcance alcance = melvo_genesis_llm::Alcance::Modelo;
  bool operator==(const DeduccionReady&) const = default;
};
// Quitting sets mezcla::Estado::saliendo, so that no new render starts, and joins the render
// threads with parar_y_esperar before the audio device goes away.
struct Quit {  // 106
  bool operator==(const Quit&) const = default;
};
// A play buffer's render has ended (mezcla.hpp): its buffer, or none when it was stopped. Shared,
// so a copy of the message does not copy the song.
struct MezclaLista {  // 107
  // Matched against the render the state is waiting for: when that is number 7, a late answer
  // numbered 6 comes from a render stopped earlier and is dropped.
  std::uint64_t id = 0;
  // There are two ways to have no buffer: a default-made message holds a null pointer, while a
  // stopped render delivers a Resultado whose mezcla is empty. Copies of the message share one
  // Resultado, so moving the buffer out empties it for all of them.
  std::shared_ptr<mezcla::Resultado> resultado;
  // Compares the pointers, not the samples: two separate results with identical buffers are
  // unequal, while a copy of the message is equal to it.
  bool operator==(const MezclaLista&) const = default;
};
// An export's worker has ended (exportar.cpp): what it wrote, or that it was stopped first.
struct WavExportado {  // 108
  std::uint64_t id = 0;
  // Shared between copies and null by default, like the result of MezclaLista; equality again
  // means the same object.
  std::shared_ptr<update::WavHecho> hecho;
  bool operator==(const WavExportado&) const = default;
};
// Escape while a WAV export runs: the export stops and writes nothing.
struct CancelExportWav {  // 109
  bool operator==(const CancelExportWav&) const = default;
};
}  // namespace m

namespace detail {
// The answer for any V that is not a std::variant; the specialisation below handles the real case.
template <class T, class V>
inline constexpr bool es_alternativa = false;
// Compares T with each listed type exactly, without conversions: m::PlayFrom matches, a bare float
// does not. Msg is not in its own list either, which keeps the constructor template from taking
// over the copy of a non-const Msg.
template <class T, class... A>
inline constexpr bool es_alternativa<T, std::variant<A...>> = (std::is_same_v<T, A> || ...);
}  // namespace detail

using MsgVariant = std::variant<m::Acordes, m::ToggleAcordes, m::TogglePlay, m::PlayCountIn, m::PlayFrom, m::Tick, m::Edit, m::ToggleMetronome, m::ToggleLoop, m::CycleSnap, m::Undo, m::Redo, m::PasteAtPlayhead, m::StepProgram, m::AnchorVolume, m::AnchorPan, m::Save, m::ExportMidi, m::ExportWav, m::CanvasPress, m::CanvasRightClick, m::CanvasDrag, m::PitchScroll, m::MenuOpen, m::MenuCommand, m::MenuNav, m::MenuActivate, m::MenuAnimFrame, m::MenuClose, m::OpenContextMenu, m::LeftPanel, m::RightPanel, m::OpenTrack, m::ShowOverview, m::SetTrackView, m::WavePress, m::WaveDrag, m::ToggleKeyRecording, m::RecordKeyDown, m::RecordKeyUp, m::ToggleBacking, m::RecordOctave, m::SelectProyecto, m::NewProyecto, m::SealVersion, m::RestoreVersion, m::ToggleVersionsSection, m::ToggleTracksSection, m::DismissToast, m::ToggleVoiceRecording, m::VoicePitch, m::VoiceFormant, m::InstrumentPreset, m::RibbonPress, m::RibbonDrag, m::OpenSectionEdit, m::CancelSectionEdit, m::SectionNameKey, m::SectionNameInput, m::SaveSectionEdit, m::DeleteSection, m::AddSectionAfter, m::OpenInstrument, m::CancelInstrument, m::InstrumentKey, m::InstrumentInput, m::ToggleInstrumentLlm, m::NextInstrumentSeed, m::GenerateInstrument, m::InstrumentReady, m::TuneVoice, m::VoiceOriginal, m::OpenGenesis, m::CancelGenesis, m::Generate, m::ToggleGenesisLlm, m::NextBackend, m::NextModel, m::ImportWav, m::OpenImportWav, m::CancelImportWav, m::ImportPathKey, m::ImportPathInput, m::ConfirmImportWav, m::BriefReady, m::LlmChunk, m::GenesisKey, m::GenesisInput, m::NextGenesisSeed, m::GenesisScale, m::GenesisStyle, m::GenesisMood, m::GenesisRoot, m::GenesisBars, m::GenesisTempo, m::ToggleGenesisPart, m::OpenEscucha, m::CancelEscucha, m::EscuchaIgnoredKey, m::EscuchaMode, m::EscuchaBars, m::NextEscuchaSeed, m::ToggleEscuchaLlm, m::RunEscucha, m::ContinuacionReady, m::DeduccionReady, m::Quit, m::MezclaLista, m::WavExportado, m::CancelExportWav>;

// A message of the application: exactly one of the alternatives above.
template <class T>
concept Alternativa = detail::es_alternativa<std::remove_cvref_t<T>, MsgVariant>;

// A class of its own rather than an alias, so that other headers can forward-declare it. The
// aliases let callers write Msg::PlayFrom without naming the inner namespace.
struct Msg : MsgVariant {
  using Acordes = m::Acordes;
  using ToggleAcordes = m::ToggleAcordes;
  using TogglePlay = m::TogglePlay;
  using PlayCountIn = m::PlayCountIn;
  using PlayFrom = m::PlayFrom;
  using Tick = m::Tick;
  using Edit = m::Edit;
  using ToggleMetronome = m::ToggleMetronome;
  using ToggleLoop = m::ToggleLoop;
  using CycleSnap = m::CycleSnap;
  using Undo = m::Undo;
  using Redo = m::Redo;
  using PasteAtPlayhead = m::PasteAtPlayhead;
  using StepProgram = m::StepProgram;
  using AnchorVolume = m::AnchorVolume;
  using AnchorPan = m::AnchorPan;
  using Save = m::Save;
  using ExportMidi = m::ExportMidi;
  using ExportWav = m::ExportWav;
  using CanvasPress = m::CanvasPress;
  using CanvasRightClick = m::CanvasRightClick;
  using CanvasDrag = m::CanvasDrag;
  using PitchScroll = m::PitchScroll;
  using MenuOpen = m::MenuOpen;
  using MenuCommand = m::MenuCommand;
  using MenuNav = m::MenuNav;
  using MenuActivate = m::MenuActivate;
  using MenuAnimFrame = m::MenuAnimFrame;
  using MenuClose = m::MenuClose;
  using OpenContextMenu = m::OpenContextMenu;
  using LeftPanel = m::LeftPanel;
  using RightPanel = m::RightPanel;
  using OpenTrack = m::OpenTrack;
  using ShowOverview = m::ShowOverview;
  using SetTrackView = m::SetTrackView;
  using WavePress = m::WavePress;
  using WaveDrag = m::WaveDrag;
  using ToggleKeyRecording = m::ToggleKeyRecording;
  using RecordKeyDown = m::RecordKeyDown;
  using RecordKeyUp = m::RecordKeyUp;
  using ToggleBacking = m::ToggleBacking;
  using RecordOctave = m::RecordOctave;
  using SelectProyecto = m::SelectProyecto;
  using NewProyecto = m::NewProyecto;
  using SealVersion = m::SealVersion;
  using RestoreVersion = m::RestoreVersion;
  using ToggleVersionsSection = m::ToggleVersionsSection;
  using ToggleTracksSection = m::ToggleTracksSection;
  using DismissToast = m::DismissToast;
  using ToggleVoiceRecording = m::ToggleVoiceRecording;
  using VoicePitch = m::VoicePitch;
  using VoiceFormant = m::VoiceFormant;
  using InstrumentPreset = m::InstrumentPreset;
  using RibbonPress = m::RibbonPress;
  using RibbonDrag = m::RibbonDrag;
  using OpenSectionEdit = m::OpenSectionEdit;
  using CancelSectionEdit = m::CancelSectionEdit;
  using SectionNameKey = m::SectionNameKey;
  using SectionNameInput = m::SectionNameInput;
  using SaveSectionEdit = m::SaveSectionEdit;
  using DeleteSection = m::DeleteSection;
  using AddSectionAfter = m::AddSectionAfter;
  using OpenInstrument = m::OpenInstrument;
  using CancelInstrument = m::CancelInstrument;
  using InstrumentKey = m::InstrumentKey;
  using InstrumentInput = m::InstrumentInput;
  using ToggleInstrumentLlm = m::ToggleInstrumentLlm;
  using NextInstrumentSeed = m::NextInstrumentSeed;
  using GenerateInstrument = m::GenerateInstrument;
  using InstrumentReady = m::InstrumentReady;
  using TuneVoice = m::TuneVoice;
  using VoiceOriginal = m::VoiceOriginal;
  using OpenGenesis = m::OpenGenesis;
  using CancelGenesis = m::CancelGenesis;
  using Generate = m::Generate;
  using ToggleGenesisLlm = m::ToggleGenesisLlm;
  using NextBackend = m::NextBackend;
  using NextModel = m::NextModel;
  using ImportWav = m::ImportWav;
  using OpenImportWav = m::OpenImportWav;
  using CancelImportWav = m::CancelImportWav;
  using ImportPathKey = m::ImportPathKey;
  using ImportPathInput = m::ImportPathInput;
  using ConfirmImportWav = m::ConfirmImportWav;
  using BriefReady = m::BriefReady;
  using LlmChunk = m::LlmChunk;
  using GenesisKey = m::GenesisKey;
  using GenesisInput = m::GenesisInput;
  using NextGenesisSeed = m::NextGenesisSeed;
  using GenesisScale = m::GenesisScale;
  using GenesisStyle = m::GenesisStyle;
  using GenesisMood = m::GenesisMood;
  using GenesisRoot = m::GenesisRoot;
  using GenesisBars = m::GenesisBars;
  using GenesisTempo = m::GenesisTempo;
  using ToggleGenesisPart = m::ToggleGenesisPart;
  using OpenEscucha = m::OpenEscucha;
  using CancelEscucha = m::CancelEscucha;
  using EscuchaIgnoredKey = m::EscuchaIgnoredKey;
  using EscuchaMode = m::EscuchaMode;
  using EscuchaBars = m::EscuchaBars;
  using NextEscuchaSeed = m::NextEscuchaSeed;
  using ToggleEscuchaLlm = m::ToggleEscuchaLlm;
  using RunEscucha = m::RunEscucha;
  using ContinuacionReady = m::ContinuacionReady;
  using DeduccionReady = m::DeduccionReady;
  using Quit = m::Quit;
  using MezclaLista = m::MezclaLista;
  using WavExportado = m::WavExportado;
  using CancelExportWav = m::CancelExportWav;
  // Built from exactly one of its alternatives, in place: the variant's converting constructor
  // would weigh every alternative (and the variants inside them) for each message type.
  // Out of line, made once in msg.cpp: in place, the variant reaches its k-th alternative through
  // k nested union constructors, and a file that made many kinds of message instantiated thousands
  // of them (two thirds of the functions of the application's test files).
  template <Alternativa T>
  Msg(T&& value);
  // There is no empty message: this builds the first alternative, Acordes, with a
  // value-initialised action. Use std::optional where "no message" is meant.
  Msg() = default;
  // Out of line: inlined, every copy, move and destruction is a switch over all the alternatives
  // at each place a message is made or dropped, which cost the compiler gigabytes per view file.
  Msg(const Msg&);
  // noexcept matters to containers: a growing std::vector moves its elements only if their move
  // cannot throw, and otherwise copies each message with all its texts and patches.
  Msg(Msg&&) noexcept;
  Msg& operator=(const Msg&);
  // Declared by hand, like the move constructor, because the declared copy operations and
  // destructor suppress the implicit moves; without them a move would quietly become a copy.
  Msg& operator=(Msg&&) noexcept;
  ~Msg();
  // Gives the plain std::variant for code that needs that exact type. The name "variant" is
  // inherited from the base class, as it is in Msg::variant below.
  const variant& as_variant() const { return *this; }
  variant& as_variant() { return *this; }
};

// One more than the last position: CancelExportWav is 109, so the count is 110. It has to be
// raised by hand with each new alternative.
inline constexpr std::size_t kVariantes = 110;
// Stops the build when the list and the count disagree. It does not notice a changed order:
// swapping two entries passes, yet alters their index() and makes the numbers beside the structs
// wrong, so new alternatives belong at the end.
static_assert(std::variant_size_v<Msg::variant> == kVariantes);

}  // namespace melvo_app_vistral::msg
