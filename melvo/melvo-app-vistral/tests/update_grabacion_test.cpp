// Recording from the computer keyboard and the microphone, and the operations on the active
// track's voice and patch, through `actualizar` with a fake output, microphone and clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <melvo_synth/voice.hpp>

#include "melvo_app_vistral/overview.hpp"

#include "entrada_prueba.hpp"

namespace {

namespace app = melvo_app_vistral;
using app::appmodel::Model;
using app::msg::Msg;
using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using prueba_app::una_pista;
using namespace std::chrono_literals;

// ---- keyboard recording ----------------------------------------------------------------------------

class Teclado : public prueba_app::Entrada {
 protected:
  // A recording on an empty track at 120 BPM: half a second is one beat.
  Model grabando() {
    // The empty score gives the take no earlier notes, so the tests can count recorded notes from
    // zero. The fake clock stands still until a test advances it, which makes beat positions
    // exact.
    Model m = modelo(una_pista({}));
    m = tocar(std::move(m), Msg::ToggleKeyRecording{});
    EXPECT_TRUE(m.key_rec);
    return m;
  }
  // The reference points into the model passed in, so it has to be read before that model is moved
  // into the next message.
  const std::vector<ScoreNote>& notas(const Model& m) { return m.editor.score.tracks[0].notes; }
};

TEST_F(Teclado, AKeyHeldTwiceRecordsOneNoteFromTheFirstPress) {
  Model m = grabando();
  falsos_->avanzar(500ms);
  m = enviar(std::move(m), Msg::RecordKeyDown{60});
  // `held` maps a pressed key to the beat of its press, and the release turns that entry into a
  // note.
  EXPECT_EQ(m.key_rec->held.at(60), 1.0f);
  falsos_->avanzar(250ms);
  m = enviar(std::move(m), Msg::RecordKeyDown{60});
  // A repeated press must leave the stored beat alone. If it overwrote it, the note would start at
  // 1.5 and last one beat.
  EXPECT_EQ(m.key_rec->held.at(60), 1.0f);
  falsos_->avanzar(500ms);
  m = enviar(std::move(m), Msg::RecordKeyUp{60});
  EXPECT_TRUE(m.key_rec->held.empty());
  ASSERT_EQ(notas(m).size(), 1u);
  EXPECT_EQ(notas(m)[0].pitch, 60);
  EXPECT_FLOAT_EQ(notas(m)[0].start, 1.0f);
  EXPECT_FLOAT_EQ(notas(m)[0].duration, 1.5f);
  EXPECT_EQ(notas(m)[0].velocity, 100);
  EXPECT_EQ(m.key_rec->count, 1u);
  EXPECT_FLOAT_EQ(m.key_rec->beat, 2.5f);
  // `rfind` with position 0 compares just the start of the string, so the status may go on after
  // the key number without breaking the test.
  EXPECT_EQ(m.status.rfind("grabada · pista 0 · midi 60", 0), 0u) << m.status;
  // A release of a key that is not down records nothing.
  m = enviar(std::move(m), Msg::RecordKeyUp{61});
  EXPECT_EQ(notas(m).size(), 1u);
  EXPECT_EQ(m.key_rec->count, 1u);
}

// One second puts the press on beat 2. The 10 ms tap would last 0.02 beat, so the recorded length
// is raised to the floor of 0.05 beat while the start stays where the key went down.
TEST_F(Teclado, ATapShorterThanAHundredthOfABarIsStillHeard) {
  Model m = grabando();
  falsos_->avanzar(1s);
  m = enviar(std::move(m), Msg::RecordKeyDown{64});
  falsos_->avanzar(10ms);  // 0.02 beat
  m = enviar(std::move(m), Msg::RecordKeyUp{64});
  ASSERT_EQ(notas(m).size(), 1u);
  EXPECT_FLOAT_EQ(notas(m)[0].start, 2.0f);
  EXPECT_FLOAT_EQ(notas(m)[0].duration, 0.05f);
}

// Notes enter the score as keys are released, but the undo stack stays empty until the recording
// stops. The stop then closes one step for the three notes, and a single undo empties the track
// again.
TEST_F(Teclado, TheWholeTakeIsOneUndoStepAndLiveKeysAuditionWithoutBacking) {
  Model m = grabando();
  m = enviar(std::move(m), Msg::ToggleBacking{});
  EXPECT_FALSE(m.key_rec->backing);
  EXPECT_FALSE(m.playing);
  // Starting the recording has already caused a play for the backing, so the count is taken after
  // the backing is switched off. What is added from here on comes from the keys.
  const auto plays = salida().plays.size();
  for (const std::uint8_t p : {60, 62, 64}) {
    falsos_->avanzar(200ms);
    m = enviar(std::move(m), Msg::RecordKeyDown{p});
    falsos_->avanzar(100ms);
    m = enviar(std::move(m), Msg::RecordKeyUp{p});
  }
  // Three presses and three releases add exactly three plays, so a key sounds once and not again
  // on release.
  EXPECT_EQ(salida().plays.size(), plays + 3) << "each key auditioned";
  EXPECT_EQ(notas(m).size(), 3u);
  EXPECT_TRUE(m.editor.undo_stack.empty());
  m = enviar(std::move(m), Msg::ToggleKeyRecording{});
  EXPECT_FALSE(m.key_rec);
  EXPECT_EQ(m.status, "grabación detenida · 3 notas");
  EXPECT_EQ(m.editor.undo_stack.size(), 1u);
  m = enviar(std::move(m), Msg::Undo{});
  EXPECT_TRUE(notas(m).empty());
}

// Switching the backing off stops the sound but not the recording's beat. After 2 s at 120 BPM the
// beat is 4, and the new playback must begin there to stay in line with the notes being recorded.
TEST_F(Teclado, BackingRestartsFromTheRecordingBeat) {
  Model m = grabando();
  ASSERT_EQ(salida().plays.size(), 1u);
  EXPECT_TRUE(m.playing);
  m = enviar(std::move(m), Msg::ToggleBacking{});
  EXPECT_FALSE(m.playing);
  EXPECT_EQ(salida().stops, 1u);
  falsos_->avanzar(2s);  // four beats
  m = tocar(std::move(m), Msg::ToggleBacking{});
  EXPECT_TRUE(m.key_rec->backing);
  EXPECT_TRUE(m.playing);
  ASSERT_EQ(salida().plays.size(), 2u);
  EXPECT_FLOAT_EQ(m.key_rec->beat, 4.0f);
  // Four beats at 120 BPM take 2 s, which is 96000 frames at 48 kHz.
  EXPECT_EQ(salida().plays[1].opts.start_frame, 2u * 48000u);
}

// The new octave is the old one plus the step, held to 0 through 8: 7 + 3 gives 8 and 0 - 1 gives
// 0. The extreme steps check that the limits hold for whatever value the message carries.
TEST_F(Teclado, OctavesStayWithinZeroToEight) {
  struct Caso {
    std::int32_t desde, paso, hasta;
  };
  const std::int32_t max = std::numeric_limits<std::int32_t>::max();
  const std::int32_t min = std::numeric_limits<std::int32_t>::min();
  // Adding the largest 32-bit step to 4 does not fit in 32 bits, so the sum has to be widened or
  // limited before it is stored. The zero step at 8 shows that the upper end itself is allowed.
  for (const Caso& c : {Caso{0, -1, 0}, Caso{7, 3, 8}, Caso{4, 1, 5}, Caso{4, max, 8}, Caso{4, min, 0}, Caso{8, 0, 8}}) {
    Model m = grabando();
    // The starting octave is written straight into the model, so a case does not depend on earlier
    // octave messages.
    m.key_rec->octave = c.desde;
    m = enviar(std::move(m), Msg::RecordOctave{c.paso});
    EXPECT_EQ(m.key_rec->octave, c.hasta) << c.desde << " + " << c.paso;
  }
}

// The four messages need an open recording. Without one they leave the notes, the output and the
// status untouched, and in particular toggling the backing must not start playback.
TEST_F(Teclado, WithoutARecordingTheRecordingKeysDoNothing) {
  Model m = modelo(una_pista({}));
  for (Msg msg : {Msg{Msg::RecordKeyDown{60}}, Msg{Msg::RecordKeyUp{60}}, Msg{Msg::ToggleBacking{}},
                  Msg{Msg::RecordOctave{1}}}) {
    m = enviar(std::move(m), std::move(msg));
  }
  EXPECT_FALSE(m.key_rec);
  EXPECT_TRUE(m.editor.score.tracks[0].notes.empty());
  EXPECT_TRUE(salida().plays.empty());
  EXPECT_TRUE(m.status.empty());
}

// ---- voice takes ------------------------------------------------------------------------------------

// A sung-like tone a little sharp of A4 (452 Hz), at 16 kHz.
std::vector<float> tono(std::size_t n, float hz = 452.0f, std::uint32_t rate = 16000) {
  // 452 Hz lies about 47 cents above 440 Hz, just under half a semitone. A4 is still the nearest
  // note, yet the distance is large enough for tuning to change the samples.
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    v[i] = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * hz * static_cast<float>(i) / static_cast<float>(rate));
  }
  return v;
}

