#pragma once
// A side panel that is not docked in the main row, floating over the window at its left or right
// edge for the full height.
#include <cstdint>

#include "melvo_app_vistral/genesis_bloques.hpp"

namespace melvo_app_vistral {

// `left_edge` 1 pins the panel to the left edge, 0 to the right one. The wrapper has no
// background and takes no input of its own.
genesis::Vista float_overlay(genesis::Vista panel, std::uint8_t left_edge);

}  // namespace melvo_app_vistral
