#pragma once
// The compact binary form of the score records: fields in declaration order with no names, tags
// or lengths around records. Version ids are digests of these bytes, so one value always gives
// the same bytes. Clip samples and their pre-bake copy are not part of it.
#include <cstdint>
#include <span>
#include <vector>

#include <base/codec.hpp>

#include "melvo_core/score.hpp"

namespace melvo_core::codec {

using base::codec::DecodeError;
using base::codec::Reader;
using base::codec::Writer;
template <class T>
using Result = base::codec::Result<T>;

// Appends the encoding to the writer's bytes.
void encode(Writer& w, const score::Score& s);
void encode(Writer& w, const score::Track& t);
void encode(Writer& w, const score::ScoreNote& n);
void encode(Writer& w, const scale::Scale& s);
void encode(Writer& w, const audio_clip::AudioClip& c);
void encode(Writer& w, const instrument::Patch& p);

std::vector<std::uint8_t> encode_score(const score::Score& s);

// Reads a record from the reader's position. Bytes after the record are left unread. A decoded
// clip has no samples and no pre-bake copy. Counts are checked against the bytes left before
// anything is allocated.
Result<score::Score> decode_score(Reader& r);
Result<score::Track> decode_track(Reader& r);

// The record from the front of the bytes; trailing bytes are ignored.
Result<score::Score> decode_score(std::span<const std::uint8_t> bytes);

}  // namespace melvo_core::codec