// The three tracks are equal and carry no audio. Their number matters, because a new take is named
// after its place in the score: the first one added here becomes "voz 4".
Score tres_pistas() {
  Score s = una_pista({ScoreNote::make(60, 0.0f, 1.0f, 90)}, "a");
  s.tracks.push_back(s.tracks[0]);
  s.tracks.push_back(s.tracks[0]);
  return s;
}

// Shared base for the tests on voice takes, clip edits and instrument presets. Its score puts a
// plain note track at 0 and a voice at 1, so changing the active track chooses between a track
// with audio and one without.
class Voz : public prueba_app::Entrada {
 protected:
  // A score whose track 1 holds a voice clip with the given shifts, active.
  Model con_voz(float pitch = 0.0f, float formant = 0.0f) {
    Score s = una_pista({ScoreNote::make(60, 0.0f, 1.0f, 90)});
    melvo_core::score::Track t;
    t.name = "voz 2";
    t.view = melvo_core::score::TrackView::Onda;
    melvo_core::audio_clip::AudioClip clip;
    // 8000 samples at 16 kHz make half a second of voice. The rate stored next to them must agree
    // with the one `tono` used, or the pitch would be read wrongly.
    clip.samples = tono(8000);
    clip.sample_rate = 16000;
    clip.pitch_semitones = pitch;
    clip.formant_semitones = formant;
    t.audio = clip;
    s.tracks.push_back(t);
    Model m = modelo(std::move(s));
    m.editor.active_track = 1;
    return m;
  }
  // Dereferences the optional audio of track 1, so it may be called just on models built by
  // `con_voz`. The reference ends with the next move of the model.
  melvo_core::audio_clip::AudioClip& clip(Model& m) { return *m.editor.score.tracks[1].audio; }
};

