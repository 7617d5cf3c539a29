#pragma once
// Key finding by correlating a pitch-class profile with rotated major and minor key profiles.
#include <array>
#include <span>

#include <melvo_core/chord.hpp>
#include <melvo_core/scale.hpp>

namespace melvo_escucha::key {

using Profile = std::array<float, 12>;

// Pearson correlation of two twelve-value profiles; 0 when either is flat.
float correlacion(const Profile& x, const Profile& y);

// Major or natural minor on the best-matching tonic; C major for an (almost) empty profile. Ties go
// to the first in the order C major, C minor, C# major, C# minor … B minor.
melvo_core::scale::Scale inferir_tonalidad(const Profile& chroma);

// 2 on each chord's root class and 1 on the class of each of its intervals.
Profile perfil_de_acordes(std::span<const melvo_core::chord::Chord> chords);

}  // namespace melvo_escucha::key
