#include "melvo_core/wave_gain.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include <base/num.hpp>

namespace melvo_core::score {

namespace {

// The narrowest range a fade is spread over, as gain_at takes it.
constexpr float kMinSpan = 0.000001f;

// One edit as it acts on the stretch walked: the frames [from, to) where it is not 1, and, unless
// it is a fade, the gain it gives all over them; a fade's gain at beat x is gain_at's,
// t = clamp((x − lo) ÷ span, 0, 1) for a fade in and 1 − t for a fade out.
struct Acting {
  std::size_t from = 0;
  std::size_t to = 0;
  bool fade = false;
  bool fade_out = false;
  float value = 1.0f;
  float lo = 0.0f;
  float span = 1.0f;

  float gain(float x) const noexcept {
    if (!fade) return value;
    const float t = base::fclamp((x - lo) / span, 0.0f, 1.0f);
    return fade_out ? 1.0f - t : t;
  }
};

// The first frame of [first, last) where `holds` does, or last; `holds` is false and then true as
// the frames go forward.
template <class Holds>
std::size_t first_where(std::size_t first, std::size_t last, Holds holds) {
  while (first < last) {
    const std::size_t mid = first + (last - first) / 2;
    if (holds(mid)) {
      last = mid;
    } else {
      first = mid + 1;
    }
  }
  return first;
}

// The edits that act somewhere in [first, last), in layer order. An edit acts on a frame when its
// beat is neither below the edit's lower end nor at or above its upper end, the test gain_at
// makes; the beat never goes back as the frame goes forward, so that is one stretch of frames.
std::vector<Acting> acting_edits(const WaveLayer& layer, FrameBeat beat, std::size_t first, std::size_t last) {
  std::vector<Acting> out;
  for (const WaveOp& op : layer.ops) {
    const auto [lo, hi] = std::visit(
        [](const auto& o) { return std::pair{base::fmin(o.from, o.to), base::fmax(o.from, o.to)}; }, op);
    const std::size_t from = first_where(first, last, [&](std::size_t f) { return !(beat(f) < lo); });
    const std::size_t to = first_where(first, last, [&](std::size_t f) { return beat(f) >= hi; });
    if (from >= to) continue;
    Acting a;
    a.from = from;
    a.to = to;
    a.fade_out = std::holds_alternative<FadeOut>(op);
    a.fade = a.fade_out || std::holds_alternative<FadeIn>(op);
    a.lo = lo;
    a.span = base::fmax(hi - lo, kMinSpan);
    // A silence or a gain gives the same value wherever it acts.
    a.value = a.fade ? 1.0f : gain_at(op, beat(from));
    out.push_back(a);
  }
  return out;
}

// The frames where some edit begins or ends, with the first and the last, in order, once each.
std::vector<std::size_t> cuts_of(const std::vector<Acting>& acting, std::size_t first, std::size_t last,
                                 bool fades) {
  std::vector<std::size_t> cuts{first, last};
  for (const Acting& a : acting) {
    if (a.fade && !fades) continue;
    cuts.push_back(a.from);
    cuts.push_back(a.to);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  return cuts;
}

std::size_t cut_index(const std::vector<std::size_t>& cuts, std::size_t frame) {
  return static_cast<std::size_t>(std::lower_bound(cuts.begin(), cuts.end(), frame) - cuts.begin());
}

}  // namespace

struct WaveGains::Impl {
  FrameBeat beat;
  std::size_t first = 0;
  std::size_t last = 0;
  std::vector<Acting> acting;
  std::vector<std::size_t> cuts;  // stretches [cuts[k], cuts[k + 1]) on which the same edits act
  bool exact = true;

  // ---- the exact form: one stretch at a time, walking forward
  std::vector<std::size_t> by_from;  // acting positions ordered by their first frame
  std::vector<std::size_t> by_to;    // ordered by the frame after their last
  std::size_t stretch = 0;           // the stretch `active` holds the edits of
  std::size_t entered = 0;           // of by_from
  std::size_t left = 0;              // of by_to
  std::vector<std::size_t> active;   // acting positions, in layer order
  float lead = 1.0f;                 // the product of the edits before the first fade acting
  std::vector<const Acting*> rest;   // the edits from that fade on, in layer order

  // ---- the bounded form
  std::vector<float> held;   // per stretch: the product of its silences and gains
  std::size_t step = 1;      // frames between two points of the grid
  std::vector<float> grid;   // the product of the fades acting at first + m × step
  static constexpr std::size_t kGridPoints = std::size_t{1} << 20;

