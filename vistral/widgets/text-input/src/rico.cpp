/*
 * Works out when a blinking caret shows and how far it glides per frame, and logs unstable widths.
 * The blink and the glide depend only on their arguments, so the caller keeps the drawn position
 * and passes it back each frame until the step's last value is false. The log alone has state: one
 * atomic counter that caps what it writes.
 */
#include "vistral_widget_text_input/rico.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "rico_log.hpp"

namespace vistral_widget_text_input::rico {

std::atomic<std::uint64_t> VECES{0};

bool CaretEstilo::visible_en(std::uint64_t now, std::uint64_t activity) const {
  if (!blink) return true;
  // Both are unsigned: an activity stamped later than now would wrap to a huge elapsed time.
  const std::uint64_t elapsed = now > activity ? now - activity : 0;
  if (elapsed < blink_delay_ms) return true;
  // With delay and period both 500, 1200 ms after activity gives 700 / 500 = 1, hidden; at 1500 it
  // is 2, shown again.
  const std::uint64_t phase = (elapsed - blink_delay_ms) / std::max<std::uint64_t>(blink_period_ms, 1);
  return phase % 2 == 0;
}

Paso perseguir(double tx, double ty, double cx, double cy, bool keep, float dt, const CaretEstilo& style, bool snap) {
  const Paso done{tx, ty, false};
  // A position or a frame time nobody can use would spread NaN into every later frame.
  if (!std::isfinite(tx) || !std::isfinite(ty) || !std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(dt))
    return done;
  const double dx = tx - cx;
  const double dy = ty - cy;
  if ((!keep && std::fabs(dx) < 0.5) || snap || std::fabs(dy) > 0.5 || !style.chase) return done;
  const double k = std::min(std::fabs(dx) / std::max(static_cast<double>(style.chase_distance), 1.0), 1.0);
  const double tau = static_cast<double>(style.chase_near) +
                     (static_cast<double>(style.chase_far) - static_cast<double>(style.chase_near)) * k;
  // With tau 30 and dt 16 the step is about 0.41 of the gap; a dt of 60 would give 0.86 and is
  // held to 0.5.
  const double step = std::min(1.0 - std::exp(-static_cast<double>(dt) / std::max(tau, 1.0)), 0.5);
  const double nx = cx + dx * step;
  const double ny = cy + dy * step;
  // The exponential alone never arrives, so the last half pixel is closed at once.
  if (std::fabs(tx - nx) < 0.5 && std::fabs(ty - ny) < 0.5) return done;
  return Paso{nx, ny, true};
}

namespace detail {

namespace {
void append_decimal(std::string& out, float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 1);
  if (r.ec == std::errc()) out.append(buf, r.ptr);
}
}  // namespace

void avisar_ancho_inestable_en(const std::string& path, float first, float second) {
  if (first <= 1.0F || std::fabs(first - second) < 1.0F) return;
  const std::uint64_t n = VECES.fetch_add(1);
  if (n > 199) return;
  std::string line = "#" + std::to_string(n) + " ancho ";
  append_decimal(line, first);
  line += " -> ";
  append_decimal(line, second);
  line += '\n';
  // The log lives in a folder every user can write: a link or a file someone else planted there
  // must not turn this append into a write elsewhere.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
    [[maybe_unused]] const ssize_t w = ::write(fd, line.data(), line.size());
  }
  ::close(fd);
}

}  // namespace detail

void avisar_ancho_inestable(float first, float second) {
  detail::avisar_ancho_inestable_en(detail::kJitterLog, first, second);
}

}  // namespace vistral_widget_text_input::rico