// The first message starts the take and the second ends it, adding a track at the end of the
// score. The new track becomes the active one, its peaks are ready under its own index and the
// centre switches to the overview that shows them.
TEST_F(Voz, TwoTakesBecomeNumberedWaveformTracks) {
  Model m = modelo(tres_pistas());
  // 44100 samples at 44100 Hz are one second, which is where the "1.0s" in the status and the
  // toast comes from. The rate differs from the 16 kHz default of `tono`, so the clip must take
  // its rate from the microphone.
  falsos_->entrada->samples = tono(44100, 220.0f, 44100);
  falsos_->entrada->sample_rate = 44100;
  for (const char* nombre : {"voz 4", "voz 5"}) {
    m = enviar(std::move(m), Msg::ToggleVoiceRecording{});
    ASSERT_TRUE(m.voz_rec);
    EXPECT_EQ(m.status, "grabando voz… (mic 44100 Hz)");
    m = enviar(std::move(m), Msg::ToggleVoiceRecording{});
    EXPECT_FALSE(m.voz_rec);
    EXPECT_TRUE(falsos_->entrada->finished);
    const auto& t = m.editor.score.tracks.back();
    EXPECT_EQ(t.name, nombre);
    EXPECT_EQ(t.view, melvo_core::score::TrackView::Onda);
    ASSERT_TRUE(t.audio);
    EXPECT_EQ(t.audio->samples.size(), 44100u);
    EXPECT_EQ(t.audio->sample_rate, 44100u);
    EXPECT_EQ(t.audio->start_beat, 0.0f);
    EXPECT_FALSE(t.audio->hash);
    EXPECT_EQ(m.editor.active_track, m.editor.score.tracks.size() - 1);
    EXPECT_EQ(m.status, "Voz grabada · 1.0s");
    ASSERT_FALSE(m.toasts.empty());
    EXPECT_EQ(m.toasts.back().text, "Voz grabada · 1.0s");
    EXPECT_EQ(m.toasts.back().kind, vistral_widget_toast::ToastKind::Success);
    EXPECT_EQ(m.onda_peaks.at(m.editor.active_track).size(), app::overview::kOndaBins);
    EXPECT_EQ(m.centre_mode, app::appmodel::kCentreOverview);
  }
  EXPECT_EQ(m.editor.score.tracks.size(), 5u);
  // Each take is its own undo step.
  m = enviar(std::move(m), Msg::Undo{});
  // Five tracks go back to four: undo removes the second take and keeps the first.
  EXPECT_EQ(m.editor.score.tracks.size(), 4u);
}