  Impl(const WaveLayer& layer, FrameBeat b, std::size_t f, std::size_t l)
      : beat(b), first(f), last(std::max(f, l)), acting(acting_edits(layer, b, first, last)) {
    const std::size_t work = last - first + acting.size() + 1;
    const std::size_t budget = kExactWorkPerFrame * work;
    if (exact_work(budget) <= budget) {
      cuts = cuts_of(acting, first, last, true);
      by_from.resize(acting.size());
      for (std::size_t i = 0; i < acting.size(); ++i) by_from[i] = i;
      by_to = by_from;
      std::stable_sort(by_from.begin(), by_from.end(),
                       [&](std::size_t x, std::size_t y) { return acting[x].from < acting[y].from; });
      std::stable_sort(by_to.begin(), by_to.end(), [&](std::size_t x, std::size_t y) { return acting[x].to < acting[y].to; });
      restart();
    } else {
      exact = false;
      bound(work / 2 + 1);
    }
  }

  // The products the exact form computes: per stretch, the edits acting there once, and for each
  // of its frames those from the first fade on (in layer order); counted stretch by stretch, with
  // the edits acting kept in a Fenwick tree by their place in the layer. Stops past `budget`.
  std::size_t exact_work(std::size_t budget) const {
    const std::vector<std::size_t> all = cuts_of(acting, first, last, true);
    std::vector<std::vector<std::size_t>> enter(all.size());
    std::vector<std::vector<std::size_t>> leave(all.size());
    for (std::size_t i = 0; i < acting.size(); ++i) {
      enter[cut_index(all, acting[i].from)].push_back(i);
      leave[cut_index(all, acting[i].to)].push_back(i);
    }
    std::vector<std::int64_t> tree(acting.size() + 1, 0);
    const auto add = [&](std::size_t i, std::int64_t d) {
      for (++i; i < tree.size(); i += i & (~i + 1)) tree[i] += d;
    };
    const auto before = [&](std::size_t i) {  // edits acting at places below i
      std::int64_t n = 0;
      for (; i > 0; i -= i & (~i + 1)) n += tree[i];
      return n;
    };
    std::set<std::size_t> fades;
    std::int64_t n = 0;
    std::size_t work = 0;
    for (std::size_t k = 0; k + 1 < all.size(); ++k) {
      for (std::size_t i : leave[k]) {
        add(i, -1);
        --n;
        if (acting[i].fade) fades.erase(i);
      }
      for (std::size_t i : enter[k]) {
        add(i, 1);
        ++n;
        if (acting[i].fade) fades.insert(i);
      }
      work += static_cast<std::size_t>(n);
      if (!fades.empty()) work += (all[k + 1] - all[k]) * static_cast<std::size_t>(n - before(*fades.begin()));
      if (work > budget) break;
    }
    return work;
  }

  void restart() {
    stretch = 0;
    entered = 0;
    left = 0;
    active.clear();
    enter_stretch();
  }

  // Brings `active` to the edits of stretch `stretch`, whose first frame the walk has reached.
  void enter_stretch() {
    const std::size_t at = cuts[stretch];
    for (; left < by_to.size() && acting[by_to[left]].to <= at; ++left) {
      const auto it = std::lower_bound(active.begin(), active.end(), by_to[left]);
      if (it != active.end() && *it == by_to[left]) active.erase(it);
    }
    for (; entered < by_from.size() && acting[by_from[entered]].from <= at; ++entered) {
      const std::size_t i = by_from[entered];
      if (acting[i].to > at) active.insert(std::lower_bound(active.begin(), active.end(), i), i);
    }
    lead = 1.0f;
    std::size_t k = 0;
    for (; k < active.size() && !acting[active[k]].fade; ++k) lead *= acting[active[k]].value;
    rest.clear();
    for (; k < active.size(); ++k) rest.push_back(&acting[active[k]]);
  }

  // Frames [from, to) of stretch `stretch`, exactly.
  void fill_stretch(std::size_t from, std::size_t to, float* out) const {
    if (rest.empty()) {
      std::fill(out, out + (to - from), lead);
      return;
    }
    for (std::size_t f = from; f < to; ++f) {
      const float x = beat(f);
      float g = lead;
      for (const Acting* a : rest) g *= a->gain(x);
      out[f - from] = g;
    }
  }

  void fill_exact(std::size_t from, std::size_t to, float* out) {
    if (from < cuts[stretch]) restart();
    while (from < to) {
      while (from >= cuts[stretch + 1]) {
        ++stretch;
        enter_stretch();
      }
      const std::size_t end = std::min(to, cuts[stretch + 1]);
      fill_stretch(from, end, out);
      out += end - from;
      from = end;
    }
  }

