#pragma once
// The empty-state placeholder: a column that fills its area with a large icon, a heading and,
// when given, one explanatory line, centred. It carries no handlers, so it is built once in the
// library and only wrapped here for the caller's message type.
#include <optional>
#include <string>

#include "vistral_compositor/view.hpp"
#include "vistral_icons/icon.hpp"
#include "vistral_raster/paint.hpp"

namespace vistral_widget_empty {

struct EmptyPalette {
  vistral_raster::Color icon;
  vistral_raster::Color title;
  vistral_raster::Color body;
  bool operator==(const EmptyPalette&) const = default;
};

vistral_compositor::ViewNode empty_node(vistral_icons::Icon icon, std::string title, std::optional<std::string> body,
                                        const EmptyPalette& palette);

// Role Status with the title as its accessible label; children: the 72 × 72 icon box, the
// heading (role Heading) and, only with a body, the 360 × 40 body line.
template <class Msg>
vistral_compositor::View<Msg> empty_view(vistral_icons::Icon icon, std::string title, std::optional<std::string> body,
                                         const EmptyPalette& palette) {
  return vistral_compositor::View<Msg>(empty_node(icon, std::move(title), std::move(body), palette));
}

}  // namespace vistral_widget_empty
