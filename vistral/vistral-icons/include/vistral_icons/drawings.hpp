#pragma once
// The drawings of the icon set: one builder per drawing, each returning a new path in the 24 × 24
// design box. Outlines are meant for stroking with round caps and joins at a width of about 1.4 to
// 2 design units. Circles and arcs are polygons computed with sine and cosine in 64-bit floats;
// curved outlines are cubic curves with constant control points (quadratic ones only for the
// sound waves of `path_volume`). Icons that share a drawing pass the builder an argument.
#include <cstdint>

#include "vistral_raster/geometry.hpp"

namespace vistral_icons {

using vistral_raster::BezPath;

// The ring builder: n + 1 points at the angles k·2π/n (k = 0 … n) about (cx, cy), starting at
// (cx + r, cy) and running clockwise on screen; the last point falls on the first up to rounding
// and there is no close. A count of 0 gives the first point alone.
BezPath path_circle(double cx, double cy, double r, std::uint32_t segments);

// The upward chevron (6,14) (12,8) (18,14) turned about (12,12) by `degrees`, clockwise on screen.
BezPath path_chevron(double degrees);
BezPath path_skip(bool back);
BezPath path_seek(bool back);
BezPath path_volume(bool muted);
BezPath path_mirror(bool vertical);
BezPath path_rotate(bool clockwise);

BezPath path_file();
BezPath path_folder();
BezPath path_folder_open();
BezPath path_save();
BezPath path_open();
BezPath path_plus();
BezPath path_minus();
BezPath path_x();
BezPath path_check();
BezPath path_edit();
BezPath path_trash();
BezPath path_home();
BezPath path_search();
BezPath path_info();
BezPath path_warning();
BezPath path_error();
BezPath path_bell();
BezPath path_settings();
BezPath path_more();
BezPath path_play();
BezPath path_pause();
BezPath path_stop();
BezPath path_repeat();
BezPath path_shuffle();
BezPath path_equalizer();
BezPath path_camera();
BezPath path_gauge();
BezPath path_image();
BezPath path_music();
BezPath path_film();
BezPath path_archive();
BezPath path_code();
BezPath path_file_text();
BezPath path_link();
BezPath path_font();
BezPath path_grid();
BezPath path_rows();
BezPath path_table();
BezPath path_columns();
BezPath path_globe();
BezPath path_mountain();
BezPath path_leaf();
BezPath path_user();
BezPath path_droplet();
BezPath path_clock();
BezPath path_power();
BezPath path_mail();
BezPath path_keyboard();
BezPath path_palette();
BezPath path_lock();
BezPath path_key();
BezPath path_monitor();
BezPath path_sparkle();
BezPath path_mic();
BezPath path_mouse();
BezPath path_cloud();
BezPath path_moon();
BezPath path_refresh();
BezPath path_puzzle();
BezPath path_copy();
BezPath path_move();
BezPath path_eyedropper();
BezPath path_marquee();
BezPath path_bucket();
BezPath path_brush();
BezPath path_eraser();
BezPath path_gradient();
BezPath path_wand();
BezPath path_lasso();
BezPath path_polygon();
BezPath path_type();
BezPath path_stamp();
BezPath path_bandage();
BezPath path_pen();
BezPath path_layers();
BezPath path_select_all();
BezPath path_expand();
BezPath path_contract();
BezPath path_scissors();
BezPath path_paste();
BezPath path_duplicate();
BezPath path_crop();
BezPath path_trim();
BezPath path_mask();
BezPath path_invert();
BezPath path_square();
// The one ellipse of the set (the `circle` icon); `path_circle` is the ring builder.
BezPath path_circulo();
BezPath path_rounded_square();
BezPath path_star();
BezPath path_hexagon();
BezPath path_line();
BezPath path_flatten();
BezPath path_shadow();
BezPath path_brightness();
BezPath path_contrast();
BezPath path_color_wheel();
BezPath path_blur();
BezPath path_levels();
BezPath path_curve();
BezPath path_segment();
BezPath path_heart();
BezPath path_upscale();

}  // namespace vistral_icons
