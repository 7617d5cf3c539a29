/*
 * Each edit is a plain struct holding the arguments of one operation, and the EditCommand variant
 * at the end can hold one of them at a time. A caller fills in a struct, lets it convert to
 * EditCommand and hands that to EditorState::apply. Nothing here checks ranges, so a command can
 * carry an index, pitch or beat that fits no score. Structs without a track field leave their
 * target to the state of the editor that runs them.
 */
#pragma once
// The closed set of edits the application sends to EditorState::apply. The position of each
// alternative in EditCommand is the command's number (AddNote is 0, RecordNote 45); callers build
// commands by it, so the order never changes. Track, note and point indexes are 0-based.
#include <cstddef>
#include <cstdint>
#include <variant>

#include <melvo_core/score.hpp>

namespace melvo_editor_core::cmd {

// First in the variant, so a default-constructed EditCommand is this one, with pitch 0 at beat 0.
struct AddNote {  // 0
  std::uint8_t pitch = 0;
  float beat = 0.0f;
};
struct DeleteNote {  // 1
  std::size_t track = 0;
  std::size_t note = 0;
};
struct SelectNote {  // 2
  std::size_t track = 0;
  std::size_t note = 0;
};
struct SelectTrack {  // 3
  std::size_t track = 0;
};
struct NudgeTrackVolume {  // 4
  std::size_t track = 0;
  float delta = 0.0f;
};
struct NudgeTrackPan {  // 5
  std::size_t track = 0;
  float delta = 0.0f;
};
struct ToggleTrackMute {  // 6
  std::size_t track = 0;
};
struct ToggleTrackVisible {  // 7
  std::size_t track = 0;
};
struct ToggleTrackSolo {  // 8
  std::size_t track = 0;
};
struct SetSnap {  // 9
  // Indexes the snap table of editor.hpp, 0 to 5. The type also admits 6 to 255, for which
  // snap_grid gives no grid and snap_label gives "?".
  std::uint8_t index = 0;
};
struct SetDelayTime {  // 10
  std::uint8_t index = 0;
};
struct SetReverbRoom {  // 11
  std::uint8_t index = 0;
};
struct MoveSelected {  // 12
  float delta = 0.0f;  // beats
  std::int32_t steps = 0;
};
struct DragSelected {  // 13
  // Unsigned, so unlike the steps of MoveSelected it cannot carry a downward change.
  std::uint8_t pitch = 0;
  float beat = 0.0f;
};
struct DragResizeSelected {  // 14
  float duration = 0.0f;
};
// An empty struct is still a complete command, since its type alone selects the variant
// alternative.
struct DeleteSelected {};  // 15
struct ResizeSelected {    // 16
  float delta = 0.0f;
};
struct NudgeVelocity {  // 17
  std::int32_t delta = 0;
};
struct NudgeTempo {  // 18
  float delta = 0.0f;
};
struct CycleActiveTrack {};   // 19
struct NewTrack {};           // 20
struct DeleteActiveTrack {};  // 21
struct Copy {};               // 22
struct Cut {};                // 23
struct Paste {                // 24
  float beat = 0.0f;
};
struct DuplicateSelected {};  // 25
struct ToggleActiveMute {};   // 26
struct ToggleActiveSolo {};   // 27
struct NudgeActiveVolume {    // 28
  float delta = 0.0f;
};
struct NudgeActivePan {  // 29
  float delta = 0.0f;
};
struct CycleKeyRoot {};     // 30
struct CycleKeyMode {};     // 31
struct ToggleDelay {};      // 32
struct CycleDelayTime {};   // 33
struct ToggleReverb {};     // 34
struct CycleReverbRoom {};  // 35
struct AddVolumePoint {     // 36
  float beat = 0.0f;
};
struct AddPanPoint {  // 37
  float beat = 0.0f;
};
struct ClearAutomation {};     // 38
// Positional initialisers follow the field order: beat and value come before track here, while
// DeleteAutomationPoint has track right after the lane flag.
struct InsertAutomationPoint {  // 39
  bool volume_lane = true;  // false: the pan lane
  float beat = 0.0f;
  float value = 0.0f;
  std::size_t track = 0;
};
struct DeleteAutomationPoint {  // 40
  bool volume_lane = true;
  std::size_t track = 0;
  std::size_t point = 0;
};
struct MoveAutomationPoint {  // 41
  bool volume_lane = true;
  float beat = 0.0f;
  float value = 0.0f;
  std::size_t track = 0;
  std::size_t point = 0;
};
struct ToggleSnapToKey {};  // 42
struct AddWaveOp {          // 43
  std::size_t track = 0;
  // The one field here without an initialiser of its own, so its default is whatever WaveOp starts
  // as.
  melvo_core::score::WaveOp op;
};
struct ClearWave {  // 44
  std::size_t track = 0;
};
struct RecordNote {  // 45
  std::uint8_t pitch = 0;
  std::uint8_t velocity = 0;
  float start = 0.0f;
  float duration = 0.0f;
  std::size_t track = 0;
};

}  // namespace melvo_editor_core::cmd

namespace melvo_editor_core {

using EditCommand = std::variant<
    cmd::AddNote, cmd::DeleteNote, cmd::SelectNote, cmd::SelectTrack, cmd::NudgeTrackVolume,
    cmd::NudgeTrackPan, cmd::ToggleTrackMute, cmd::ToggleTrackVisible, cmd::ToggleTrackSolo,
    cmd::SetSnap, cmd::SetDelayTime, cmd::SetReverbRoom, cmd::MoveSelected, cmd::DragSelected,
    cmd::DragResizeSelected, cmd::DeleteSelected, cmd::ResizeSelected, cmd::NudgeVelocity,
    cmd::NudgeTempo, cmd::CycleActiveTrack, cmd::NewTrack, cmd::DeleteActiveTrack, cmd::Copy,
    cmd::Cut, cmd::Paste, cmd::DuplicateSelected, cmd::ToggleActiveMute, cmd::ToggleActiveSolo,
    cmd::NudgeActiveVolume, cmd::NudgeActivePan, cmd::CycleKeyRoot, cmd::CycleKeyMode,
    cmd::ToggleDelay, cmd::CycleDelayTime, cmd::ToggleReverb, cmd::CycleReverbRoom,
    cmd::AddVolumePoint, cmd::AddPanPoint, cmd::ClearAutomation, cmd::InsertAutomationPoint,
    cmd::DeleteAutomationPoint, cmd::MoveAutomationPoint, cmd::ToggleSnapToKey, cmd::AddWaveOp,
    cmd::ClearWave, cmd::RecordNote>;

// Numbers 0 to 45 make 46 alternatives. This stops an addition or removal that forgets the count,
// but two swapped alternatives still total 46, so the order has to be kept by hand.
static_assert(std::variant_size_v<EditCommand> == 46);

}  // namespace melvo_editor_core
