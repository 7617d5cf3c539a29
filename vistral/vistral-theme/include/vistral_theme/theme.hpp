#pragma once
// A colour theme: a name and sixteen colours that views pick by number (0 to 15, in stored
// order). The numbers carry no fixed roles here; each view says which one it reads.
#include <array>
#include <string>

#include "vistral_raster/paint.hpp"

namespace vistral_theme {

struct Theme {
  std::string name;
  std::array<vistral_raster::Color, 16> colors{};

  bool operator==(const Theme&) const = default;
};

}  // namespace vistral_theme
