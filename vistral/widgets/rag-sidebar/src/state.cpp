#include "vistral_widget_rag_sidebar/state.hpp"

#include <base/num.hpp>
#include <cmath>
#include <utility>

namespace vistral_widget_rag_sidebar::state {

namespace {

template <class... F>
struct Cases : F... {
  using F::operator()...;
};
template <class... F>
Cases(F...) -> Cases<F...>;

// A floating or self-hiding panel gives up its drawer when the pointer leaves or it is dismissed,
// unless the search field holds the keyboard; a fixed panel that never hides keeps it.
void closing_rule(RagSidebarState& s) {
  if ((!s.fixed || s.auto_hide) && !s.search_focus) s.open.reset();
}

}  // namespace

void RagSidebarState::update(const RagSidebarMsg& message) {
  std::visit(Cases{
                 [&](const msg::SelectTooth& m) {
                   hovered = true;
                   const bool same = open == m.id;
                   if (!two_step) {
                     if (same) {
                       open.reset();
                       last.reset();
                     } else {
                       open = last = m.id;
                     }
                   } else if (same) {
                     open.reset();
                     last = m.id;
                   } else if (open || last == m.id) {
                     // Another tooth open switches at once; a closed drawer opens on the second
                     // click of the tooth the first click marked.
                     open = last = m.id;
                   } else {
                     last = m.id;
                   }
                 },
                 [&](const msg::SetRailOutside& m) { rail_outside = m.value; },
                 [&](const msg::SetFixed& m) { fixed = m.value; },
                 [&](const msg::ToggleFixed&) { fixed = !fixed; },
                 [&](const msg::SetAutoHide& m) {
                   auto_hide = m.value;
                   if (m.value) {
                     open.reset();
                     hovered = false;
                   } else {
                     hovered = true;
                   }
                 },
                 [&](const msg::SetTwoStep& m) { two_step = m.value; },
                 [&](const msg::SetGlass& m) { glass = m.value; },
                 [&](const msg::Resize& m) {
                   if (std::isnan(m.delta)) return;  // a broken drag report keeps the width
                   width = base::fclamp(width + m.delta, kMinWidth, kMaxWidth);
                 },
                 [&](const msg::ToggleLayoutOptions&) { options_open = !options_open; },
                 [&](const msg::SetSearchFocus& m) { search_focus = m.value; },
                 [&](const msg::SetSearch& m) { search = m.text; },
                 [&](const msg::SetHover& m) {
                   hovered = m.value;
                   if (!m.value) {
                     closing_rule(*this);
                   } else if (fixed && auto_hide && !open) {
                     open = last;
                   }
                 },
                 [&](const msg::Dismiss&) {
                   hovered = false;
                   options_open = false;
                   closing_rule(*this);
                 },
             },
             message);
}

Shape RagSidebarState::shape() const {
  if (open) return Shape::Open;
  if (auto_hide && !hovered) return Shape::Hidden;
  return Shape::Rail;
}

}  // namespace vistral_widget_rag_sidebar::state
