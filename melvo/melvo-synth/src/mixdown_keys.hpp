#pragma once
// The mixdown's keys: the bytes of everything a stem's samples (or a play buffer's) depend on;
// floats by their bits, so a NaN finds itself and +0.0 and −0.0 stay apart. A clip is named by its
// sample storage, which the holder of the key keeps alive, so the name cannot be reused while it
// lives.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <melvo_core/audio_clip.hpp>
#include <melvo_core/score.hpp>

namespace melvo_synth::mixdown::detail {

namespace ms = melvo_core::score;

class KeyWriter {
 public:
  void u8(std::uint8_t v) { bytes.push_back(static_cast<char>(v)); }
  void u32(std::uint32_t v) { raw(&v, sizeof v); }
  void u64(std::uint64_t v) { raw(&v, sizeof v); }
  void f32(float v) { raw(&v, sizeof v); }
  void ptr(const void* p) { raw(&p, sizeof p); }
  void lane(const std::optional<ms::AutomationLane>& l) {
    u8(l ? 1 : 0);
    if (!l) return;
    u64(l->points.size());
    for (const ms::AutomationPoint& p : l->points) {
      f32(p.beat);
      f32(p.value);
    }
  }
  std::string bytes;

 private:
  void raw(const void* p, std::size_t n) { bytes.append(static_cast<const char*>(p), n); }
};

// The track as far as its stem is concerned: not its name, view, visibility, mute or solo. The
// samples of its clip go to `keep`.
void write_track(KeyWriter& w, const ms::Track& t, std::vector<melvo_core::audio_clip::Samples>& keep);

}  // namespace melvo_synth::mixdown::detail