  // The bounded form: the silences and gains per stretch of their own, the fades on a grid of at
  // most budget ÷ (the most fades acting at once) points, so that at most `budget` fades are
  // evaluated.
  void bound(std::size_t budget) {
    cuts = cuts_of(acting, first, last, false);
    const std::vector<std::size_t> all = cuts_of(acting, first, last, true);
    // Per cut, the change there in the silences and gains acting (those of no gain counted, the
    // others by the logarithms of their factors) and in the fades acting.
    struct Change {
      std::int64_t zeros = 0;
      double log_sum = 0.0;
    };
    std::vector<Change> held_change(cuts.size());
    std::vector<std::int64_t> fades(all.size(), 0);
    for (const Acting& a : acting) {
      if (a.fade) {
        ++fades[cut_index(all, a.from)];
        --fades[cut_index(all, a.to)];
        continue;
      }
      const std::size_t i = cut_index(cuts, a.from);
      const std::size_t j = cut_index(cuts, a.to);
      if (a.value > 0.0f) {
        const double l = std::log2(static_cast<double>(a.value));
        held_change[i].log_sum += l;
        held_change[j].log_sum -= l;
      } else {
        ++held_change[i].zeros;
        --held_change[j].zeros;
      }
    }
    held.resize(cuts.size() - 1);
    std::int64_t z = 0;
    double l = 0.0;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      z += held_change[k].zeros;
      l += held_change[k].log_sum;
      held[k] = z > 0 ? 0.0f : static_cast<float>(std::exp2(l));
    }
    std::size_t most = 0;
    std::int64_t nf = 0;
    for (std::int64_t d : fades) most = std::max(most, static_cast<std::size_t>(nf += d));
    // Few enough points that evaluating them stays within the budget, and at most kGridPoints.
    const std::size_t frames = last - first;
    step = most == 0 ? std::max<std::size_t>(frames, 1) : frames / std::max<std::size_t>(budget / most, 1) + 1;
    step = std::max(step, frames / kGridPoints + 1);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < acting.size(); ++i)
      if (acting[i].fade) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return acting[x].from < acting[y].from; });
    std::vector<std::size_t> on;  // the fades acting at the point, in no order
    std::size_t next = 0;
    for (std::size_t m = 0;; ++m) {
      const std::size_t f = point(m);
      for (; next < order.size() && acting[order[next]].from <= f; ++next) on.push_back(order[next]);
      const float x = beat(f);
      float g = 1.0f;
      for (std::size_t k = 0; k < on.size();) {
        if (acting[on[k]].to <= f) {
          on[k] = on.back();
          on.pop_back();
          continue;
        }
        g *= acting[on[k]].gain(x);
        ++k;
      }
      grid.push_back(g);
      if (f + 1 >= last) break;
    }
  }

  // Point m of the grid: every `step` frames from the first, and the last frame.
  std::size_t point(std::size_t m) const { return first + std::min(m * step, last - 1 - first); }

  void fill_bounded(std::size_t from, std::size_t to, float* out) const {
    std::size_t k = cut_index(cuts, from + 1) - 1;  // the stretch holding `from`
    for (std::size_t f = from; f < to; ++f) {
      while (f >= cuts[k + 1]) ++k;
      const std::size_t m = (f - first) / step;
      const float a = grid[m];
      float g = a;
      if (m + 1 < grid.size()) {
        const float t = static_cast<float>(f - point(m)) / static_cast<float>(point(m + 1) - point(m));
        g = a + (grid[m + 1] - a) * t;
      }
      out[f - from] = held[k] * g;
    }
  }
};

WaveGains::WaveGains(const WaveLayer& layer, FrameBeat beat, std::size_t first, std::size_t last)
    : impl_(std::make_unique<Impl>(layer, beat, first, last)) {}
WaveGains::~WaveGains() = default;
WaveGains::WaveGains(WaveGains&&) noexcept = default;
WaveGains& WaveGains::operator=(WaveGains&&) noexcept = default;

bool WaveGains::exact() const noexcept { return impl_->exact; }

void WaveGains::fill(std::size_t from, std::span<float> out) {
  Impl& w = *impl_;
  std::size_t f = from;
  float* o = out.data();
  const std::size_t to = from + out.size();
  // Outside the stretch walked no edit is counted: 1.
  for (; f < to && f < w.first; ++f) *o++ = 1.0f;
  const std::size_t inside = std::min(to, w.last);
  if (f < inside) {
    if (w.exact) {
      w.fill_exact(f, inside, o);
    } else {
      w.fill_bounded(f, inside, o);
    }
    o += inside - f;
    f = inside;
  }
  for (; f < to; ++f) *o++ = 1.0f;
}

}  // namespace melvo_core::score
