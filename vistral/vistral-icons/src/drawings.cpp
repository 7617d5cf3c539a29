/*
 * Builds icon outlines by chaining moves, lines, curves and closes on a small writer, then handing
 * its element list over as a path. Each builder makes its own writer, so calls share no mutable
 * state and can run in any order. Within a chain the order does matter: a curve or line continues
 * from the point before it, a close returns to the latest move, and the finishing call comes last
 * because it empties the writer. Two drawings start from another builder's finished path and add
 * strokes to it. Since y grows downwards, growing angles run clockwise on screen, from 0 at the
 * right.
 */
#include "vistral_icons/drawings.hpp"

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <numbers>
#include <utility>
#include <vector>

namespace vistral_icons {

namespace {

using vistral_raster::PathEl;
using vistral_raster::Point;
using Kind = PathEl::Kind;

constexpr double kTau = 2.0 * std::numbers::pi;

// Writes the elements of one drawing into a list sized once. Every builder reserves its exact
// element count, so a drawing costs one allocation.
class Pen {
 public:
  // The count is elements, not points: a cubic curve is one element and a close is one too. When a
  // drawing gains or loses a stroke, change the count with it; a wrong count costs memory or a
  // reallocation but leaves the outline the same.
  explicit Pen(std::size_t elements) { els_.reserve(elements); }

  // Starts a new subpath, so the next stroke is not joined to the previous one, and a later close
  // returns to this point.
  Pen& m(double x, double y) { return put(Kind::MoveTo, {Point{x, y}}); }
  Pen& l(double x, double y) { return put(Kind::LineTo, {Point{x, y}}); }
  Pen& q(double x1, double y1, double x, double y) {
    return put(Kind::QuadTo, {Point{x1, y1}, Point{x, y}});
  }
  // The two control points come first and the end point last. The curve starts at the previous
  // element's end, so a move or another drawing step has to come before it.
  Pen& c(double x1, double y1, double x2, double y2, double x, double y) {
    return put(Kind::CurveTo, {Point{x1, y1}, Point{x2, y2}, Point{x, y}});
  }
  // Carries no points of its own: it draws the straight edge back to the latest move. Closing,
  // rather than repeating the first point, gives that corner a join instead of two caps.
  Pen& z() { return put(Kind::ClosePath, {}); }
  // An open polyline: a move to the first point, lines to the rest.
  Pen& open(std::initializer_list<Point> pts) {
    // An empty list adds nothing. Otherwise the leading move separates this polyline from what
    // came before, while a curve or line chained after it continues from its last point, as the
    // brush and stamp drawings do.
    bool first = true;
    for (const Point& p : pts) {
      put(first ? Kind::MoveTo : Kind::LineTo, {p});
      first = false;
    }
    return *this;
  }
  // A polygon: the polyline and a close.
  Pen& closed(std::initializer_list<Point> pts) { return open(pts).z(); }
  // Points at the angles start + k·sweep/n (k = 0 … n) about (cx, cy): a move, then lines.
  Pen& arc(double cx, double cy, double r, double start, double sweep, std::uint32_t n) {
    // Converted once to a double so that the division below is floating-point and not integer
    // division.
    const double count = static_cast<double>(n);
    // The bound is inclusive, so n segments give n + 1 elements, which the callers' reserved
    // counts include. With n = 4, r = 9 and centre (12,12), a full turn gives (21,12), (12,21),
    // (3,12), (12,3) and (21,12) again.
    for (std::uint32_t k = 0; k <= n; ++k) {
      // With n = 0 the loop still runs once, and the formula would be 0 / 0, a NaN; the start
      // angle is used directly instead.
      const double a = n == 0 ? start : start + static_cast<double>(k) * sweep / count;
      put(k == 0 ? Kind::MoveTo : Kind::LineTo, {Point{cx + r * std::cos(a), cy + r * std::sin(a)}});
    }
    return *this;
  }
  // The ring builder's elements: k × 2π first, then divided by n.
  Pen& ring(double cx, double cy, double r, std::uint32_t n) { return arc(cx, cy, r, 0.0, kTau, n); }
  // Copies the other path's elements on to the end and leaves that path unchanged. Its own moves
  // come along, so its subpaths stay separate from those already written. The caller's reserved
  // count has to include them.
  Pen& append(const BezPath& other) {
    els_.insert(els_.end(), other.elements().begin(), other.elements().end());
    return *this;
  }
  // Needs at least one element. The first point is the end point only for a move or a line; for a
  // curve it is a control point. It is therefore meant to follow a polyline or an arc. The
  // reference points into the list, so copy the point before adding more.
  const Point& last_point() const { return els_.back().p[0]; }

  // Moves the list out instead of copying it, so the writer must not be used for further drawing
  // afterwards. The result is a value of its own, which lets a builder return it from a chain on a
  // temporary writer.
  BezPath done() { return BezPath(std::move(els_)); }

 private:
  // The one place where drawing steps become elements. Points fill the slots from index 0 in the
  // order given, so the end point of a curve lands in the last used slot. Callers pass none for a
  // close and at most three, for a cubic curve.
  Pen& put(Kind kind, std::initializer_list<Point> pts) {
    PathEl el;
    el.kind = kind;
    std::size_t i = 0;
    for (const Point& p : pts) el.p[i++] = p;
    els_.push_back(el);
    return *this;
  }