// The recording opens and closes normally, but an empty buffer must not leave an empty voice track
// or an undo step that changes nothing. The status is what tells the user.
TEST_F(Voz, ATakeWithoutSamplesAddsNoTrack) {
  Model m = modelo(tres_pistas());
  falsos_->entrada->samples.clear();
  m = enviar(std::move(m), Msg::ToggleVoiceRecording{});
  m = enviar(std::move(m), Msg::ToggleVoiceRecording{});
  EXPECT_EQ(m.status, "voz: no se capturó audio");
  EXPECT_EQ(m.editor.score.tracks.size(), 3u);
  EXPECT_TRUE(m.editor.undo_stack.empty());
  EXPECT_FALSE(m.voz_rec);
}

TEST_F(Voz, WithoutAMicrophoneTheStatusAndAToastSaySo) {
  Model m = modelo(tres_pistas());
  // Dropping the fake device makes the start of the take fail, so no recording may be left open
  // and the score must stay as it was.
  falsos_->entrada.reset();
  m = enviar(std::move(m), Msg::ToggleVoiceRecording{});
  const std::string texto = "sin micrófono: no hay dispositivo de captura (micrófono)";
  EXPECT_EQ(m.status, texto);
  ASSERT_EQ(m.toasts.size(), 1u);
  EXPECT_EQ(m.toasts[0].text, texto);
  EXPECT_EQ(m.toasts[0].kind, vistral_widget_toast::ToastKind::Error);
  EXPECT_FALSE(m.voz_rec);
  EXPECT_EQ(m.editor.score, tres_pistas());
}

// ---- the voice clip ---------------------------------------------------------------------------------

TEST_F(Voz, ShiftsAreClampedAndShownWithTheirSign) {
  // Each case gives the shifts before the message, the message itself and the shifts and status
  // after it. Checking both shifts shows that changing one leaves the other alone.
  struct Caso {
    float pitch, formant;
    Msg msg;
    float pitch_tras, formant_tras;
    const char* status;
  };
  // Pitch is held to 24 semitones either way and formants to 12: 20 + 12 ends at 24, and -10 - 5
  // ends at -12. The status prints the limited value, with a plus sign even for zero and decimals
  // just where they are needed.
  const Caso casos[] = {
      {20.0f, 0.0f, Msg::VoicePitch{12.0f}, 24.0f, 0.0f, "voz +24 semitonos"},
      {-20.0f, 0.0f, Msg::VoicePitch{-12.0f}, -24.0f, 0.0f, "voz -24 semitonos"},
      {1.0f, 0.0f, Msg::VoicePitch{-1.0f}, 0.0f, 0.0f, "voz +0 semitonos"},
      {0.0f, 0.0f, Msg::VoicePitch{0.5f}, 0.5f, 0.0f, "voz +0.5 semitonos"},
      {0.0f, -10.0f, Msg::VoiceFormant{-5.0f}, 0.0f, -12.0f, "formantes -12 semitonos"},
      {0.0f, 11.0f, Msg::VoiceFormant{1.25f}, 0.0f, 12.0f, "formantes +12 semitonos"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.status);
    Model m = con_voz(c.pitch, c.formant);
    m = enviar(std::move(m), c.msg);
    EXPECT_EQ(clip(m).pitch_semitones, c.pitch_tras);
    EXPECT_EQ(clip(m).formant_semitones, c.formant_tras);
    EXPECT_EQ(m.status, c.status);
  }
}

TEST_F(Voz, WithoutAVoiceTheOperationsSaySoAndOriginalStaysSilent) {
  // Track 0 exists but has no audio, while 9 is past the two tracks of the score. Both must be
  // handled as having no voice, so the index has to be checked before the track is read.
  for (const std::size_t activa : {std::size_t{0}, std::size_t{9}}) {
    for (Msg msg : {Msg{Msg::VoicePitch{1.0f}}, Msg{Msg::VoiceFormant{1.0f}}, Msg{Msg::TuneVoice{true}},
                    Msg{Msg::TuneVoice{false}}}) {
      Model m = con_voz();
      m.editor.active_track = activa;
      m = enviar(std::move(m), std::move(msg));
      EXPECT_EQ(m.status, "la pista activa no tiene voz");
      EXPECT_TRUE(m.editor.undo_stack.empty());
    }
    Model m = con_voz();
    m.editor.active_track = activa;
    // A known text in the status tells "left alone" apart from "cleared", which an empty status
    // could not do.
    m.status = "antes";
    const Score antes = m.editor.score;
    m = enviar(std::move(m), Msg::VoiceOriginal{});
    EXPECT_EQ(m.status, "antes");
    EXPECT_EQ(m.editor.score, antes);
    EXPECT_TRUE(m.editor.undo_stack.empty());
  }
}

