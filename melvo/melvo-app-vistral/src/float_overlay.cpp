/*
 * Wraps a panel in an absolutely placed, full-height box held to the left or right edge, so it
 * lies over its siblings and takes no room from them.
 */
#include "melvo_app_vistral/float_overlay.hpp"

#include <utility>

namespace melvo_app_vistral {

genesis::Vista float_overlay(genesis::Vista panel, std::uint8_t left_edge) {
  using vistral_layout::flex::Dimension;
  vistral_layout::Style s;
  s.position = vistral_layout::flex::Position::Absolute;
  s.inset.top = Dimension::zero();
  s.inset.bottom = Dimension::zero();
  // Only one side is pinned: with both at zero, the automatic width would stretch the box across
  // its container.
  s.inset.left = left_edge != 0 ? Dimension::zero() : Dimension::auto_();
  s.inset.right = left_edge != 0 ? Dimension::auto_() : Dimension::zero();
  s.size = {Dimension::auto_(), Dimension::percent(1.0F)};
  s.flex_shrink = 1.0F;
  return genesis::Vista::make().style(s).children(std::move(panel));
}

}  // namespace melvo_app_vistral
