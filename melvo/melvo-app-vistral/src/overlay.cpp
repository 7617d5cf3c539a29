/*
 * Builds the views that float over the main window. `capas` reads the model and fills a fixed set
 * of optional layers, and `combinar` turns those that are present into one view, or into nothing;
 * `view_overlay` chains the two. The slot number of a layer decides its place among the children,
 * so reordering slots reorders the layers. The helpers change no state: what the user does leaves
 * as a `Msg`. Toasts and the context menu are placed with the estimated window size.
 */
#include "melvo_app_vistral/overlay.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <dolna_localize/localize.hpp>
#include <fmt/format.h>
#include <vistral_widget_context_menu/context_menu.hpp>
#include <vistral_widget_menubar/menubar.hpp>
#include <vistral_widget_panel/panel.hpp>
#include <vistral_widget_toast/toast.hpp>

#include "melvo_app_vistral/chrome_panels.hpp"
#include "melvo_app_vistral/dialogs.hpp"
#include "melvo_app_vistral/escucha_dialog.hpp"
#include "melvo_app_vistral/genesis_dialog.hpp"
#include "melvo_app_vistral/llmhud.hpp"
#include "melvo_app_vistral/melvo.hpp"
#include "melvo_app_vistral/menu_app.hpp"
#include "melvo_app_vistral/root_view.hpp"
#include "overview_view_estilo.hpp"

