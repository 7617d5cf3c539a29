// libFuzzer target: any model answer is cut, read and laid over a rule-based brief and patch
// without crashing, and what comes out stays within the ranges the composer and synthesiser take.
// Run: scripts/fuzz genesis_respuesta_fuzz [seconds]
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "melvo_genesis_llm/genesis_llm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto candidate = melvo_genesis_llm::extract_json(text);
  if (!candidate) return 0;
  if (auto dto = melvo_genesis_llm::dto::read_brief_dto(*candidate)) {
    auto brief = melvo_genesis::brief::Brief::from_prompt("", 1);
    melvo_genesis_llm::apply_brief_dto(brief, *dto);
    if (brief.bars < 1 || brief.bars > 64) std::abort();
    if (!(brief.tempo_bpm >= 40.0f && brief.tempo_bpm <= 220.0f)) std::abort();
    const auto& p = brief.parts;
    if (!(p.melody || p.chords || p.bass || p.drums)) std::abort();
  }
  if (auto dto = melvo_genesis_llm::dto::read_patch_dto(*candidate)) {
    melvo_core::instrument::Patch patch;
    melvo_genesis_llm::apply_patch_dto(patch, *dto);
    const auto s = patch.sanitized();
    if (!(s.cutoff_hz >= 80.0f && s.cutoff_hz <= 20000.0f && s.gain >= 0.0f && s.gain <= 1.5f)) std::abort();
  }
  return 0;
}