  std::vector<PathEl> els_;
};

}  // namespace

// One element more than the segment count, because the starting point is written again at the end.
BezPath path_circle(double cx, double cy, double r, std::uint32_t segments) {
  return Pen(static_cast<std::size_t>(segments) + 1).ring(cx, cy, r, segments).done();
}

BezPath path_chevron(double degrees) {
  // The factor is π / 180, turning degrees into radians for the sine and cosine.
  const double th = degrees * 0.017453292519943295;
  const double cs = std::cos(th);
  const double sn = std::sin(th);
  Pen pen(3);
  bool first = true;
  for (const Point p : {Point{6, 14}, Point{12, 8}, Point{18, 14}}) {
    const double dx = p.x - 12.0;
    const double dy = p.y - 12.0;
    // Rotates the offset from the centre, then shifts it back. At 90 degrees (cos 0, sin 1) the
    // point (6,14) has the offset (-6,2) and goes to (10,6), the tip (12,8) goes to (16,12), and
    // (18,14) goes to (10,18), so the chevron points right. At 180 degrees it points down.
    const double x = 12.0 + (dx * cs - dy * sn);
    const double y = 12.0 + (dx * sn + dy * cs);
    // The first turned point has to be a move; the other two are lines from it, giving one open
    // stroke.
    if (first) {
      pen.m(x, y);
    } else {
      pen.l(x, y);
    }
    first = false;
  }
  return pen.done();
}

BezPath path_skip(bool back) {
  Pen pen(6);
  // The two branches are mirror images, x becoming 24 - x: the tip at (16,12) turns into (8,12)
  // and the bar at x = 17 into x = 7. Both write six elements, so the one reserved count fits
  // either.
  if (back) {
    pen.open({{7, 6}, {7, 18}}).closed({{17, 6}, {17, 18}, {8, 12}});
  } else {
    pen.closed({{7, 6}, {7, 18}, {16, 12}}).open({{17, 6}, {17, 18}});
  }
  return pen.done();
}

BezPath path_seek(bool back) {
  Pen pen(8);
  // Mirrored like the skip drawing: tips at x = 11 and 20 become 13 and 4. Change both branches
  // together to keep the pair symmetrical.
  if (back) {
    pen.closed({{11, 6}, {11, 18}, {4, 12}}).closed({{20, 6}, {20, 18}, {13, 12}});
  } else {
    pen.closed({{4, 6}, {4, 18}, {11, 12}}).closed({{13, 6}, {13, 18}, {20, 12}});
  }
  return pen.done();
}

BezPath path_volume(bool muted) {
  Pen pen(11);
  // The speaker body is common to both states and takes 7 of the 11 elements; the cross and the
  // waves take 4 each.
  pen.closed({{3, 9}, {8, 9}, {12, 5}, {12, 19}, {8, 15}, {3, 15}});
  if (muted) {
    pen.open({{15, 9}, {21, 15}}).open({{21, 9}, {15, 15}});
  } else {
    // A quadratic curve passes halfway between its control point and the middle of its chord, so
    // the waves bulge to x = 16.25 and 19.5, not to the control points at 17.5 and 21.5.
    pen.m(15, 9).q(17.5, 12, 15, 15).m(17.5, 7).q(21.5, 12, 17.5, 17);
  }
  return pen.done();
}

BezPath path_mirror(bool vertical) {
  Pen pen(14);
  // The flag names the direction of the flip, not of the axis: a vertical flip has a dashed
  // horizontal axis with a triangle above and one below. The other branch is the same drawing with
  // x and y swapped.
  if (vertical) {
    pen.open({{3, 12}, {7, 12}}).open({{10, 12}, {14, 12}}).open({{17, 12}, {21, 12}});
    pen.closed({{7, 9.5}, {12, 4}, {17, 9.5}}).closed({{7, 14.5}, {12, 20}, {17, 14.5}});
  } else {
    pen.open({{12, 3}, {12, 7}}).open({{12, 10}, {12, 14}}).open({{12, 17}, {12, 21}});
    pen.closed({{9.5, 7}, {4, 12}, {9.5, 17}}).closed({{14.5, 7}, {20, 12}, {14.5, 17}});
  }
  return pen.done();
}

BezPath path_rotate(bool clockwise) {
  Pen pen(7);
  if (clockwise) {
    // Three quarter circles of radius 7 run from the right through the bottom and left to the top,
    // leaving the upper right open. The control points sit about 0.5523 × 7 = 3.87 from the
    // quarter ends, the usual cubic fit to a circle, hence 12 + 3.87 = 15.87.
    pen.m(19, 12).c(19, 15.87, 15.87, 19, 12, 19).c(8.13, 19, 5, 15.87, 5, 12).c(5, 8.13, 8.13, 5, 12, 5);
    pen.open({{9.2, 2.3}, {12.4, 5}, {9.2, 7.7}});
  } else {
    // The clockwise drawing mirrored with x becoming 24 - x, so the arrow tip at 12.4 moves to
    // 11.6 and the open quarter is the upper left.
    pen.m(5, 12).c(5, 15.87, 8.13, 19, 12, 19).c(15.87, 19, 19, 15.87, 19, 12).c(19, 8.13, 15.87, 5, 12, 5);
    pen.open({{14.8, 2.3}, {11.6, 5}, {14.8, 7.7}});
  }
  return pen.done();
}

BezPath path_file() {
  // The second stroke is the folded corner. It starts and ends on the two ends of the sheet's
  // slanted edge, (14,3) and (19,8), so moving that edge means moving the fold.
  return Pen(9).closed({{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}}).open({{14, 3}, {14, 8}, {19, 8}}).done();
}

BezPath path_folder() {
  return Pen(8).closed({{3, 8}, {3, 19}, {21, 19}, {21, 8}, {11, 8}, {9, 5}, {3, 5}}).done();
}

BezPath path_folder_open() {
  // Both strokes are left open and share the corner (3,8). The front flap ends on the bottom edge
  // at (5,19), so closing the first stroke would add an unwanted line from there back to (3,8).
  return Pen(10)
      .open({{3, 8}, {3, 19}, {21, 19}, {23, 11}, {7, 11}, {5, 19}})
      .open({{3, 8}, {9, 8}, {11, 11}, {21, 11}})
      .done();
}

BezPath path_save() {
  return Pen(15)
      .closed({{4, 4}, {17, 4}, {20, 7}, {20, 20}, {4, 20}})
      .open({{8, 4}, {8, 9}, {15, 9}, {15, 4}})
      .closed({{7, 13}, {17, 13}, {17, 20}, {7, 20}})
      .done();
}

BezPath path_open() {
  return Pen(12)
      .closed({{3, 19}, {3, 8}, {9, 8}, {11, 10}, {21, 10}, {21, 19}})
      .open({{12, 2}, {12, 14}})
      .open({{9, 11}, {12, 14}, {15, 11}})
      .done();
}

BezPath path_plus() { return Pen(4).open({{12, 5}, {12, 19}}).open({{5, 12}, {19, 12}}).done(); }

BezPath path_minus() { return Pen(2).open({{5, 12}, {19, 12}}).done(); }

BezPath path_x() { return Pen(4).open({{6, 6}, {18, 18}}).open({{18, 6}, {6, 18}}).done(); }

BezPath path_check() { return Pen(3).open({{5, 13}, {10, 18}, {20, 6}}).done(); }

BezPath path_edit() {
  return Pen(8).closed({{4, 20}, {8, 19}, {20, 7}, {17, 4}, {5, 16}}).open({{14, 7}, {17, 10}}).done();
}

BezPath path_trash() {
  return Pen(14)
      .open({{4, 6}, {20, 6}})
      .open({{9, 6}, {9, 4}, {15, 4}, {15, 6}})
      .open({{6, 6}, {7, 21}, {17, 21}, {18, 6}})
      .open({{10, 10}, {10, 17}})
      .open({{14, 10}, {14, 17}})
      .done();
}

BezPath path_home() {
  return Pen(11)
      .open({{3, 12}, {12, 4}, {21, 12}})
      .open({{5, 11}, {5, 20}, {19, 20}, {19, 11}})
      .open({{10, 20}, {10, 14}, {14, 14}, {14, 20}})
      .done();
}

// The lens is built here rather than appended from the ring builder; its elements are the same.
BezPath path_search() { return Pen(27).ring(10.5, 10.5, 5.5, 24).open({{14.5, 14.5}, {20, 20}}).done(); }

BezPath path_info() {
  // The dot of the letter is a short line, 1.5 units long, because outlines are only stroked and a
  // filled dot is not available.
  return Pen(37).ring(12, 12, 9, 32).open({{12, 7}, {12, 8.5}}).open({{12, 11}, {12, 17}}).done();
}

BezPath path_warning() {
  return Pen(8)
      .closed({{12, 3}, {22, 21}, {2, 21}})
      .open({{12, 10}, {12, 15}})
      .open({{12, 17.5}, {12, 18.5}})
      .done();
}

BezPath path_error() {
  return Pen(37)
      .ring(12, 12, 9, 32)
      .open({{8.5, 8.5}, {15.5, 15.5}})
      .open({{15.5, 8.5}, {8.5, 15.5}})
      .done();
}

BezPath path_bell() {
  // The close draws the bottom edge from (19,17) back to (5,17); the rim stroke on the same height
  // then extends it by 1.5 units on either side.
  return Pen(8)
      .m(5, 17)
      .c(5, 8, 8, 5, 12, 5)
      .c(16, 5, 19, 8, 19, 17)
      .z()
      .open({{3.5, 17}, {20.5, 17}})
      .open({{10.5, 20}, {13.5, 20}})
      .done();
}

// A 16-pointed star, alternating radii 9.5 and 6.5, around a small ring.
BezPath path_settings() {
  Pen pen(34);
  // This is the point for k = 0, at 12 + 9.5, so the loop starts at 1.
  pen.m(21.5, 12);
  for (int k = 1; k < 16; ++k) {
    // The factor is 1/16, so steps are 22.5 degrees; it has to agree with the loop bound. Even
    // steps are the eight tips and odd ones the notches: k = 1 gives about (18.0, 14.49).
    const double a = static_cast<double>(k) * kTau * 0.0625;
    const double r = k % 2 == 0 ? 9.5 : 6.5;
    pen.l(12.0 + r * std::cos(a), 12.0 + r * std::sin(a));
  }
  // The star needs the close because the loop stops at k = 15, one step short of its start. The
  // elements are 1 move, 15 lines, 1 close and 17 for the ring, 34 in all.
  return pen.z().ring(12, 12, 3, 16).done();
}

BezPath path_more() {
  return Pen(39).ring(6, 12, 1.5, 12).ring(12, 12, 1.5, 12).ring(18, 12, 1.5, 12).done();
}

BezPath path_play() { return Pen(4).closed({{8, 5}, {8, 19}, {18, 12}}).done(); }

BezPath path_pause() { return Pen(4).open({{9, 6}, {9, 18}}).open({{15, 6}, {15, 18}}).done(); }

BezPath path_stop() { return Pen(5).closed({{7, 7}, {17, 7}, {17, 17}, {7, 17}}).done(); }

BezPath path_repeat() {
  return Pen(10)
      .open({{6, 9}, {16, 9}})
      .open({{14, 7}, {17, 9}, {14, 11}})
      .open({{18, 15}, {8, 15}})
      .open({{10, 13}, {7, 15}, {10, 17}})
      .done();
}

BezPath path_shuffle() {
  return Pen(10)
      .open({{5, 8}, {19, 16}})
      .open({{16, 15.5}, {20, 16.5}, {17.5, 13}})
      .open({{5, 16}, {19, 8}})
      .open({{17.5, 11}, {20, 7.5}, {16, 8.5}})
      .done();
}

BezPath path_equalizer() {
  return Pen(12)
      .open({{7, 5}, {7, 19}})
      .open({{12, 5}, {12, 19}})
      .open({{17, 5}, {17, 19}})
      .open({{5, 9}, {9, 9}})
      .open({{10, 14}, {14, 14}})
      .open({{15, 8}, {19, 8}})
      .done();
}

BezPath path_camera() {
  return Pen(26)
      .closed({{4, 8}, {7, 8}, {9, 6}, {15, 6}, {17, 8}, {20, 8}, {20, 18}, {4, 18}})
      .ring(12, 13, 3.5, 16)
      .done();
}

BezPath path_gauge() { return Pen(23).ring(12, 13, 6, 20).open({{12, 13}, {16, 9}}).done(); }

BezPath path_image() {
  return Pen(23)
      .closed({{4, 5}, {20, 5}, {20, 19}, {4, 19}})
      .ring(8.5, 9.5, 1.6, 12)
      .open({{4, 17}, {10, 12}, {14, 15}, {17, 12}, {20, 15}})
      .done();
}

BezPath path_music() {
  // The stem ends lie exactly on the note heads: a ring of radius 2 about (7,18) has its rightmost
  // point at (9,18), and the one about (17,16) at (19,16).
  return Pen(34).open({{9, 18}, {9, 6}, {19, 4}, {19, 16}}).ring(7, 18, 2, 14).ring(17, 16, 2, 14).done();
}

BezPath path_film() {
  return Pen(21)
      .closed({{4, 5}, {20, 5}, {20, 19}, {4, 19}})
      .open({{8, 5}, {8, 19}})
      .open({{16, 5}, {16, 19}})
      .open({{4, 7.5}, {8, 7.5}})
      .open({{16, 7.5}, {20, 7.5}})
      .open({{4, 11}, {8, 11}})
      .open({{16, 11}, {20, 11}})
      .open({{4, 14.5}, {8, 14.5}})
      .open({{16, 14.5}, {20, 14.5}})
      .done();
}

BezPath path_archive() {
  return Pen(11)
      .closed({{3, 5}, {21, 5}, {21, 9}, {3, 9}})
      .open({{4.5, 9}, {4.5, 20}, {19.5, 20}, {19.5, 9}})
      .open({{10, 12}, {14, 12}})
      .done();
}

BezPath path_code() {
  return Pen(8)
      .open({{9, 7}, {4, 12}, {9, 17}})
      .open({{15, 7}, {20, 12}, {15, 17}})
      .open({{13, 6}, {11, 18}})
      .done();
}

BezPath path_file_text() {
  // The 15 elements are the 9 of the plain sheet plus three lines of text. A change to the sheet's
  // element count has to be carried over here.
  return Pen(15)
      .append(path_file())
      .open({{8.5, 12}, {16.5, 12}})
      .open({{8.5, 15}, {16.5, 15}})
      .open({{8.5, 18}, {13.5, 18}})
      .done();
}

BezPath path_link() {
  // Two separate open hooks, each the other turned by half a circle about (12,12): the start
  // (10,14) answers to (14,10) and the end (15,7) to (9,17).
  return Pen(10)
      .m(10, 14)
      .l(7, 11)
      .c(5, 9, 5, 7, 7, 5)
      .c(9, 3, 11, 3, 13, 5)
      .l(15, 7)
      .m(14, 10)
      .l(17, 13)
      .c(19, 15, 19, 17, 17, 19)
      .c(15, 21, 13, 21, 11, 19)
      .l(9, 17)
      .done();
}

BezPath path_font() {
  return Pen(9)
      .open({{6, 20}, {12, 4}, {18, 20}})
      .open({{8.5, 14}, {15.5, 14}})
      .open({{4.5, 20}, {7.5, 20}})
      .open({{16.5, 20}, {19.5, 20}})
      .done();
}

BezPath path_grid() {
  return Pen(20)
      .closed({{4, 4}, {11, 4}, {11, 11}, {4, 11}})
      .closed({{13, 4}, {20, 4}, {20, 11}, {13, 11}})
      .closed({{4, 13}, {11, 13}, {11, 20}, {4, 20}})
      .closed({{13, 13}, {20, 13}, {20, 20}, {13, 20}})
      .done();
}

BezPath path_rows() {
  return Pen(6).open({{4, 6}, {20, 6}}).open({{4, 12}, {20, 12}}).open({{4, 18}, {20, 18}}).done();
}

BezPath path_table() {
  return Pen(9)
      .closed({{4, 5}, {20, 5}, {20, 19}, {4, 19}})
      .open({{4, 9.5}, {20, 9.5}})
      .open({{11, 9.5}, {11, 19}})
      .done();
}

BezPath path_columns() {
  return Pen(10)
      .closed({{4, 4}, {11, 4}, {11, 20}, {4, 20}})
      .closed({{13, 4}, {20, 4}, {20, 20}, {13, 20}})
      .done();
}

BezPath path_globe() {
  // Both meridians run from the top to the bottom of the ring, so the second needs its own move
  // back to (12,3). The parallels end a little inside the ring, which is about 8.59 wide on either
  // side at that height.
  return Pen(41)
      .ring(12, 12, 9, 32)
      .m(12, 3)
      .c(6.5, 7, 6.5, 17, 12, 21)
      .m(12, 3)
      .c(17.5, 7, 17.5, 17, 12, 21)
      .open({{3.6, 9.3}, {20.4, 9.3}})
      .open({{3.6, 14.7}, {20.4, 14.7}})
      .done();
}

BezPath path_mountain() {
  return Pen(9)
      .closed({{2, 20}, {8.5, 8}, {13, 15}, {16, 11}, {22, 20}})
      .open({{6.6, 11.5}, {8.5, 8}, {10.3, 11}})
      .done();
}

BezPath path_leaf() {
  return Pen(6)
      .m(5, 19)
      .c(5, 9, 12, 4, 19, 5)
      .c(20, 12, 15, 19, 5, 19)
      .z()
      .open({{7.5, 16.5}, {16.5, 7.5}})
      .done();
}

BezPath path_user() { return Pen(27).ring(12, 8, 4, 24).m(4.5, 20).c(4.5, 14.5, 19.5, 14.5, 19.5, 20).done(); }

BezPath path_droplet() {
  // The first control point equals the start and the last one equals the end, so the curves leave
  // and reach (12,3) at a slant and form a sharp tip.
  return Pen(6)
      .m(12, 3)
      .c(12, 3, 18.5, 11, 18.5, 15.5)
      .c(18.5, 19.5, 15.5, 21.5, 12, 21.5)
      .c(8.5, 21.5, 5.5, 19.5, 5.5, 15.5)
      .c(5.5, 11, 12, 3, 12, 3)
      .z()
      .done();
}

BezPath path_clock() {
  return Pen(33).ring(12, 12, 8.5, 28).open({{12, 12}, {12, 6.5}}).open({{12, 12}, {16, 13.5}}).done();
}

// An arc open by 1.1 radians at the top, and the switch's stem through the gap.
BezPath path_power() {
  // With y pointing down, straight up is the angle -π/2. Starting 0.55 after it and sweeping a
  // full turn less 1.1 centres the gap on the top, about 3.66 units on either side of the stem.
  const double half_pi = std::numbers::pi / 2.0;
  return Pen(31).arc(12, 13, 7, -half_pi + 0.55, kTau - 1.1, 28).open({{12, 4}, {12, 12}}).done();
}

BezPath path_mail() {
  return Pen(8)
      .closed({{3.5, 6}, {20.5, 6}, {20.5, 18}, {3.5, 18}})
      .open({{3.5, 6.5}, {12, 13}, {20.5, 6.5}})
      .done();
}

BezPath path_keyboard() {
  return Pen(15)
      .closed({{2.5, 7}, {21.5, 7}, {21.5, 17}, {2.5, 17}})
      .open({{5.5, 10}, {7.1, 10}})
      .open({{9, 10}, {10.6, 10}})
      .open({{12.5, 10}, {14.1, 10}})
      .open({{16, 10}, {17.6, 10}})
      .open({{8, 13.8}, {16, 13.8}})
      .done();
}

BezPath path_palette() {
  return Pen(75)
      .ring(12, 12, 8.5, 28)
      .ring(12, 16.5, 1.8, 12)
      .ring(8.3, 9, 1, 10)
      .ring(12, 7.4, 1, 10)
      .ring(15.7, 9.4, 1, 10)
      .done();
}

BezPath path_lock() {
  return Pen(9)
      .closed({{6, 11}, {18, 11}, {18, 20}, {6, 20}})
      .m(8.5, 11)
      .l(8.5, 8)
      .c(8.5, 5, 15.5, 5, 15.5, 8)
      .l(15.5, 11)
      .done();
}

BezPath path_key() {
  return Pen(23)
      .ring(8, 8, 3.5, 18)
      .open({{10.5, 10.5}, {19, 19}})
      .open({{16.5, 16.5}, {19, 14}})
      .done();
}

BezPath path_monitor() {
  return Pen(9)
      .closed({{3, 5}, {21, 5}, {21, 16}, {3, 16}})
      .open({{9.5, 19}, {14.5, 19}})
      .open({{12, 16}, {12, 19}})
      .done();
}

BezPath path_sparkle() {
  return Pen(9)
      .closed({{12, 3}, {13.7, 10.3}, {21, 12}, {13.7, 13.7}, {12, 21}, {10.3, 13.7}, {3, 12}, {10.3, 10.3}})
      .done();
}

BezPath path_mic() {
  // The cradle's control points at y = 16 pull it down only to y = 14.75, while the stem starts at
  // 16. The strokes' own width joins the two, so very thin lines would show a gap.
  return Pen(11)
      .m(9, 6)
      .c(9, 3.5, 15, 3.5, 15, 6)
      .l(15, 11)
      .c(15, 13.5, 9, 13.5, 9, 11)
      .z()
      .m(6.5, 11)
      .c(6.5, 16, 17.5, 16, 17.5, 11)
      .open({{12, 16}, {12, 20}})
      .open({{8.5, 20}, {15.5, 20}})
      .done();
}

BezPath path_mouse() {
  // The top curve's control points are at y = 4, but its highest point is y = 5, which is where
  // the wheel line starts.
  return Pen(7)
      .m(7, 8)
      .c(7, 4, 17, 4, 17, 8)
      .l(17, 16)
      .c(17, 20, 7, 20, 7, 16)
      .z()
      .open({{12, 5}, {12, 9}})
      .done();
}

BezPath path_cloud() {
  return Pen(5)
      .m(7, 17)
      .c(3.5, 17, 3.5, 12, 7, 12)
      .c(7, 7.5, 13.5, 7, 14.5, 11)
      .c(18.5, 10.5, 20.5, 16, 17, 17)
      .z()
      .done();
}

BezPath path_moon() { return Pen(4).m(15, 4.5).c(9, 6, 9, 18, 15, 19.5).c(10, 17, 10, 7, 15, 4.5).z().done(); }

// An arc open on the left, with an arrow head at its lower end.
BezPath path_refresh() {
  Pen pen(28);
  pen.arc(12, 12, 7, -2.2, 4.4, 24);
  // Copied before the next strokes are added, so the tip does not depend on a reference into the
  // growing list. The arc ends at the angle 2.2, at about (7.88, 17.66), and both barbs are
  // offsets from there, so the head follows if the arc is changed.
  const Point end = pen.last_point();
  return pen.open({{end.x - 1.6, end.y - 1.9}, end, {end.x + 2.2, end.y - 0.7}}).done();
}

BezPath path_puzzle() {
  return Pen(7).m(5, 9).l(9.5, 9).c(9.5, 6, 14.5, 6, 14.5, 9).l(19, 9).l(19, 19).l(5, 19).z().done();
}

BezPath path_copy() {
  // The rear sheet is left open and stops on the front sheet's edges, at (16,8) and (8,16). With
  // nothing filled, a full rear outline would show through the front one.
  return Pen(10)
      .open({{16, 8}, {16, 4}, {4, 4}, {4, 16}, {8, 16}})
      .closed({{8, 8}, {20, 8}, {20, 20}, {8, 20}})
      .done();
}

BezPath path_move() {
  return Pen(16)
      .open({{12, 2.5}, {12, 21.5}})
      .open({{2.5, 12}, {21.5, 12}})
      .open({{9, 5.5}, {12, 2.5}, {15, 5.5}})
      .open({{9, 18.5}, {12, 21.5}, {15, 18.5}})
      .open({{5.5, 9}, {2.5, 12}, {5.5, 15}})
      .open({{18.5, 9}, {21.5, 12}, {18.5, 15}})
      .done();
}

BezPath path_eyedropper() {
  return Pen(11)
      .closed({{3.5, 20.5}, {5.5, 15.5}, {13, 8}, {16, 11}, {8.5, 18.5}})
      .closed({{14.5, 4}, {20, 9.5}, {17, 12.5}, {11.5, 7}})
      .done();
}

BezPath path_marquee() {
  // Four corners of three points and four dashes of two, clockwise from the left edge, with gaps
  // of 3 units between them. The select-all drawing appends this path, so its reserved count
  // depends on these 20 elements.
  return Pen(20)
      .open({{4, 7.5}, {4, 4}, {7.5, 4}})
      .open({{10.5, 4}, {13.5, 4}})
      .open({{16.5, 4}, {20, 4}, {20, 7.5}})
      .open({{20, 10.5}, {20, 13.5}})
      .open({{20, 16.5}, {20, 20}, {16.5, 20}})
      .open({{13.5, 20}, {10.5, 20}})
      .open({{7.5, 20}, {4, 20}, {4, 16.5}})
      .open({{4, 13.5}, {4, 10.5}})
      .done();
}

BezPath path_bucket() {
  return Pen(11)
      .closed({{4, 7.5}, {16, 7.5}, {14, 20}, {6, 20}})
      .m(6.5, 7.5)
      .c(6.5, 3, 13.5, 3, 13.5, 7.5)
      .m(19.5, 11)
      .c(21.5, 14, 21.5, 16.5, 19.5, 16.5)
      .c(17.5, 16.5, 17.5, 14, 19.5, 11)
      .z()
      .done();
}

BezPath path_brush() {
  // The curves continue from (10.5,18.5), the end of the third polyline, and the close returns to
  // that polyline's start at (9,10), not to the handle.
  return Pen(10)
      .open({{20.5, 3.5}, {13, 11}})
      .open({{10.5, 8.5}, {15.5, 13.5}})
      .open({{9, 10}, {14, 15}, {10.5, 18.5}})
      .c(8.5, 20.5, 6, 20, 3.5, 20.5)
      .c(4, 18, 3.5, 15.5, 5.5, 13.5)
      .z()
      .done();
}

BezPath path_eraser() {
  return Pen(9)
      .closed({{9.5, 3.5}, {20.5, 14.5}, {15, 20}, {4, 9}})
      .open({{15, 9}, {9.5, 14.5}})
      .open({{10, 20}, {21, 20}})
      .done();
}

BezPath path_gradient() {
  return Pen(11)
      .closed({{4, 4}, {20, 4}, {20, 20}, {4, 20}})
      .open({{5, 19}, {19, 5}})
      .open({{9, 19}, {19, 9}})
      .open({{13.5, 19}, {19, 13.5}})
      .done();
}

BezPath path_wand() {
  return Pen(10)
      .open({{3.5, 20.5}, {13, 11}})
      .open({{17.5, 3}, {17.5, 9}})
      .open({{14.5, 6}, {20.5, 6}})
      .open({{8, 3.5}, {8, 7.5}})
      .open({{6, 5.5}, {10, 5.5}})
      .done();
}

BezPath path_lasso() {
  return Pen(8)
      .m(12, 4)
      .c(17.5, 4, 21, 7, 21, 10.5)
      .c(21, 14, 17.5, 17, 12, 17)
      .c(6.5, 17, 3, 14, 3, 10.5)
      .c(3, 7, 6.5, 4, 12, 4)
      .z()
      .m(7, 15.8)
      .c(6, 18.5, 7.5, 20, 9.5, 20.5)
      .done();
}

BezPath path_polygon() { return Pen(6).closed({{4, 9}, {11, 3.5}, {20, 8}, {17, 19.5}, {7, 20.5}}).done(); }

BezPath path_type() {
  return Pen(8)
      .open({{5, 6.5}, {5, 4}, {19, 4}, {19, 6.5}})
      .open({{12, 4}, {12, 20}})
      .open({{8.5, 20}, {15.5, 20}})
      .done();
}

BezPath path_stamp() {
  // The curve and the last line carry on from (9.5,6), so the grip is one stroke ending on the
  // shoulder at (14.5,9.5).
  return Pen(15)
      .open({{3.5, 20.5}, {20.5, 20.5}})
      .closed({{5.5, 18}, {18.5, 18}, {18.5, 15}, {5.5, 15}})
      .open({{8, 15}, {9.5, 9.5}, {14.5, 9.5}, {16, 15}})
      .open({{9.5, 9.5}, {9.5, 6}})
      .c(9.5, 3, 14.5, 3, 14.5, 6)
      .l(14.5, 9.5)
      .done();
}

BezPath path_bandage() {
  return Pen(10)
      .m(3.9, 15.9)
      .l(15.9, 3.9)
      .c(18, 1.8, 22.2, 6, 20.1, 8.1)
      .l(8.1, 20.1)
      .c(6, 22.2, 1.8, 18, 3.9, 15.9)
      .z()
      .open({{11.3, 8.5}, {15.5, 12.7}})
      .open({{8.5, 11.3}, {12.7, 15.5}})
      .done();
}

BezPath path_pen() {
  return Pen(7).closed({{20.5, 3.5}, {10, 8}, {4.5, 19.5}, {16, 14}}).open({{4.5, 19.5}, {13, 11}}).done();
}

BezPath path_layers() {
  // Only the top sheet is a closed diamond; the lower two show just their front edges, since an
  // unfilled sheet cannot hide what lies behind it.
  return Pen(11)
      .closed({{12, 3}, {21, 8}, {12, 13}, {3, 8}})
      .open({{3, 12}, {12, 17}, {21, 12}})
      .open({{3, 16}, {12, 21}, {21, 16}})
      .done();
}

BezPath path_select_all() { return Pen(23).append(path_marquee()).open({{8, 12}, {11, 15}, {16.5, 8.5}}).done(); }

BezPath path_expand() {
  return Pen(25)
      .closed({{9, 9}, {15, 9}, {15, 15}, {9, 15}})
      .open({{7, 7}, {3.5, 3.5}})
      .open({{3.5, 7}, {3.5, 3.5}, {7, 3.5}})
      .open({{17, 7}, {20.5, 3.5}})
      .open({{17, 3.5}, {20.5, 3.5}, {20.5, 7}})
      .open({{7, 17}, {3.5, 20.5}})
      .open({{3.5, 17}, {3.5, 20.5}, {7, 20.5}})
      .open({{17, 17}, {20.5, 20.5}})
      .open({{17, 20.5}, {20.5, 20.5}, {20.5, 17}})
      .done();
}

BezPath path_contract() {
  return Pen(25)
      .closed({{3.5, 3.5}, {20.5, 3.5}, {20.5, 20.5}, {3.5, 20.5}})
      .open({{6.5, 6.5}, {10.5, 10.5}})
      .open({{10.5, 7}, {10.5, 10.5}, {7, 10.5}})
      .open({{17.5, 6.5}, {13.5, 10.5}})
      .open({{13.5, 7}, {13.5, 10.5}, {17, 10.5}})
      .open({{6.5, 17.5}, {10.5, 13.5}})
      .open({{7, 13.5}, {10.5, 13.5}, {10.5, 17}})
      .open({{17.5, 17.5}, {13.5, 13.5}})
      .open({{17, 13.5}, {13.5, 13.5}, {13.5, 17}})
      .done();
}

BezPath path_scissors() {
  return Pen(46)
      .ring(7.5, 18, 2.6, 20)
      .ring(16.5, 18, 2.6, 20)
      .open({{5.5, 3.5}, {15.5, 15.8}})
      .open({{18.5, 3.5}, {8.5, 15.8}})
      .done();
}

BezPath path_paste() {
  // The sheet's outline is open at the top between x = 9 and x = 15, where the clip sits.
  return Pen(11)
      .open({{9, 5}, {5.5, 5}, {5.5, 20.5}, {18.5, 20.5}, {18.5, 5}, {15, 5}})
      .closed({{9, 7}, {9, 3.5}, {15, 3.5}, {15, 7}})
      .done();
}

BezPath path_duplicate() {
  return Pen(14)
      .open({{15, 7.5}, {15, 4}, {4, 4}, {4, 15}, {7.5, 15}})
      .closed({{7.5, 7.5}, {16.5, 7.5}, {16.5, 16.5}, {7.5, 16.5}})
      .open({{19.5, 15.5}, {19.5, 21}})
      .open({{16.8, 18.25}, {22.2, 18.25}})
      .done();
}

BezPath path_crop() {
  return Pen(6).open({{7, 2.5}, {7, 17}, {21.5, 17}}).open({{2.5, 7}, {17, 7}, {17, 21.5}}).done();
}

BezPath path_trim() {
  return Pen(17)
      .closed({{9, 9}, {15, 9}, {15, 15}, {9, 15}})
      .open({{4, 7.5}, {4, 4}, {7.5, 4}})
      .open({{16.5, 4}, {20, 4}, {20, 7.5}})
      .open({{20, 16.5}, {20, 20}, {16.5, 20}})
      .open({{7.5, 20}, {4, 20}, {4, 16.5}})
      .done();
}

BezPath path_mask() {
  return Pen(34).closed({{3.5, 4}, {14.5, 4}, {14.5, 15}, {3.5, 15}}).ring(15.5, 15.5, 5, 28).done();
}

BezPath path_invert() {
  return Pen(41)
      .ring(12, 12, 8.5, 32)
      .open({{12, 3.5}, {12, 20.5}})
      .open({{14, 8}, {19, 8}})
      .open({{14, 12}, {20.3, 12}})
      .open({{14, 16}, {19, 16}})
      .done();
}

BezPath path_square() { return Pen(5).closed({{3.5, 6}, {20.5, 6}, {20.5, 18}, {3.5, 18}}).done(); }

BezPath path_circulo() {
  // Half axes of 8.5 and 6.5, in four quarter curves. The control offsets are about 0.5523 of
  // each: 4.69 across, giving 12 - 4.69 = 7.31, and 3.59 down, giving 8.41.
  return Pen(6)
      .m(3.5, 12)
      .c(3.5, 8.41, 7.31, 5.5, 12, 5.5)
      .c(16.69, 5.5, 20.5, 8.41, 20.5, 12)
      .c(20.5, 15.59, 16.69, 18.5, 12, 18.5)
      .c(7.31, 18.5, 3.5, 15.59, 3.5, 12)
      .z()
      .done();
}

BezPath path_rounded_square() {
  return Pen(10)
      .m(8, 4)
      .l(16, 4)
      .c(18.2, 4, 20, 5.8, 20, 8)
      .l(20, 16)
      .c(20, 18.2, 18.2, 20, 16, 20)
      .l(8, 20)
      .c(5.8, 20, 4, 18.2, 4, 16)
      .l(4, 8)
      .c(4, 5.8, 5.8, 4, 8, 4)
      .z()
      .done();
}

BezPath path_star() {
  // Ten corners 36 degrees apart about (12,12), alternating between radius 9 and about 3.9. The
  // second tip is 12 + 9·cos 18° = 20.56 and 12 - 9·sin 18° = 9.22.
  return Pen(11)
      .closed({{12, 3},
               {14.29, 8.85},
               {20.56, 9.22},
               {15.71, 13.21},
               {17.29, 19.28},
               {12, 15.9},
               {6.71, 19.28},
               {8.29, 13.21},
               {3.44, 9.22},
               {9.71, 8.85}})
      .done();
}

BezPath path_hexagon() {
  // Corners at radius 8.5 about (12,12): 8.5·cos 30° = 7.36 gives x = 19.36 and 4.64, and half the
  // radius, 4.25, gives y = 7.75 and 16.25.
  return Pen(7)
      .closed({{12, 3.5}, {19.36, 7.75}, {19.36, 16.25}, {12, 20.5}, {4.64, 16.25}, {4.64, 7.75}})
      .done();
}

BezPath path_line() {
  return Pen(12)
      .open({{6.5, 17.5}, {17.5, 6.5}})
      .closed({{3.5, 17}, {6.5, 17}, {6.5, 20}, {3.5, 20}})
      .closed({{17.5, 4}, {20.5, 4}, {20.5, 7}, {17.5, 7}})
      .done();
}

BezPath path_flatten() {
  return Pen(12)
      .open({{3.5, 12}, {20.5, 12}})
      .open({{12, 3.5}, {12, 9}})
      .open({{9, 6}, {12, 9}, {15, 6}})
      .open({{12, 20.5}, {12, 15}})
      .open({{9, 18}, {12, 15}, {15, 18}})
      .done();
}

BezPath path_shadow() {
  return Pen(10)
      .closed({{8.5, 8.5}, {20.5, 8.5}, {20.5, 20.5}, {8.5, 20.5}})
      .closed({{3.5, 3.5}, {15.5, 3.5}, {15.5, 15.5}, {3.5, 15.5}})
      .done();
}

BezPath path_brightness() {
  // Straight and diagonal rays both span about 6.5 to 9.5 from the centre: the diagonal offsets
  // 4.6 and 6.7 times √2 are 6.5 and 9.5.
  return Pen(41)
      .ring(12, 12, 4.5, 24)
      .open({{12, 2.5}, {12, 5.5}})
      .open({{12, 18.5}, {12, 21.5}})
      .open({{2.5, 12}, {5.5, 12}})
      .open({{18.5, 12}, {21.5, 12}})
      .open({{5.3, 5.3}, {7.4, 7.4}})
      .open({{16.6, 16.6}, {18.7, 18.7}})
      .open({{18.7, 5.3}, {16.6, 7.4}})
      .open({{7.4, 16.6}, {5.3, 18.7}})
      .done();
}

BezPath path_contrast() {
  return Pen(11)
      .closed({{4, 4}, {20, 4}, {20, 20}, {4, 20}})
      .open({{20, 4}, {4, 20}})
      .open({{11, 4}, {4, 11}})
      .open({{16, 4}, {4, 16}})
      .done();
}

BezPath path_color_wheel() {
  // The spokes are 120 degrees apart and reach the ring's radius of 8.5: 12 + 8.5·cos 30° = 19.36
  // and 12 + 8.5 / 2 = 16.25.
  return Pen(39)
      .ring(12, 12, 8.5, 32)
      .open({{12, 12}, {12, 3.5}})
      .open({{12, 12}, {19.36, 16.25}})
      .open({{12, 12}, {4.64, 16.25}})
      .done();
}

BezPath path_blur() {
  return Pen(10)
      .open({{12, 4}, {4, 4}, {4, 20}, {12, 20}})
      .open({{14.5, 5.5}, {14.5, 18.5}})
      .open({{17.5, 7.5}, {17.5, 16.5}})
      .open({{20, 9.5}, {20, 14.5}})
      .done();
}

BezPath path_levels() {
  return Pen(12)
      .open({{3.5, 20}, {20.5, 20}})
      .open({{6, 20}, {6, 15}})
      .open({{9, 20}, {9, 9}})
      .open({{12, 20}, {12, 4.5}})
      .open({{15, 20}, {15, 11}})
      .open({{18, 20}, {18, 16}})
      .done();
}

BezPath path_curve() {
  // After the close the current point is back at (4,4), so the curve needs its own move to the
  // lower left corner.
  return Pen(7).closed({{4, 4}, {20, 4}, {20, 20}, {4, 20}}).m(4, 20).c(15, 20.5, 9, 3.5, 20, 4).done();
}

BezPath path_segment() {
  return Pen(12)
      .m(8, 18.5)
      .c(5, 14, 7, 6.5, 12, 6.5)
      .c(17, 6.5, 19, 14, 16, 18.5)
      .z()
      .open({{3.5, 8}, {3.5, 12}})
      .open({{3.5, 15}, {3.5, 19}})
      .open({{20.5, 8}, {20.5, 12}})
      .open({{20.5, 15}, {20.5, 19}})
      .done();
}

BezPath path_heart() {
  // Starts at the bottom tip and goes round clockwise; the two halves mirror each other about x =
  // 12 and meet in the notch at (12,8), so edit them as a pair.
  return Pen(6)
      .m(12, 20.5)
      .c(3, 14.5, 2, 10.5, 3.5, 7.5)
      .c(5.5, 3.5, 10.5, 4, 12, 8)
      .c(13.5, 4, 18.5, 3.5, 20.5, 7.5)
      .c(22, 10.5, 21, 14.5, 12, 20.5)
      .z()
      .done();
}

BezPath path_upscale() {
  return Pen(10)
      .closed({{4, 13}, {11, 13}, {11, 20}, {4, 20}})
      .open({{13, 11}, {20.5, 3.5}})
      .open({{14.5, 3.5}, {20.5, 3.5}, {20.5, 9.5}})
      .done();
}

}  // namespace vistral_icons
