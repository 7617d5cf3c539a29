#pragma once
// Small JSON helpers the provider clients share for their request bodies and reply records.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace quelt_llm_core::wire {

// The request's 32-bit temperature widened to 64 bits (0.4 goes out as 0.4000000059604645);
// null when it is not finite.
base::json::Value temperature(float value);

// Opens a provider reply record: only a JSON object is accepted (expected names the record,
// "struct X"), unknown keys are skipped and a listed key that occurs twice is an error.
base::json::Result<base::json::Record> open_record(const base::json::Value& v,
                                                   std::span<const std::string_view> keys,
                                                   std::string_view expected);

// The "message" of an error envelope {"error": {"message": "...", ...}}, or nullopt when the body
// is not one. `other_keys` are further keys of the inner object that must be strings when
// present; a missing message reads as "".
std::optional<std::string> envelope_message(std::string_view body, std::span<const std::string_view> other_keys = {});

// Reads an object tagged by its "type" key whose only accepted tag is "text" and which must
// then hold "text" (a string). Returns that text.
base::json::Result<std::string> text_block(const base::json::Value& v, std::string_view expected);

// "parseo response: <reader's description>"
std::string parse_failure(const base::json::Error& error);

}  // namespace quelt_llm_core::wire
