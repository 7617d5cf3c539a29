/*
 * Gives each icon a name, an outline and a way to be stroked onto a scene, and maps single
 * characters to icons. The enum value ties the parts together: it indexes the name table and
 * selects the builder call that makes the path. A character is trimmed, stripped of trailing
 * selectors and decoded, then looked up by binary search in a sorted table. Painting centres a 24
 * by 24 design square in the caller's rectangle and strokes the outline through the resulting
 * transform. The tables are compile-time constants, so the lookups need no setup.
 */
#include "vistral_icons/icon.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/unicode.hpp"
#include "vistral_icons/drawings.hpp"
#include "vistral_raster/scene.hpp"

namespace vistral_icons {

namespace {

// Entry i names the icon whose enum value is i, so entries must follow the enum's order. Too many
// names will not compile, but too few will, and the last icons are then left with empty names.
constexpr std::array<std::string_view, kIconCount> kNames = {
    "file",        "folder",       "folder_open",   "save",         "open",
    "plus",        "minus",        "x",             "check",        "edit",
    "trash",       "chevron_up",   "chevron_down",  "chevron_left", "chevron_right",
    "home",        "search",       "info",          "warning",      "error",
    "bell",        "settings",     "more",          "play",         "pause",
    "stop",        "skip_back",    "skip_forward",  "rewind",       "fast_forward",
    "volume",      "volume_mute",  "repeat",        "shuffle",      "record",
    "equalizer",   "camera",       "gauge",         "image",        "music",
    "film",        "archive",      "code",          "file_text",    "link",
    "font",        "grid",         "rows",          "table",        "columns",
    "globe",       "mountain",     "leaf",          "user",         "droplet",
    "clock",       "power",        "mail",          "keyboard",     "palette",
    "lock",        "key",          "monitor",       "sparkle",      "mic",
    "mouse",       "cloud",        "moon",          "refresh",      "puzzle",
    "copy",        "move",         "eyedropper",    "marquee",      "bucket",
    "brush",       "eraser",       "gradient",      "wand",         "lasso",
    "polygon",     "type",         "stamp",         "bandage",      "pen",
    "layers",      "select_all",   "expand",        "contract",     "scissors",
    "paste",       "duplicate",    "crop",          "trim",         "mask",
    "invert",      "mirror",       "mirror_v",      "square",       "circle",
    "rounded_square", "star",      "hexagon",       "line",         "flatten",
    "rotate_cw",   "rotate_ccw",   "shadow",        "brightness",   "contrast",
    "color_wheel", "blur",         "levels",        "curve",        "segment",
    "heart",       "upscale",
};

// One character and its icon. Characters may share an icon, as U+25B6 and U+25BA both give Play,
// but a character has one entry.
struct GlyphEntry {
  char32_t cp;
  Icon icon;
};

// Sorted by code point for the binary search.
constexpr GlyphEntry kGlyphs[] = {
    {U'\u002B', Icon::Plus},         {U'\u00D7', Icon::X},
    {U'\u2039', Icon::ChevronLeft},  {U'\u203A', Icon::ChevronRight},
    {U'\u2139', Icon::Info},         {U'\u21BB', Icon::Refresh},
    {U'\u2261', Icon::Rows},         {U'\u2263', Icon::Rows},
    {U'\u229E', Icon::Grid},         {U'\u231A', Icon::Clock},
    {U'\u2328', Icon::Keyboard},     {U'\u2398', Icon::Copy},
    {U'\u23E9', Icon::SkipForward},  {U'\u23EA', Icon::SkipBack},
    {U'\u23ED', Icon::SkipForward},  {U'\u23EE', Icon::SkipBack},
    {U'\u23F0', Icon::Clock},        {U'\u23F5', Icon::Play},
    {U'\u23F8', Icon::Pause},        {U'\u23F9', Icon::Stop},
    {U'\u23FA', Icon::Record},       {U'\u23FB', Icon::Power},
    {U'\u23FC', Icon::Power},        {U'\u24D8', Icon::Info},
    {U'\u25A0', Icon::Stop},         {U'\u25A4', Icon::Grid},
    {U'\u25A6', Icon::Grid},         {U'\u25B2', Icon::ChevronUp},
    {U'\u25B3', Icon::ChevronUp},    {U'\u25B6', Icon::Play},
    {U'\u25B7', Icon::ChevronRight}, {U'\u25BA', Icon::Play},
    {U'\u25BC', Icon::ChevronDown},  {U'\u25BD', Icon::ChevronDown},
    {U'\u25C0', Icon::ChevronLeft},  {U'\u25C1', Icon::ChevronLeft},
    {U'\u25C9', Icon::Record},       {U'\u25CF', Icon::Record},
    {U'\u25D0', Icon::Moon},         {U'\u25F4', Icon::Clock},
    {U'\u25F5', Icon::Clock},        {U'\u25F6', Icon::Clock},
    {U'\u25F7', Icon::Clock},        {U'\u2601', Icon::Cloud},
    {U'\u2605', Icon::Sparkle},      {U'\u2606', Icon::Sparkle},
    {U'\u2630', Icon::Rows},         {U'\u263E', Icon::Moon},
    {U'\u266A', Icon::Music},        {U'\u266B', Icon::Music},
    {U'\u2699', Icon::Settings},     {U'\u26A0', Icon::Warning},
    {U'\u26AB', Icon::Record},       {U'\u2709', Icon::Mail},
    {U'\u2713', Icon::Check},        {U'\u2714', Icon::Check},
    {U'\u2715', Icon::X},            {U'\u2716', Icon::X},
    {U'\u2717', Icon::X},            {U'\u2726', Icon::Sparkle},
    {U'\u2728', Icon::Sparkle},      {U'\u2729', Icon::Sparkle},
    {U'\u2736', Icon::Sparkle},      {U'\u2737', Icon::Sparkle},
    {U'\u2747', Icon::Sparkle},      {U'\u274B', Icon::Sparkle},
    {U'\u276D', Icon::ChevronRight}, {U'\u276F', Icon::ChevronRight},
    {U'\u2795', Icon::Plus},         {U'\u27E9', Icon::ChevronRight},
    {U'\u27F3', Icon::Refresh},      {U'\u2941', Icon::Refresh},
    {U'\u29C9', Icon::Copy},         {U'\u2B58', Icon::Power},
    {U'\U00010A55', Icon::Grid},     {U'\U0001D362', Icon::Rows},
    {U'\U0001F30D', Icon::Globe},    {U'\U0001F30E', Icon::Globe},
    {U'\U0001F30F', Icon::Globe},    {U'\U0001F310', Icon::Globe},
    {U'\U0001F319', Icon::Moon},     {U'\U0001F31A', Icon::Moon},
    {U'\U0001F399', Icon::Mic},      {U'\U0001F39A', Icon::Equalizer},
    {U'\U0001F39B', Icon::Equalizer}, {U'\U0001F39E', Icon::Film},
    {U'\U0001F3A4', Icon::Mic},      {U'\U0001F3A8', Icon::Palette},
    {U'\U0001F3AC', Icon::Film},     {U'\U0001F3B5', Icon::Music},
    {U'\U0001F3B6', Icon::Music},    {U'\U0001F464', Icon::User},
    {U'\U0001F4BB', Icon::Monitor},  {U'\U0001F4BE', Icon::Save},
    {U'\U0001F4C1', Icon::Folder},   {U'\U0001F4C2', Icon::Folder},
    {U'\U0001F4C3', Icon::FileText}, {U'\U0001F4C4', Icon::FileText},
    {U'\U0001F4CB', Icon::Copy},     {U'\U0001F4DD', Icon::FileText},
    {U'\U0001F4E7', Icon::Mail},     {U'\U0001F4E8', Icon::Mail},
    {U'\U0001F4E9', Icon::Mail},     {U'\U0001F4F7', Icon::Camera},
    {U'\U0001F4F8', Icon::Camera},   {U'\U0001F4FD', Icon::Film},
    {U'\U0001F500', Icon::Shuffle},  {U'\U0001F501', Icon::Repeat},
    {U'\U0001F502', Icon::Repeat},   {U'\U0001F503', Icon::Refresh},
    {U'\U0001F504', Icon::Refresh},  {U'\U0001F507', Icon::VolumeMute},
    {U'\U0001F508', Icon::Volume},   {U'\U0001F509', Icon::Volume},
    {U'\U0001F50A', Icon::Volume},   {U'\U0001F50D', Icon::Search},
    {U'\U0001F50E', Icon::Search},   {U'\U0001F50F', Icon::Lock},
    {U'\U0001F510', Icon::Lock},     {U'\U0001F511', Icon::Key},
    {U'\U0001F512', Icon::Lock},     {U'\U0001F514', Icon::Bell},
    {U'\U0001F527', Icon::Settings}, {U'\U0001F550', Icon::Clock},
    {U'\U0001F552', Icon::Clock},    {U'\U0001F5A5', Icon::Monitor},
    {U'\U0001F5B1', Icon::Mouse},    {U'\U0001F5B3', Icon::Monitor},
    {U'\U0001F5BC', Icon::Image},    {U'\U0001F5D1', Icon::Trash},
    {U'\U0001F5DD', Icon::Key},      {U'\U0001F64D', Icon::User},
    {U'\U0001F6E0', Icon::Settings}, {U'\U0001F9D1', Icon::User},
    {U'\U0001F9E9', Icon::Puzzle},
};

// Compares each entry with the one before it. The >= rejects a repeated code point as well as a
// reversed pair, so a second U+25B6 fails just as U+25B6 placed after U+25B7 does. A lookup
// therefore has one candidate at most.
constexpr bool glyphs_sorted() {
  for (std::size_t i = 1; i < std::size(kGlyphs); ++i)
    if (kGlyphs[i - 1].cp >= kGlyphs[i].cp) return false;
  return true;
}
static_assert(glyphs_sorted(), "the glyph table must be sorted by code point without repeats");
// Pins the number of entries, so a line dropped or added by accident stops the build. Change it
// together with the table.
static_assert(std::size(kGlyphs) == 135);

// Puts the icon numbered i in slot i. The list is complete only while the enum runs from 0 to
// kIconCount - 1 without gaps.
constexpr std::array<Icon, kIconCount> make_all() {
  std::array<Icon, kIconCount> out{};
  for (std::size_t i = 0; i < kIconCount; ++i) out[i] = static_cast<Icon>(i);
  return out;
}
constexpr std::array<Icon, kIconCount> kAll = make_all();

// U+FE0F, the emoji presentation selector, in UTF-8.
constexpr std::string_view kVs16 = "\xEF\xB8\x8F";

}  // namespace

const std::array<Icon, kIconCount>& all_icons() { return kAll; }

std::string_view name(Icon icon) {
  // The unsigned index lets one comparison guard the table: a value cast from beyond the enum
  // gives an empty view instead of a read past the end.
  const auto i = static_cast<std::size_t>(icon);
  return i < kIconCount ? kNames[i] : std::string_view{};
}

// Picks the builder call for an icon and returns the path by value. Icons that differ in direction
// or state share a builder and differ in its argument. There is no default case, so a compiler
// that checks enum coverage can report an enumerator without one.
BezPath path(Icon icon) {
  switch (icon) {
    case Icon::File: return path_file();
    case Icon::Folder: return path_folder();
    case Icon::FolderOpen: return path_folder_open();
    case Icon::Save: return path_save();
    case Icon::Open: return path_open();
    case Icon::Plus: return path_plus();
    case Icon::Minus: return path_minus();
    case Icon::X: return path_x();
    case Icon::Check: return path_check();
    case Icon::Edit: return path_edit();
    case Icon::Trash: return path_trash();
    // The unturned chevron points up, and the angle turns it clockwise on screen in degrees, which
    // is why left takes 270 and right 90.
    case Icon::ChevronUp: return path_chevron(0.0);
    case Icon::ChevronDown: return path_chevron(180.0);
    case Icon::ChevronLeft: return path_chevron(270.0);
    case Icon::ChevronRight: return path_chevron(90.0);
    case Icon::Home: return path_home();
    case Icon::Search: return path_search();
    case Icon::Info: return path_info();
    case Icon::Warning: return path_warning();
    case Icon::Error: return path_error();
    case Icon::Bell: return path_bell();
    case Icon::Settings: return path_settings();
    case Icon::More: return path_more();
    case Icon::Play: return path_play();
    case Icon::Pause: return path_pause();
    case Icon::Stop: return path_stop();
    case Icon::SkipBack: return path_skip(true);
    case Icon::SkipForward: return path_skip(false);
    case Icon::Rewind: return path_seek(true);
    case Icon::FastForward: return path_seek(false);
    case Icon::Volume: return path_volume(false);
    case Icon::VolumeMute: return path_volume(true);
    case Icon::Repeat: return path_repeat();
    case Icon::Shuffle: return path_shuffle();
    // Centre (12, 12), radius 5, 20 straight segments: a move followed by 20 lines, 21 elements in
    // all.
    case Icon::Record: return path_circle(12.0, 12.0, 5.0, 20);
    case Icon::Equalizer: return path_equalizer();
    case Icon::Camera: return path_camera();
    case Icon::Gauge: return path_gauge();
    case Icon::Image: return path_image();
    case Icon::Music: return path_music();
    case Icon::Film: return path_film();
    case Icon::Archive: return path_archive();
    case Icon::Code: return path_code();
    case Icon::FileText: return path_file_text();
    case Icon::Link: return path_link();
    case Icon::Font: return path_font();
    case Icon::Grid: return path_grid();
    case Icon::Rows: return path_rows();
    case Icon::Table: return path_table();
    case Icon::Columns: return path_columns();
    case Icon::Globe: return path_globe();
    case Icon::Mountain: return path_mountain();
    case Icon::Leaf: return path_leaf();
    case Icon::User: return path_user();
    case Icon::Droplet: return path_droplet();
    case Icon::Clock: return path_clock();
    case Icon::Power: return path_power();
    case Icon::Mail: return path_mail();
    case Icon::Keyboard: return path_keyboard();
    case Icon::Palette: return path_palette();
    case Icon::Lock: return path_lock();
    case Icon::Key: return path_key();
    case Icon::Monitor: return path_monitor();
    case Icon::Sparkle: return path_sparkle();
    case Icon::Mic: return path_mic();
    case Icon::Mouse: return path_mouse();
    case Icon::Cloud: return path_cloud();
    case Icon::Moon: return path_moon();
    case Icon::Refresh: return path_refresh();
    case Icon::Puzzle: return path_puzzle();
    case Icon::Copy: return path_copy();
    case Icon::Move: return path_move();
    case Icon::Eyedropper: return path_eyedropper();
    case Icon::Marquee: return path_marquee();
    case Icon::Bucket: return path_bucket();
    case Icon::Brush: return path_brush();
    case Icon::Eraser: return path_eraser();
    case Icon::Gradient: return path_gradient();
    case Icon::Wand: return path_wand();
    case Icon::Lasso: return path_lasso();
    case Icon::Polygon: return path_polygon();
    case Icon::Type: return path_type();
    case Icon::Stamp: return path_stamp();
    case Icon::Bandage: return path_bandage();
    case Icon::Pen: return path_pen();
    case Icon::Layers: return path_layers();
    case Icon::SelectAll: return path_select_all();
    case Icon::Expand: return path_expand();
    case Icon::Contract: return path_contract();
    case Icon::Scissors: return path_scissors();
    case Icon::Paste: return path_paste();
    case Icon::Duplicate: return path_duplicate();
    case Icon::Crop: return path_crop();
    case Icon::Trim: return path_trim();
    case Icon::Mask: return path_mask();
    case Icon::Invert: return path_invert();
    case Icon::Mirror: return path_mirror(false);
    case Icon::MirrorV: return path_mirror(true);
    case Icon::Square: return path_square();
    // Not the path_circle used for Record: this builder takes no arguments, and the tests expect 6
    // elements from it against 21 for that ring.
    case Icon::Circle: return path_circulo();
    case Icon::RoundedSquare: return path_rounded_square();
    case Icon::Star: return path_star();
    case Icon::Hexagon: return path_hexagon();
    case Icon::Line: return path_line();
    case Icon::Flatten: return path_flatten();
    case Icon::RotateCw: return path_rotate(true);
    case Icon::RotateCcw: return path_rotate(false);
    case Icon::Shadow: return path_shadow();
    case Icon::Brightness: return path_brightness();
    case Icon::Contrast: return path_contrast();
    case Icon::ColorWheel: return path_color_wheel();
    case Icon::Blur: return path_blur();
    case Icon::Levels: return path_levels();
    case Icon::Curve: return path_curve();
    case Icon::Segment: return path_segment();
    case Icon::Heart: return path_heart();
    case Icon::Upscale: return path_upscale();
  }
  // Reached for a value that matches no case, such as a number cast to Icon from beyond the last
  // one. The caller gets an empty path.
  return {};
}

// Reads the text as one character and returns its icon, if it has one. For U+25B6 with a selector,
// the bytes E2 96 B6 EF B8 8F lose their last three, the rest decodes to U+25B6, and the table
// gives Play.
std::optional<Icon> from_glyph(std::string_view text) {
  // Trimming has to come first, because a trailing space would hide the selector from ends_with.
  // It runs once, so a space between the character and its selector remains and makes the length
  // check below fail.
  std::string_view s = base::trim(text);
  // Trailing selectors only; one left anywhere else keeps the text from being one character.
  while (s.ends_with(kVs16)) s.remove_suffix(kVs16.size());
  std::size_t pos = 0;
  const std::optional<char32_t> cp = base::next_code_point(s, pos);
  // The one character must use up the whole view. "++" stops at position 1 of 2 and gives nothing,
  // though a single + gives Plus.
  if (!cp || pos != s.size()) return std::nullopt;
  const auto* it = std::lower_bound(std::begin(kGlyphs), std::end(kGlyphs), *cp,
                                    [](const GlyphEntry& e, char32_t c) { return e.cp < c; });
  // The search stops at the first entry not below the code point, which can be a larger one:
  // U+25B4 has no entry and lands on U+25B6. The end is tested first because it must not be
  // dereferenced.
  if (it == std::end(kGlyphs) || it->cp != *cp) return std::nullopt;
  return it->icon;
}

// Strokes the icon in the largest centred square that fits the rectangle. For one 96 wide and 48
// high at (10, 20), m is 48, s is 2, ox is 10 + 24 = 34 and oy is 20, so the design centre (12,
// 12) lands on (58, 44), the rectangle's own centre. A stroke width or size that fails the checks
// leaves the scene untouched.
void paint_icon(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, Icon icon,
                vistral_raster::Color colour, float stroke_width) {
  // The negated form sends NaN the same way out as zero, negative and infinite widths.
  if (!(std::isfinite(stroke_width) && stroke_width > 0.0F)) return;
  const double w = rect.width;
  const double h = rect.height;
  // fmin ignores a NaN side; both NaN stays NaN and fails the test below.
  const double m = std::fmin(w, h);
  // A NaN fails the comparison, and a zero or negative side is stopped before it can collapse or
  // flip the drawing. The second test stops an infinite m, which needs both sides to be
  // non-finite.
  if (!(m > 0.0) || !std::isfinite(m)) return;
  const double s = m / 24.0;
  // Along a side that is not a number the square starts at the rectangle's edge.
  const double ox = static_cast<double>(rect.x) + (std::isnan(w) ? 0.0 : (w - m) * 0.5);
  const double oy = static_cast<double>(rect.y) + (std::isnan(h) ? 0.0 : (h - m) * 0.5);
  // Scales by s and then shifts, so ox and oy are in the rectangle's units and are not themselves
  // scaled.
  const vistral_raster::Affine transform{s, 0.0, 0.0, s, ox, oy};
  vistral_raster::Stroke style;
  style.width = static_cast<double>(stroke_width);
  style.join = vistral_raster::Join::Round;
  // A mitre limit bears on mitred corners alone, so it has no effect while the join is round.
  style.miter_limit = 4.0;
  // The chevrons and the power and refresh arcs are open lines, so the caps decide how their ends
  // look.
  style.start_cap = vistral_raster::Cap::Round;
  style.end_cap = vistral_raster::Cap::Round;
  style.dash_offset = 0.0;
  scene.stroke(style, transform, vistral_raster::Brush{colour}, std::nullopt,
               vistral_raster::Shape{path(icon)});
}

}  // namespace vistral_icons
