/*
 * Gives the tests a real X server of their own and the means to act on its windows from outside.
 * The server's start yields a display name; with it find_window() turns a title into a window id,
 * which xdotool commands and capture_window() then take. The tools run as child processes, and a
 * capture is the output of xwd decoded in memory. Most failures come back as text in the
 * expected's error, while xdotool() only tells whether the command worked.
 */
#include "vistral_ui_testing/xvfb.hpp"

#include <bit>
#include <thread>

namespace vistral_ui_testing {

namespace bp = base::process;
using namespace std::chrono_literals;

// Blocks until the server reports its display, so clients can connect as soon as this returns. The
// returned object takes over the server process.
std::expected<Xvfb, std::string> Xvfb::start(std::chrono::milliseconds timeout, const std::string& screen) {
  bp::StartCommand cmd;
  cmd.program = "Xvfb";
  // -displayfd: the server picks a free display and writes its number once it accepts clients.
  cmd.args = {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  auto server = RunningChild::start(std::move(cmd));
  if (!server) return std::unexpected(server.error());
  auto line = server->read_line(timeout);
  // Only a line made of digits is accepted: "99" becomes the display ":99". Anything else ends the
  // server, and its error output goes into the message.
  if (!line || line->empty() || line->find_first_not_of("0123456789") != std::string::npos) {
    ChildResult r = server->finish(1s);
    return std::unexpected("Xvfb gave no display number: " + r.err);
  }
  return Xvfb(std::move(*server), ":" + *line);
}

namespace {

// Makes an anchored regular expression that matches the title as a whole. A run of non-ASCII bytes
// becomes one ".*": "vistral · accesible" gives "^vistral .* accesible$", the two bytes of the dot
// sharing one wildcard.
std::string title_pattern(const std::string& title) {
  std::string out = "^";
  bool in_other = false;
  for (unsigned char c : title) {
    if (c >= 0x80) {
      if (!in_other) out += ".*";
      in_other = true;
      continue;
    }
    in_other = false;
    // Characters special to a regular expression are escaped so that they stand for themselves.
    if (std::string_view("\\^$.|?*+()[]{}").find(static_cast<char>(c)) != std::string_view::npos) out += '\\';
    out += static_cast<char>(c);
  }
  return out + "$";
}

bp::StartCommand x_tool(const std::string& display, std::string program, std::vector<std::string> args) {
  bp::StartCommand cmd;
  cmd.program = std::move(program);
  cmd.args = std::move(args);
  // DISPLAY is what points the tool at the server under test.
  cmd.env = {{"DISPLAY", display}};
  return cmd;
}

}  // namespace

std::expected<std::uint64_t, std::string> find_window(const std::string& display, const std::string& title,
                                                      std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::string last_error = "no window yet";
  // `xdotool search --sync` gives up with status 1 when a window vanishes during the search:
  // search again until the time-out.
  while (std::chrono::steady_clock::now() < end) {
    // Each search gets only the time that is left, so a retry does not extend the whole wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    auto r = run_child(x_tool(display, "xdotool", {"search", "--sync", "--name", title_pattern(title)}), "", left);
    // An error from running the tool ends the wait at once; a search that merely found nothing is
    // tried again.
    if (!r) return std::unexpected(r.error());
    if (r->exit_code == 0) {
      for (const std::string& l : lines_of(r->out)) {
        // If several windows match, the first one listed is taken.
        if (!l.empty()) return std::stoull(l);
      }
    }
    last_error = r->timed_out ? std::string("time-out") : r->err;
    std::this_thread::sleep_for(50ms);
  }
  return std::unexpected("xdotool found no window titled «" + title + "»: " + last_error);
}

bool xdotool(const std::string& display, std::vector<std::string> args) {
  auto r = run_child(x_tool(display, "xdotool", std::move(args)), "", 20s);
  return r && r->exit_code == 0;
}

std::expected<WindowCapture, std::string> capture_window(const std::string& display, std::uint64_t window) {
  auto r = run_child(x_tool(display, "xwd", {"-id", std::to_string(window), "-silent"}), "", 20s);
  if (!r) return std::unexpected(r.error());
  if (r->exit_code != 0) return std::unexpected("xwd failed: " + r->err);
  // The span points into r->out, which outlives the call; the decoder copies what it keeps.
  return decode_xwd(std::span(reinterpret_cast<const std::uint8_t*>(r->out.data()), r->out.size()));
}

// Checks the sizes in the header against the buffer before it reads any pixel, then converts each
// one to opaque RGBA.
std::expected<WindowCapture, std::string> decode_xwd(std::span<const std::uint8_t> b) {
  constexpr std::size_t kHeader = 100;  // 25 big-endian 32-bit fields
  if (b.size() < kHeader) return std::unexpected(std::string("xwd: short header"));
  const auto field = [&b](std::size_t i) {
    const std::size_t o = i * 4;
    return (std::uint32_t{b[o]} << 24) | (std::uint32_t{b[o + 1]} << 16) | (std::uint32_t{b[o + 2]} << 8) | b[o + 3];
  };
  const std::uint32_t header_size = field(0);
  const std::uint32_t version = field(1);
  const std::uint32_t format = field(2);
  const std::uint32_t width = field(4);
  const std::uint32_t height = field(5);
  const std::uint32_t byte_order = field(7);
  const std::uint32_t bits_per_pixel = field(11);
  const std::uint32_t bytes_per_line = field(12);
  const std::uint32_t visual_class = field(13);
  const std::uint32_t masks[3] = {field(14), field(15), field(16)};
  const std::uint32_t ncolors = field(19);
  if (version != 7 || format != 2) return std::unexpected(std::string("xwd: not a version 7 ZPixmap"));
  // In classes 4 and 5 (TrueColor and DirectColor) a pixel holds its channels under the three
  // masks, which the loop below relies on.
  if (visual_class != 4 && visual_class != 5) return std::unexpected(std::string("xwd: not a TrueColor visual"));
  if (bits_per_pixel != 32 && bits_per_pixel != 24) return std::unexpected(std::string("xwd: unsupported depth"));
  if (header_size < kHeader || header_size > b.size()) return std::unexpected(std::string("xwd: bad header size"));
  const std::size_t bpp = bits_per_pixel / 8;
  // The product is taken in 64 bits, since a large width would overflow 32.
  if (static_cast<std::uint64_t>(bytes_per_line) < static_cast<std::uint64_t>(width) * bpp)
    return std::unexpected(std::string("xwd: rows too short"));
  // The pixels follow the header and a colour table of 12 bytes an entry: a header of 160 bytes
  // and 256 colours put them at 160 + 3072 = 3232.
  const std::size_t data = header_size + std::size_t{ncolors} * 12;
  // Dividing what is left by the row size avoids a product that could overflow, and max() avoids a
  // division by zero when rows are empty.
  if (data > b.size() || (b.size() - data) / std::max<std::size_t>(bytes_per_line, 1) < height)
    return std::unexpected(std::string("xwd: truncated image"));

  WindowCapture out;
  const std::uint8_t* name = b.data() + kHeader;
  // The window's name fills the rest of the header up to a zero byte; the header's end bounds the
  // search if there is none.
  std::size_t name_len = 0;
  while (name_len < header_size - kHeader && name[name_len] != 0) ++name_len;
  out.name.assign(reinterpret_cast<const char*>(name), name_len);

  Image& img = out.image;
  img.width = width;
  img.height = height;
  img.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Rows are bytes_per_line apart, which may be more than width * bpp.
    const std::uint8_t* row = b.data() + data + static_cast<std::size_t>(y) * bytes_per_line;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * bpp;
      std::uint32_t pixel = 0;
      // Puts the pixel together in the image's byte order, not the host's: with three bytes and
      // the most significant first, the shifts are 16, 8 and 0.
      for (std::size_t k = 0; k < bpp; ++k) {
        const std::size_t shift = byte_order == 0 ? 8 * k : 8 * (bpp - 1 - k);  // 0: least significant first
        pixel |= std::uint32_t{p[k]} << shift;
      }
      std::uint8_t* o = img.rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t m = masks[c];
        if (m == 0) {
          o[c] = 0;
          continue;
        }
        // Moves the channel down to bit 0 and scales it to 0..255 with rounding. For a five-bit
        // mask max is 31, so 16 gives (4080 + 15) / 31 = 132.
        const std::uint32_t v = (pixel & m) >> std::countr_zero(m);
        const std::uint32_t max = m >> std::countr_zero(m);
        o[c] = static_cast<std::uint8_t>((v * 255 + max / 2) / max);
      }
      o[3] = 255;
    }
  }
  return out;
}

}  // namespace vistral_ui_testing
