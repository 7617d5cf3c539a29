#pragma once
// The built-in icon set: 117 named outlines in a 24 × 24 design box (x to the right, y down),
// always stroked with round joins and caps, never filled, at any size. Widgets show them through
// `icon_view` (icon_view.hpp); this header stays free of the view tree.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vistral_layout/layout.hpp"
#include "vistral_raster/geometry.hpp"
#include "vistral_raster/paint.hpp"

namespace vistral_raster {
class Scene;
}  // namespace vistral_raster

namespace vistral_icons {

// One byte; each value's number is its place in this list, which is fixed.
enum class Icon : std::uint8_t {
  File, Folder, FolderOpen, Save, Open, Plus, Minus, X, Check, Edit,  // 0
  Trash, ChevronUp, ChevronDown, ChevronLeft, ChevronRight, Home, Search, Info, Warning, Error,  // 10
  Bell, Settings, More, Play, Pause, Stop, SkipBack, SkipForward, Rewind, FastForward,  // 20
  Volume, VolumeMute, Repeat, Shuffle, Record, Equalizer, Camera, Gauge, Image, Music,  // 30
  Film, Archive, Code, FileText, Link, Font, Grid, Rows, Table, Columns,  // 40
  Globe, Mountain, Leaf, User, Droplet, Clock, Power, Mail, Keyboard, Palette,  // 50
  Lock, Key, Monitor, Sparkle, Mic, Mouse, Cloud, Moon, Refresh, Puzzle,  // 60
  Copy, Move, Eyedropper, Marquee, Bucket, Brush, Eraser, Gradient, Wand, Lasso,  // 70
  Polygon, Type, Stamp, Bandage, Pen, Layers, SelectAll, Expand, Contract, Scissors,  // 80
  Paste, Duplicate, Crop, Trim, Mask, Invert, Mirror, MirrorV, Square, Circle,  // 90
  RoundedSquare, Star, Hexagon, Line, Flatten, RotateCw, RotateCcw, Shadow, Brightness, Contrast,  // 100
  ColorWheel, Blur, Levels, Curve, Segment, Heart, Upscale,  // 110
};

inline constexpr std::size_t kIconCount = 117;

// Every icon in order of value.
const std::array<Icon, kIconCount>& all_icons();

// The icon's fixed lower snake case name ("folder_open", "mirror_v"); empty for a byte that
// names no icon.
std::string_view name(Icon icon);

// A newly built outline of the icon in design units; empty for a byte that names no icon.
vistral_raster::BezPath path(Icon icon);

// The icon that stands for a single emoji or symbol character: white space around it and any
// trailing emoji presentation selectors (U+FE0F) are ignored; anything else gives none.
std::optional<Icon> from_glyph(std::string_view text);

// Strokes the icon's outline into the scene, fitted into the largest square centred in `rect`
// (design units scaled by side / 24), in `colour`, with lines `stroke_width` design units wide.
// Adds nothing when the rectangle's shorter side is not positive (a NaN side gives way to the
// other; both NaN is nothing) or the stroke width is not a finite positive number.
void paint_icon(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, Icon icon,
                vistral_raster::Color colour, float stroke_width);

}  // namespace vistral_icons
