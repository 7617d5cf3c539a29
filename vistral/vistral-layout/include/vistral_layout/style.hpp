#pragma once
// The style record of the flexbox engine: every layout property a node can carry, with the
// defaults of CSS for a flex container whose children are flex items. Sizes are border-box:
// width and height include padding and border.
#include <cstdint>
#include <optional>

namespace vistral_layout::flex {

template <class T>
struct Size {
  T width{};
  T height{};
  bool operator==(const Size&) const = default;
};

template <class T>
struct Point {
  T x{};
  T y{};
  bool operator==(const Point&) const = default;
};

// Four values, one per physical side.
template <class T>
struct Edges {
  T left{};
  T right{};
  T top{};
  T bottom{};
  bool operator==(const Edges&) const = default;
};

// A length in pixels or a fraction of a reference length (1.0 = 100 %).
struct LengthPercentage {
  enum class Kind : std::uint8_t { Length, Percent };
  Kind kind = Kind::Length;
  float value = 0.0F;

  static constexpr LengthPercentage length(float px) { return {Kind::Length, px}; }
  static constexpr LengthPercentage percent(float fraction) { return {Kind::Percent, fraction}; }
  static constexpr LengthPercentage zero() { return {Kind::Length, 0.0F}; }
  bool operator==(const LengthPercentage&) const = default;
};

// A length, a fraction of a reference length, or automatic.
struct Dimension {
  enum class Kind : std::uint8_t { Length, Percent, Auto };
  Kind kind = Kind::Auto;
  float value = 0.0F;

  static constexpr Dimension length(float px) { return {Kind::Length, px}; }
  static constexpr Dimension percent(float fraction) { return {Kind::Percent, fraction}; }
  static constexpr Dimension auto_() { return {Kind::Auto, 0.0F}; }
  static constexpr Dimension zero() { return {Kind::Length, 0.0F}; }
  constexpr bool is_auto() const { return kind == Kind::Auto; }
  bool operator==(const Dimension&) const = default;
};

// Margins and insets take the same values as sizes.
using LengthPercentageAuto = Dimension;

enum class Display : std::uint8_t { Flex, None };
enum class Position : std::uint8_t { Relative, Absolute };
// Visible and Clip boxes keep their content-based minimum size as flex items; Hidden and Scroll
// boxes are scroll containers, whose automatic minimum size is zero.
enum class Overflow : std::uint8_t { Visible, Clip, Hidden, Scroll };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };
// Start and End are the physical start (left, top) and end; FlexStart and FlexEnd follow the
// flex direction and wrap direction.
enum class AlignItems : std::uint8_t { Start, End, FlexStart, FlexEnd, Center, Stretch };
using AlignSelf = AlignItems;
enum class AlignContent : std::uint8_t {
  Start, End, FlexStart, FlexEnd, Center, Stretch, SpaceBetween, SpaceAround, SpaceEvenly
};
// Stretch behaves as FlexStart along the main axis.
using JustifyContent = AlignContent;

struct Style {
  Display display = Display::Flex;
  Position position = Position::Relative;
  Point<Overflow> overflow{Overflow::Visible, Overflow::Visible};
  // Relative boxes are shifted by their insets; absolute boxes are placed by them.
  Edges<LengthPercentageAuto> inset{};
  Size<Dimension> size{};
  Size<Dimension> min_size{};
  Size<Dimension> max_size{};
  Edges<LengthPercentageAuto> margin{Dimension::zero(), Dimension::zero(), Dimension::zero(),
                                     Dimension::zero()};
  Edges<LengthPercentage> padding{};
  Edges<LengthPercentage> border{};
  // width: the gap between columns; height: the gap between rows.
  Size<LengthPercentage> gap{};
  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  std::optional<AlignItems> align_items;        // unset: Stretch
  std::optional<AlignSelf> align_self;          // unset: the parent's align_items
  std::optional<AlignContent> align_content;    // unset: Stretch
  std::optional<JustifyContent> justify_content;  // unset: FlexStart
  Dimension flex_basis{};
  float flex_grow = 0.0F;
  float flex_shrink = 1.0F;

  bool operator==(const Style&) const = default;
};

}  // namespace vistral_layout::flex
