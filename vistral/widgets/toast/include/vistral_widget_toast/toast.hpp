#pragma once
// The toast record the application keeps in its state, and its card. The application owns the
// list, the expiry timers and the dismissal; the views here only read a toast. The card is built
// once in the library with the caller's messages already boxed; the templates below only box
// them for the caller's message type.
#include <chrono>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vistral_compositor/view.hpp"
#include "vistral_icons/icon.hpp"
#include "vistral_raster/paint.hpp"

namespace vistral_widget_toast {

// One byte; chooses the card's colours and icon.
enum class ToastKind : std::uint8_t { Info = 0, Success = 1, Warning = 2, Error = 3 };

struct Toast {
  std::string text;  // shown on the card and given as its accessible label
  // Kept with the toast as (label, action) pairs; the card's buttons come from its caller.
  std::vector<std::pair<std::string, std::string>> actions;
  std::chrono::steady_clock::time_point expires_at;  // the caller stops showing it after this
  std::uint64_t id = 0;  // names its dismiss message and keys its enter and exit animation
  ToastKind kind = ToastKind::Info;
  // The text names a file by its whole path: one line whose path gives way from its start, as
  // the side panels' path labels do, so the file name stays in view (the label stays whole).
  bool path_label = false;
};

struct ToastLook {
  vistral_raster::Color card;    // at alpha 245/255
  vistral_raster::Color accent;  // opaque: stripe, icon, text
  vistral_icons::Icon icon;
  bool operator==(const ToastLook&) const = default;
};

// The kind's colours and icon; a byte that names no kind looks like Info.
ToastLook toast_look(ToastKind kind);

// The card with the caller's messages boxed: clicking the card sends `dismiss`, each button its
// action.
vistral_compositor::ViewNode toast_card_node(const Toast& toast, vistral_compositor::AnyMsg dismiss,
                                             std::vector<std::pair<std::string, vistral_compositor::AnyMsg>> actions);

// One card across its container, 44 px high, taller for a message of three lines (8 px kept
// above and below them; a longer one ends in "…"): stripe, icon box, message, then one button per
// (label, message) action in order. Role Alert with the toast's whole text as its label.
template <class Msg>
vistral_compositor::View<Msg> single_toast_view(const Toast& toast, Msg dismiss,
                                                std::vector<std::pair<std::string, Msg>> actions) {
  std::vector<std::pair<std::string, vistral_compositor::AnyMsg>> boxed;
  boxed.reserve(actions.size());
  for (auto& [label, message] : actions) boxed.emplace_back(std::move(label), vistral_compositor::AnyMsg(std::move(message)));
  return vistral_compositor::View<Msg>(
      toast_card_node(toast, vistral_compositor::AnyMsg(std::move(dismiss)), std::move(boxed)));
}

// Appends one card per toast, in order and without action buttons, each dismissed by the
// message `dismiss` builds from the toast's id.
template <class Msg, class F>
  requires std::convertible_to<std::invoke_result_t<const F&, std::uint64_t>, Msg>
void toast_views_into(std::vector<vistral_compositor::View<Msg>>& out, std::span<const Toast> toasts, const F& dismiss) {
  out.reserve(out.size() + toasts.size());
  for (const Toast& t : toasts) out.push_back(single_toast_view<Msg>(t, Msg(dismiss(t.id)), {}));
}

// The same as a list of its own: as many cards as toasts, in the same order.
template <class Msg, class F>
  requires std::convertible_to<std::invoke_result_t<const F&, std::uint64_t>, Msg>
std::vector<vistral_compositor::View<Msg>> toast_views(std::span<const Toast> toasts, const F& dismiss) {
  std::vector<vistral_compositor::View<Msg>> out;
  toast_views_into<Msg>(out, toasts, dismiss);
  return out;
}

}  // namespace vistral_widget_toast
