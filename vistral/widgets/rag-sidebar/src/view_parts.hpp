#pragma once
// Small pieces the panel's and the drawer's views share.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "vistral_compositor/view.hpp"

namespace vistral_widget_rag_sidebar::detail {

inline vistral_layout::flex::LengthPercentage px(float v) { return vistral_layout::flex::LengthPercentage::length(v); }

inline std::shared_ptr<const std::string> shared_text(std::string_view s) {
  return std::make_shared<const std::string>(s);
}

// The node's text at `size` in `colour`, every other text field at its default.
inline void set_text(vistral_compositor::ViewNode& v, std::string content, float size, vistral_compositor::Color colour,
                     vistral_text::TextAlign align) {
  vistral_compositor::TextSpec t;
  t.content = std::move(content);
  t.size = size;
  t.colour = colour;
  t.align = align;
  v.text = std::move(t);
}

}  // namespace vistral_widget_rag_sidebar::detail