namespace melvo_app_vistral::capas {

namespace {

using msg::Msg;
using vistral_raster::Color;
using namespace estilo;
namespace cm = vistral_widget_context_menu;

// Shared by the recording dot, which is red at any level, and by `color_nivel` for its top band.
inline constexpr Color kRojo{230.0f / 255.0f, 70.0f / 255.0f, 70.0f / 255.0f, 1.0f};
inline constexpr Color kAmbar{230.0f / 255.0f, 180.0f / 255.0f, 60.0f / 255.0f, 1.0f};

// Takes the view out of the normal flow and pins its top left corner. The offsets count from the
// parent, so `toasts` puts such a box inside a `lleno_absoluto` layer to use window coordinates.
vistral_layout::Style absoluto(float left, float top, float width, float height) {
  vistral_layout::Style s;
  s.position = vistral_layout::flex::Position::Absolute;
  s.inset.left = px(left);
  s.inset.top = px(top);
  s.size = {px(width), px(height)};
  return s;
}

// Zero insets on the four sides together with a 100% size: the layer covers its parent without
// pushing its siblings.
vistral_layout::Style lleno_absoluto() {
  vistral_layout::Style s;
  s.position = vistral_layout::flex::Position::Absolute;
  s.inset.left = vistral_layout::flex::Dimension::zero();
  s.inset.top = vistral_layout::flex::Dimension::zero();
  s.inset.right = vistral_layout::flex::Dimension::zero();
  s.inset.bottom = vistral_layout::flex::Dimension::zero();
  s.size = {pct(1.0F), pct(1.0F)};
  return s;
}

// Needs `state.context_menu_at` to be set, since it is dereferenced below without a test; `capas`
// makes that test before calling.
std::optional<View> menu_contextual(const appmodel::Model& state) {
  const auto& c = state.theme.colors;
  const auto& ed = state.editor;
  std::string header = dolna_localize::t("melvo-selection");
  if (ed.selected) {
    const auto [t, n] = *ed.selected;
    // Both indices are checked before the note is read, as the selection is a pair of plain
    // numbers. If either is out of range the general header stays; a selected note of pitch 60
    // gives "nota midi 60".
    if (t < ed.score.tracks.size() && n < ed.score.tracks[t].notes.size()) {
      header = fmt::format("nota midi {}", ed.score.tracks[t].notes[n].pitch);
    }
  }
  // A pick comes back as a number that goes to `selection_menu_pick`, so the order here is part of
  // the contract with that function. In this list Copiar is 0, Cortar 1, Duplicar 2, paste 3, the
  // separator 4 and Borrar 5.
  std::vector<cm::ContextMenuItem> items;
  items.push_back(cm::ContextMenuItem{"Copiar"}.with_shortcut("Ctrl+C"));
  items.push_back(cm::ContextMenuItem{"Cortar"}.with_shortcut("Ctrl+X"));
  items.push_back(cm::ContextMenuItem{"Duplicar"}.with_shortcut("Ctrl+D"));
  cm::ContextMenuItem pegar = cm::ContextMenuItem{dolna_localize::t("melvo-paste-playhead")}.with_shortcut("Ctrl+V");
  // With an empty clipboard the entry is disabled rather than left out, which keeps the positions
  // of the entries after it.
  pegar.enabled = !ed.clipboard.empty();
  items.push_back(std::move(pegar));
  cm::ContextMenuItem separador{""};
  separador.separator = true;
  items.push_back(std::move(separador));
  cm::ContextMenuItem borrar = cm::ContextMenuItem{"Borrar"}.with_shortcut("Del");
  borrar.danger = true;
  items.push_back(std::move(borrar));

  cm::ContextMenuStyle style;
  style.hover_bg = c[8];
  style.highlight_bg = c[7];
  style.text = c[9];
  style.highlight_text = c[9];
  style.secondary_text = c[10];
  style.disabled_text = c[10];
  style.danger_text = c[12];
  style.header_text = c[10];
  style.icon = c[10];
  style.accent = c[15];
  style.border = c[13];
  style.separator = c[13];
  // Black at 64/255, about a quarter opaque.
  style.backdrop = Color{0.0f, 0.0f, 0.0f, 64.0f / 255.0f};
  style.panel = vistral_widget_panel::PanelStyle{c[1], c[15], 10.0, 0.0F, 0.03F};
  style.radius = 10.0;

  // The fields are given by position, so their order must follow the struct. `items` and `header`
  // are moved from here and must not be read afterwards.
  cm::ContextMenuSpec<Msg> menu_desc{std::move(items),
                                     std::move(header),
                                     Msg{Msg::MenuClose{}},
                                     [](std::size_t i) { return selection_menu_pick(i); },
                                     *state.context_menu_at,
                                     update::ventana_estimada(state),
                                     cm::kNoHighlight,
                                     style};
  return cm::context_menu_view_ex<Msg>(std::move(menu_desc), {});
}

// Fills slot 0 whenever no context menu is open. It does not test whether a menu is open; it
// passes on the current value of the opening animation and leaves the drawing to the widget.
std::optional<View> menu_barra(const appmodel::Model& state) {
  const app_bus::AppMenu menu = app_menu();
  const auto barra = menubar_spec(menu, state);
  const float apertura = state.menubar_anim.value(state.now());
  // The model keeps the highlight as an unsigned number and the widget takes a signed one. The "no
  // highlight" value, and numbers too large for the signed type, become -1; a highlight of 3 stays
  // 3.
  const std::size_t tope = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
  const std::int64_t resalte = state.menubar_highlight == appmodel::kSinResalte || state.menubar_highlight > tope
                                   ? -1
                                   : static_cast<std::int64_t>(state.menubar_highlight);
  return vistral_widget_menubar::menubar_overlay_core(barra, resalte, apertura);
}

// Expired toasts are skipped here even while they are still in the model. The clock is read once,
// so the cards are judged against the same instant, and one that expires exactly then is already
// gone.
std::optional<View> toasts(const appmodel::Model& state) {
  const auto ahora = state.now();
  std::vector<View> tarjetas;
  for (const auto& t : state.toasts) {
    if (t.expires_at > ahora) {
      tarjetas.push_back(vistral_widget_toast::single_toast_view<Msg>(t, Msg{Msg::DismissToast{t.id}}, {}));
    }
  }
  // No layer at all, rather than an empty one that would cover the window.
  if (tarjetas.empty()) return std::nullopt;
  const vistral_layout::Rect caja = caja_toasts(tarjetas.size(), update::ventana_estimada(state));
  // The box holds cards of one line; a card of a longer message is taller, and the stack then
  // grows upwards from the box's bottom, which stays where it is.
  Style apilada = gap(column(absoluto(caja.x, caja.y, caja.width, caja.height)), 8.0F);
  apilada.justify_content = vistral_layout::flex::JustifyContent::FlexEnd;
  View pila = View::make().style(apilada).children(std::move(tarjetas));
  return View::make().style(lleno_absoluto()).children(std::move(pila));
}

// A bar at the top centre with a red dot, the elapsed time, the level meter and a stop button.
// `capas` builds it while `voz_rec` is set.
View medidor_voz(const voz::VozRec& rec, const vistral_theme::Theme& theme) {
  const auto& c = theme.colors;
  View punto = View::make().style(fixed(sized(px(12.0F), px(12.0F)))).radius(6.0).background(kRojo);
  View etiqueta = View::make()
                      .style(fixed(sized(Dimension::auto_(), px(18.0F))))
                      .text("Grabando voz", 13.0F, c[9]);
  // The fixed width keeps the meter and the button in place while the digits change.
  View tiempo = View::make().style(fixed(sized(px(52.0F), px(18.0F)))).text(reloj(rec.seconds), 13.0F, c[10]);
  // NaN is replaced before the clamp, because std::clamp would let it through and it would end up
  // as a width. A level of 0.5 fills 100 of the 200 px.
  const float nivel = std::isnan(rec.level) ? 0.0f : std::clamp(rec.level, 0.0f, 1.0f);
  View relleno = View::make()
                     .style(fixed(sized(px(nivel * 200.0F), pct(1.0F))))
                     .radius(3.0)
                     .background(color_nivel(rec.level, theme));
  // Clipping keeps the fill inside the rounded corners of the track.
  View pista = View::make()
                   .style(fixed(sized(px(200.0F), px(12.0F))))
                   .radius(3.0)
                   .background(c[1])
                   .clip_children(true)
                   .children(std::move(relleno));
  View detener = View::make()
                     .style(centred_y(pad(fixed(sized(Dimension::auto_(), px(28.0F))), 12.0F, 12.0F, 0.0F, 0.0F)))
                     .radius(5.0)
                     .background(c[15])
                     .hover_background(c[8])
                     .on_click(Msg{Msg::ToggleVoiceRecording{}})
                     .children(View::make().text("Detener", 12.0F, c[0]));
  const vistral_widget_panel::PanelStyle panel{c[1], c[15], 12.0, 0.35F, 0.05F};
  // The panel style is captured by value, so the paint callback does not refer to a local of this
  // function.
  View tarjeta = View::make()
                     .style(gap(centred_y(pad(fixed(sized(Dimension::auto_(), px(44.0F))), 16.0F, 16.0F, 0.0F, 0.0F)),
                                12.0F))
                     .radius(12.0)
                     .clip_children(true)
                     .paint_with([panel](vistral_raster::Scene& scene, vistral_text::Typesetter&,
                                         vistral_layout::Rect r) { vistral_widget_panel::paint_panel(scene, panel, r); })
                     .children(std::move(punto), std::move(etiqueta), std::move(tiempo), std::move(pista),
                               std::move(detener));
  // In a column the cross axis is horizontal, so `align_items` centres the card across the window
  // while the padding holds it 56 px below the top.
  vistral_layout::Style capa = column(sized(pct(1.0F), pct(1.0F)));
  capa.padding.top = lp(56.0F);
  capa.align_items = AlignItems::Center;
  return View::make().style(capa).children(std::move(tarjeta));
}

}  // namespace

// Minutes and two-digit seconds, fractions dropped: 75.9 gives "1:15". There is no hours field, so
// 3600 gives "60:00". NaN and negative times give "0:00", and the cap at the 32-bit maximum keeps
// the conversion to an integer in range even for infinity.
std::string reloj(float seconds) {
  const double s = std::isnan(seconds) ? 0.0 : std::max(0.0, static_cast<double>(seconds));
  const std::uint64_t entero =
      std::min<double>(std::trunc(s), static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
  return fmt::format("{}:{:02}", entero / 60, entero % 60);
}

// The limits are strict: 0.95 is red, exactly 0.9 is amber and 0.6 takes the theme colour. NaN
// fails both comparisons and takes the theme colour too.
Color color_nivel(float level, const vistral_theme::Theme& theme) {
  if (level > 0.9f) return kRojo;
  if (level > 0.6f) return kAmbar;
  return theme.colors[15];
}

// Room for `n` cards of 44 px with 8 px between them, 16 px from the bottom right corner. Two
// cards in a 1000 × 700 window are 96 px high at x 664, y 588. In a small window the corner stops
// at 16 and the box keeps its size. The test on `n` keeps `n - 1` from wrapping at zero.
vistral_layout::Rect caja_toasts(std::size_t n, std::pair<float, float> ventana) {
  const float alto = 44.0f * static_cast<float>(n) + 8.0f * static_cast<float>(n > 0 ? n - 1 : 0);
  return vistral_layout::Rect{std::max(ventana.first - 320.0f - 16.0f, 16.0f), std::max(ventana.second - alto - 16.0f, 16.0f),
                    320.0f, alto};
}

// The context menu and the menu bar share slot 0, so an open context menu takes the place of the
// bar's overlay. Slots whose state is unset stay empty, and the optionals are dereferenced after
// their test.
Capas capas(const appmodel::Model& state) {
  const vistral_theme::Theme& theme = state.theme;
  Capas out;
  out[0] = state.context_menu_at ? menu_contextual(state) : menu_barra(state);
  out[1] = proyecto::left_multiselect_overlay(state, theme, 100.0f);
  out[2] = chrome::right_multiselect_overlay(state, theme, update::ventana_estimada(state).first, 100.0f);
  out[3] = toasts(state);
  if (state.voz_rec) out[4] = medidor_voz(*state.voz_rec, theme);
  if (state.llm_text) out[5] = llmhud::overlay(*state.llm_text, theme);
  if (state.genesis) out[6] = genesis::dialog(*state.genesis, state.llm_backend, state.llm_model, theme);
  if (state.instrument_form)
    out[7] = dialogs::instrument(*state.instrument_form, state.llm_backend, state.llm_model, theme);
  if (state.section_form) out[8] = dialogs::section(*state.section_form, theme);
  if (state.import_form) out[9] = dialogs::import_wav(*state.import_form, theme);
  if (state.escucha_form) out[10] = escucha::overlay(*state.escucha_form, state.llm_backend, state.llm_model, theme);
  return out;
}

// Keeps slot order and closes the gaps: with slots 0, 3 and 6 filled, the result has three
// children in that order.
std::optional<View> combinar(Capas capas) {
  std::vector<View> presentes;
  for (auto& c : capas) {
    if (c) presentes.push_back(std::move(*c));
  }
  if (presentes.empty()) return std::nullopt;
  // A single layer is returned as it is, without a wrapper. The explicit move is needed because
  // `front()` is an lvalue and would otherwise be copied into the optional.
  if (presentes.size() == 1) return std::move(presentes.front());
  vistral_layout::Style s = sized(pct(1.0F), pct(1.0F));
  s.flex_shrink = 1.0F;
  return View::make().style(s).children(std::move(presentes));
}

}  // namespace melvo_app_vistral::capas

namespace melvo_app_vistral {

std::optional<vistral_compositor::View<msg::Msg>> Melvo::view_overlay(const State& state) {
  return capas::combinar(capas::capas(state));
}

}  // namespace melvo_app_vistral
