#pragma once
// The segmented control: a rounded track holding one segment per option, side by side and sharing
// the width, one of them shown as selected. A click on segment i sends the caller's message for
// index i; the control keeps no state, the caller changes its own when the message arrives.
//
//   segmented_view<Msg>({"free", "1/1", "1/2"}, snap_index, palette,
//                       [](std::size_t i) { return Msg::SetSnap{i}; })
//
// An index not below the number of options (the largest value, or −1 as unsigned) selects nothing.
#include <concepts>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vistral_compositor/view.hpp"

namespace vistral_widget_segmented {

using vistral_compositor::Color;

struct SegmentedPalette {
  Color track;          // background of the whole control
  Color selected_bg;    // background of the selected segment
  Color selected_text;  // label of the selected segment
  Color text;           // labels of the other segments
  Color hover_bg;       // an unselected segment under the pointer
};

namespace detail {
vistral_compositor::ViewNode segment_node(std::string_view label, bool selected, const SegmentedPalette& palette);
vistral_compositor::ViewNode control_node(std::vector<vistral_compositor::ViewNode> segments,
                                          const SegmentedPalette& palette);
}  // namespace detail

// One segment: grows to an equal share of the track, label at 11.5 px centred, role Tab with the
// label and pressed = selected; a click sends `message`, selected or not.
template <class Msg>
vistral_compositor::View<Msg> segment_view(std::string_view label, bool selected, Msg message,
                                           const SegmentedPalette& palette) {
  return vistral_compositor::View<Msg>(detail::segment_node(label, selected, palette)).on_click(std::move(message));
}

// The control: 100 % wide, 28 px high, 2 px padding and gaps, the segments in option order.
// `message_for` is called once per option on every build, with the option's index.
template <class Msg, class Options, class Builder>
  requires requires(const Options& o) {
    { *std::begin(o) } -> std::convertible_to<std::string_view>;
    std::end(o);
  } && std::is_invocable_v<Builder&, std::size_t> &&
           std::is_convertible_v<std::invoke_result_t<Builder&, std::size_t>, Msg>
vistral_compositor::View<Msg> segmented_view(const Options& options, std::size_t selected,
                                             const SegmentedPalette& palette, Builder&& message_for) {
  std::vector<vistral_compositor::ViewNode> segments;
  if constexpr (requires { std::size(options); }) segments.reserve(std::size(options));
  std::size_t i = 0;
  for (const auto& label : options) {
    segments.push_back(
        segment_view<Msg>(std::string_view(label), i == selected, Msg(std::invoke(message_for, i)), palette).node);
    ++i;
  }
  return vistral_compositor::View<Msg>(detail::control_node(std::move(segments), palette));
}
template <class Msg, class Builder>
vistral_compositor::View<Msg> segmented_view(std::initializer_list<std::string_view> options, std::size_t selected,
                                             const SegmentedPalette& palette, Builder&& message_for) {
  return segmented_view<Msg, std::initializer_list<std::string_view>>(options, selected, palette,
                                                                      std::forward<Builder>(message_for));
}

}  // namespace vistral_widget_segmented
