#include "vistral_widget_toast/toast.hpp"

#include <chrono>
#include <utility>

#include "vistral_icons/icon_view.hpp"

namespace vistral_widget_toast {
namespace {

using vistral_compositor::AnyMsg;
using vistral_compositor::Role;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::LengthPercentage;
using vistral_raster::Color;

// A view whose messages are already boxed: each one is stored as the box it came in.
using Built = vistral_compositor::View<AnyMsg>;

constexpr float kCardHeight = 44.0F;     // at least; more for a message of several lines
constexpr float kMessagePadding = 8.0F;  // above and below the message's lines
constexpr std::size_t kMaxLines = 3;

constexpr Color rgb8(int r, int g, int b) {
  return {static_cast<float>(r) / 255.0F, static_cast<float>(g) / 255.0F, static_cast<float>(b) / 255.0F, 1.0F};
}

Built button(std::string label, AnyMsg action, const Color& accent) {
  vistral_layout::Style s;
  s.size.height = Dimension::length(26.0F);
  s.padding.left = LengthPercentage::length(10.0F);
  s.padding.right = LengthPercentage::length(10.0F);
  s.flex_shrink = 0.0F;
  s.align_items = AlignItems::Center;
  return Built::make()
      .style(s)
      .radius(6.0)
      .background(Color{1.0F, 1.0F, 1.0F, 30.0F / 255.0F})
      .text(std::move(label), 11.0F, accent)
      .on_click(std::move(action));
}

}  // namespace

ToastLook toast_look(ToastKind kind) {
  switch (kind) {
    case ToastKind::Success: return {rgb8(28, 72, 44), rgb8(180, 240, 200), vistral_icons::Icon::Check};
    case ToastKind::Warning: return {rgb8(88, 64, 20), rgb8(250, 220, 160), vistral_icons::Icon::Warning};
    case ToastKind::Error: return {rgb8(96, 32, 32), rgb8(250, 200, 200), vistral_icons::Icon::Error};
    case ToastKind::Info: break;
  }
  return {rgb8(28, 56, 88), rgb8(180, 220, 250), vistral_icons::Icon::Info};
}

vistral_compositor::ViewNode toast_card_node(const Toast& toast, AnyMsg dismiss,
                                             std::vector<std::pair<std::string, AnyMsg>> actions) {
  const ToastLook look = toast_look(toast.kind);

  std::vector<Built> kids;
  kids.reserve(3 + actions.size());
  // The stripe runs the card's whole height, however many lines the message takes.
  vistral_layout::Style stripe;
  stripe.size.width = Dimension::length(3.0F);
  stripe.align_self = AlignItems::Stretch;
  stripe.flex_shrink = 0.0F;
  kids.push_back(Built::make().style(stripe).background(look.accent));

  vistral_layout::Style icon_box;
  icon_box.size = {Dimension::length(24.0F), Dimension::length(24.0F)};
  icon_box.flex_shrink = 0.0F;
  kids.push_back(Built::make().style(icon_box).children(vistral_icons::icon_view<AnyMsg>(look.icon, look.accent, 1.6F)));

  // The message cell centres its content vertically; a text aligned to the start is drawn from
  // the top of its own node, so the text is a leaf of its own inside the cell. Neither may be
  // held wider than the room left by a word that cannot break (a long path, a run of one
  // letter): the cell gives way to the buttons, and what does not fit in it is cut at its edge.
  // The cell spans the card's height and keeps a margin above and below the lines: a message
  // of more lines than 44 px hold makes the card taller, up to kMaxLines lines, the last one
  // ending in "…" when there is more (the card's accessible label keeps all of it).
  vistral_layout::Style message;
  message.size.width = Dimension::percent(1.0F);
  message.min_size.width = Dimension::length(0.0F);
  message.padding.top = LengthPercentage::length(kMessagePadding);
  message.padding.bottom = LengthPercentage::length(kMessagePadding);
  message.align_self = AlignItems::Stretch;
  message.flex_grow = 1.0F;
  message.align_items = AlignItems::Center;
  vistral_layout::Style line;
  line.size.width = Dimension::percent(1.0F);
  line.min_size.width = Dimension::length(0.0F);
  Built text = Built::make().style(line).text_aligned(toast.text, 12.0F, look.accent, vistral_text::TextAlign::Start);
  text.node.text->max_lines = kMaxLines;
  text.node.text->ellipsis = true;
  if (toast.path_label) text.node.text->path_label = true;
  kids.push_back(Built::make().style(message).clip_children(true).children(std::move(text)));

  for (auto& [label, action] : actions) kids.push_back(button(std::move(label), std::move(action), look.accent));

  vistral_layout::Style card;
  card.size.width = Dimension::percent(1.0F);
  card.min_size.height = Dimension::length(kCardHeight);
  card.padding.right = LengthPercentage::length(12.0F);
  card.gap.width = LengthPercentage::length(10.0F);
  card.flex_shrink = 0.0F;
  card.align_items = AlignItems::Center;
  Color bg = look.card;
  bg.a = 245.0F / 255.0F;
  return Built::make()
      .style(card)
      .radius(8.0)
      .background(bg)
      .shadow({Color{0.0F, 0.0F, 0.0F, 84.0F / 255.0F}, 18.0, 0.0, 8.0, 0.0})
      .animated_inout(toast.id, std::chrono::milliseconds(160))
      .role(Role::Alert)
      .aria_label(toast.text)
      .on_click(std::move(dismiss))
      .children(std::move(kids))
      .node;
}

}  // namespace vistral_widget_toast