// Tuning keeps the untouched samples in `backup` on first use and works from them afterwards. A
// soft tuning after a hard one thus gives the same result as a soft one alone, and the original
// can be restored at any later point.
TEST_F(Voz, SoftTuningAfterHardTuningStartsFromTheOriginal) {
  Model m = con_voz(3.0f, -2.0f);
  const std::vector<float> original = clip(m).samples.to_vector();
  // The expected samples come from calling the tuner directly with the arguments each message must
  // lead to. The empty third argument matches a score without a key.
  const auto duro = melvo_synth::voice::autotune(original, 16000, std::nullopt, 1.0f, 0.0f);
  const auto suave = melvo_synth::voice::autotune(original, 16000, std::nullopt, 0.8f, 140.0f);
  const auto suave_de_duro = melvo_synth::voice::autotune(duro, 16000, std::nullopt, 0.8f, 140.0f);
  ASSERT_NE(duro, original) << "the tone must be off pitch for the test to mean anything";
  // If both orders gave the same samples, the comparison with `suave` further down could not show
  // which source was tuned.
  ASSERT_NE(suave, suave_de_duro);

  // A picture with a single value cannot be mistaken for a real one, which has `kOndaBins` values,
  // so the size check proves that it was computed anew.
  m.onda_peaks[1] = {42.0f};
  m = enviar(std::move(m), Msg::TuneVoice{true});
  EXPECT_EQ(clip(m).samples.to_vector(), duro);
  EXPECT_EQ(m.status, "voz afinada · duro (snap instantáneo)");
  EXPECT_EQ(m.onda_peaks.at(1).size(), app::overview::kOndaBins) << "recomputed at once";
  m = enviar(std::move(m), Msg::TuneVoice{false});
  EXPECT_EQ(clip(m).samples.to_vector(), suave);
  EXPECT_EQ(m.status, "voz afinada · suave (glissa natural)");
  ASSERT_TRUE(clip(m).backup);
  EXPECT_EQ(clip(m).backup->to_vector(), original);
  EXPECT_EQ(m.editor.undo_stack.size(), 2u);

  m.onda_peaks[1] = {42.0f};
  m = enviar(std::move(m), Msg::VoiceOriginal{});
  EXPECT_EQ(clip(m).samples.to_vector(), original);
  // Returning to the original also clears the shifts of 3 and -2 the clip started with, not just
  // the tuning.
  EXPECT_EQ(clip(m).pitch_semitones, 0.0f);
  EXPECT_EQ(clip(m).formant_semitones, 0.0f);
  EXPECT_EQ(m.status, "voz en tono original");
  EXPECT_EQ(m.onda_peaks.at(1).size(), app::overview::kOndaBins);
  EXPECT_EQ(m.editor.undo_stack.size(), 3u);
  m = enviar(std::move(m), Msg::Undo{});
  // Undoing the return brings back the soft tuning, which shows that the samples are part of the
  // undo step.
  EXPECT_EQ(clip(m).samples.to_vector(), suave);
}

TEST_F(Voz, TuningFollowsTheScoresKey) {
  Model m = con_voz();
  const auto escala = melvo_core::scale::Scale::pentatonic_major(melvo_core::pitch::PitchClass::C);
  m.editor.score.key = escala;
  // The expected result is computed before the message is sent, since tuning replaces the samples
  // it reads. The scale goes in as the tuner's third argument.
  const auto esperado = melvo_synth::voice::autotune(clip(m).samples.view(), 16000, escala, 1.0f, 0.0f);
  m = enviar(std::move(m), Msg::TuneVoice{true});
  EXPECT_EQ(clip(m).samples.to_vector(), esperado);
}

