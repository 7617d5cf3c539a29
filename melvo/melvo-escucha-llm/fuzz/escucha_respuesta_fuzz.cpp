// libFuzzer target: any model answer is cut and read as a chord list and as a plan without
// crashing; chord names parse or are refused, and a plan's degrees always fall inside the scale.
// Run: scripts/fuzz escucha_respuesta_fuzz [seconds]
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "melvo_escucha_llm/escucha_llm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)melvo_escucha_llm::dto::parse_chord(text);
  const auto candidate = melvo_escucha_llm::extract_json(text);
  if (!candidate) return 0;
  if (auto dto = melvo_escucha_llm::dto::leer_acordes_dto(*candidate)) {
    for (const auto& name : dto->acordes) (void)melvo_escucha_llm::dto::parse_chord(name);
  }
  if (auto dto = melvo_escucha_llm::dto::leer_plan_dto(*candidate)) {
    const auto plan = melvo_escucha_llm::plan_desde_dto(*dto, 7);
    if (plan.grados) {
      if (plan.grados->empty()) std::abort();
      for (auto g : *plan.grados) {
        if (g >= 7) std::abort();
      }
    }
    if (plan.densidad && !(*plan.densidad >= 0.0f && *plan.densidad <= 1.0f)) std::abort();
  }
  return 0;
}
