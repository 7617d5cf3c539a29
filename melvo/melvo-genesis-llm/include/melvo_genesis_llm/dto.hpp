#pragma once
// What the language model answers to the generation assistants, read strictly: every key is
// optional (absent or null), keys are case-sensitive, unknown keys are skipped, a listed key given
// twice or one value of the wrong JSON type rejects the whole answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <base/json.hpp>

namespace melvo_genesis_llm::dto {

struct BriefDto {
  std::optional<std::string> root;
  std::optional<std::string> scale;
  std::optional<float> tempo_bpm;
  std::optional<std::uint32_t> bars;
  std::optional<std::string> mood;
  std::optional<std::string> style;
  std::optional<std::vector<std::string>> parts;
  bool operator==(const BriefDto&) const = default;
};

struct PatchDto {
  std::optional<std::string> name;
  std::optional<std::string> wave;
  std::optional<float> attack;
  std::optional<float> decay;
  std::optional<float> sustain;
  std::optional<float> release;
  std::optional<float> cutoff_hz;
  std::optional<float> detune_cents;
  std::optional<float> gain;
  bool operator==(const PatchDto&) const = default;
};

// `text` must be exactly one JSON object (JSON white space around it is allowed).
base::json::Result<BriefDto> read_brief_dto(std::string_view text);
base::json::Result<PatchDto> read_patch_dto(std::string_view text);

}  // namespace melvo_genesis_llm::dto