// Neighbouring slider messages form one run. The shift changes at once, 20 x 0.5 = 10 semitones,
// while the undo step and the costly peaks wait for the run to close.
TEST_F(Voz, ASliderDragIsOneUndoStepAndOnePictureWhenItsRunCloses) {
  Model m = con_voz();
  m.onda_peaks[1] = {42.0f};  // the picture before the drag
  // The loop takes 320 ms and the closing tick comes 316 ms after the last slider message. The
  // pause must therefore be counted from the latest message, since counting from the first would
  // close the run inside the loop.
  for (int i = 0; i < 20; ++i) {
    m = enviar(std::move(m), Msg::VoicePitch{0.5f});
    falsos_->avanzar(16ms);
    m = enviar(std::move(m), Msg::Tick{});
  }
  EXPECT_EQ(clip(m).pitch_semitones, 10.0f);
  EXPECT_EQ(m.onda_peaks.at(1), std::vector<float>{42.0f}) << "the views keep the previous picture meanwhile";
  falsos_->avanzar(300ms);
  m = enviar(std::move(m), Msg::Tick{});  // the run closes
  EXPECT_EQ(m.onda_peaks.at(1).size(), app::overview::kOndaBins);
  // The picture must match the score as it stands after the last message, not some state in the
  // middle of the drag.
  EXPECT_EQ(m.onda_peaks.at(1), app::overview::compute_onda_peaks(m.editor.score, 1));
  EXPECT_EQ(m.editor.undo_stack.size(), 1u);
  m = enviar(std::move(m), Msg::Undo{});
  EXPECT_EQ(clip(m).pitch_semitones, 0.0f);

  // A formant run on the same track is a run of its own; another message closes it at once.
  m = enviar(std::move(m), Msg::VoiceFormant{-1.0f});
  m = enviar(std::move(m), Msg::VoiceFormant{-1.0f});
  // The marker is set after the formant messages, so the recomputation can be caused by nothing
  // but the message that follows. The clock does not move here, which rules out the pause as the
  // reason.
  m.onda_peaks[1] = {42.0f};
  m = enviar(std::move(m), Msg::CycleSnap{});
  EXPECT_EQ(m.onda_peaks.at(1).size(), app::overview::kOndaBins);
  // The earlier undo emptied the stack, so the one step here holds both formant messages.
  EXPECT_EQ(m.editor.undo_stack.size(), 1u);
  EXPECT_EQ(clip(m).formant_semitones, -2.0f);
}

// ---- instrument presets -----------------------------------------------------------------------------

TEST_F(Voz, PresetsSetThePatchAsOneUndoStep) {
  struct Caso {
    std::uint8_t preset;
    std::optional<std::string> nombre;
    const char* status;
  };
  // Preset 5 removes the patch and leaves the track on the default oscillator. Numbers without an
  // entry of their own, such as 0 and 200, fall back to "Lead" rather than being refused.
  const Caso casos[] = {
      {1, "Pad cálido", "instrumento: Pad cálido"}, {2, "Bajo", "instrumento: Bajo"},
      {3, "Pluck", "instrumento: Pluck"},           {4, "Teclas", "instrumento: Teclas"},
      {5, std::nullopt, "instrumento: default (osc)"}, {0, "Lead", "instrumento: Lead"},
      {200, "Lead", "instrumento: Lead"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.status);
    Model m = con_voz();
    m.editor.active_track = 0;
    // The track starts with an empty patch rather than none, so that removing it with preset 5 is
    // a visible change and undo has a distinct value to bring back.
    m.editor.score.tracks[0].instrument = melvo_core::instrument::Patch{};
    m = enviar(std::move(m), Msg::InstrumentPreset{c.preset});
    const auto& patch = m.editor.score.tracks[0].instrument;
    EXPECT_EQ(patch.has_value(), c.nombre.has_value());
    if (patch && c.nombre) {
      EXPECT_EQ(patch->name, *c.nombre);
    }
    EXPECT_EQ(m.status, c.status);
    EXPECT_EQ(m.editor.undo_stack.size(), 1u);
    m = enviar(std::move(m), Msg::Undo{});
    EXPECT_EQ(m.editor.score.tracks[0].instrument, melvo_core::instrument::Patch{});
  }
  Model m = con_voz();
  // The score has two tracks, so index 5 names none. Unlike the voice operations, a preset then
  // leaves the status empty too.
  m.editor.active_track = 5;
  m = enviar(std::move(m), Msg::InstrumentPreset{1});
  EXPECT_TRUE(m.status.empty());
  EXPECT_TRUE(m.editor.undo_stack.empty());
}

}  // namespace
