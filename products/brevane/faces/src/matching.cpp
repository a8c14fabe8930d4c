// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <algorithm>
#include <cmath>

#include "faces/temporal.h"

namespace model::temporal::detail {

namespace {

// Links face boxes between frames and uses the links to steady or discard detections. matchCost
// prices one pair of faces, match turns the prices into one-to-one links, and
// rejectShortDetections links five frame lists pairwise before filtering them. smooth and
// consistentMotion instead take sightings that the caller has already grouped. Sizes are compared
// as logarithms, so growing and shrinking by the same factor count alike.
constexpr double kLogMaxRatio = 0.5596157879354227;  // ln 1.75
constexpr double kMaxMotion = 0.5625;                // 0.75 squared
constexpr double kMargin = 0.12;

double cx(const Rect& r) { return (static_cast<double>(r.x1) + r.x2) / 2.0; }
double cy(const Rect& r) { return (static_cast<double>(r.y1) + r.y2) / 2.0; }

// Keeps the two lowest costs, since the gap between them shows how clear the choice is. A tie for
// the lowest lands in second and makes that gap zero. A cost of kNoMatch never sets partner,
// because the comparison is strict.
struct Best {
  std::int32_t partner = -1;
  double best = kNoMatch;
  double second = kNoMatch;
  void update(double t, std::int32_t index) {
    if (t < best) {
      second = best;
      best = t;
      partner = index;
    } else if (t < second) {
      second = t;
    }
  }
};

// The three sightings in frame order pass the straight-line test.
bool linear(std::array<std::pair<int, const Rect*>, 3> seen) {
  // Callers may pass the frames in any order, but the interpolation needs the earliest and latest
  // at the ends. Frame numbers must differ, or the next division is by zero.
  std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const Rect& f = *seen[0].second;
  const Rect& m = *seen[1].second;
  const Rect& l = *seen[2].second;
  // Share of the way from first to last, so uneven spacing works: frames 0, 1 and 3 give 1/3.
  const double t = static_cast<double>(seen[1].first - seen[0].first) / (seen[2].first - seen[0].first);
  auto off = [t](double first, double middle, double last) { return std::abs(middle - (first + (last - first) * t)); };
  return off(cx(f), cx(m), cx(l)) <= 0.175 * m.width() && off(cy(f), cy(m), cy(l)) <= 0.175 * m.height() &&
         off(std::log(f.width()), std::log(m.width()), std::log(l.width())) <= 0.1 &&
         off(std::log(f.height()), std::log(m.height()), std::log(l.height())) <= 0.1;
}

}  // namespace

double matchCost(const FaceInfo& fa, const FaceInfo& fb, int gap) {
  const Rect& a = fa.box;
  const Rect& b = fb.box;
  // Widened before subtracting, so extreme coordinates cannot overflow 32 bits.
  const std::int64_t wa = static_cast<std::int64_t>(a.x2) - a.x1, ha = static_cast<std::int64_t>(a.y2) - a.y1;
  const std::int64_t wb = static_cast<std::int64_t>(b.x2) - b.x1, hb = static_cast<std::int64_t>(b.y2) - b.y1;
  if (wa < 1 || ha < 1 || wb <= 0 || hb <= 0) return kNoMatch;
  const double dw = std::abs(std::log(static_cast<double>(wa)) - std::log(static_cast<double>(wb)));
  const double dh = std::abs(std::log(static_cast<double>(ha)) - std::log(static_cast<double>(hb)));
  if (dw > kLogMaxRatio || dh > kLogMaxRatio) return kNoMatch;
  const std::int64_t g = std::max(gap, 1);
  const double dx = (cx(a) - cx(b)) / (static_cast<double>(wa + wb) / 2.0);
  const double dy = (cy(a) - cy(b)) / (static_cast<double>(ha + hb) / 2.0);
  // Squared shift in mean box sizes per frame of gap. For 100 px boxes 80 px apart, gap 1 gives
  // 0.64 and is refused, while gap 2 gives 0.16 and passes.
  const double D = (dx * dx + dy * dy) / static_cast<double>(g * g);
  if (D > kMaxMotion) return kNoMatch;
  const std::int64_t left = std::max(a.x1, b.x1), right = std::min(a.x2, b.x2);
  const std::int64_t top = std::max(a.y1, b.y1), bottom = std::min(a.y2, b.y2);
  // Without the test, boxes apart on both axes would multiply two negative lengths into a positive
  // area.
  const std::int64_t inter = left > right || top > bottom ? 0 : (right - left) * (bottom - top);
  const std::int64_t uni = wa * ha + wb * hb - inter;
  const double overlap =
      uni < 1 ? 1.0 : static_cast<double>(1.0f - static_cast<float>(inter) / static_cast<float>(uni));
  // Lower is better. Two 100 px squares shifted by 20 px with gap 1 cost 0 + 0.04 + 0.25 * (1 -
  // 80/120), about 0.123.
  return (dw + dh) * 0.5 + D + 0.25 * overlap;
}

// Returns, for each face of a, its index in b or -1. A link needs both faces to be each other's
// cheapest choice, each by at least kMargin over its runner-up; costs of 0.10 and 0.20 are too
// close and give -1.
std::vector<std::int32_t> match(const std::vector<FaceInfo>& a, const std::vector<FaceInfo>& b, int gap) {
  if (a.empty()) return {};
  std::vector<Best> rows(a.size()), cols(b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) {
      const double t = matchCost(a[i], b[j], gap);
      rows[i].update(t, static_cast<std::int32_t>(j));
      cols[j].update(t, static_cast<std::int32_t>(i));
    }
  }
  std::vector<std::int32_t> out(a.size(), -1);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::int32_t p = rows[i].partner;
    if (p < 0 || rows[i].second - rows[i].best < kMargin) continue;
    const Best& col = cols[static_cast<std::size_t>(p)];
    if (col.partner != static_cast<std::int32_t>(i) || col.second - col.best < kMargin) continue;
    out[i] = p;
  }
  return out;
}

bool consistentMotion(const Rect& first, const Rect& middle, const Rect& last) {
  if (!first.valid() || !middle.valid() || !last.valid()) return false;
  auto lw = [](const Rect& r) { return std::log(static_cast<double>(r.width())); };
  auto lh = [](const Rect& r) { return std::log(static_cast<double>(r.height())); };
  return std::abs(cx(first) + cx(last) - 2.0 * cx(middle)) <= 0.35 * middle.width() &&
         std::abs(cy(first) + cy(last) - 2.0 * cy(middle)) <= 0.35 * middle.height() &&
         std::abs(lw(first) + lw(last) - 2.0 * lw(middle)) <= 0.2 &&
         std::abs(lh(first) + lh(last) - 2.0 * lh(middle)) <= 0.2;
}

// Fits a weighted straight line over offset to centre and log size, then reads it at offset 0. The
// front observation is the reference: it is the fallback result and limits how far the fit may
// move the box.
Rect smooth(const std::vector<Observation>& obs, int width, int height) {
  if (obs.empty()) return {};
  const Rect& first = obs.front().face.box;
  if (obs.size() <= 2) return first;
  // A box without area has no logarithmic size to fit.
  for (const auto& o : obs) {
    if (!o.face.box.valid()) return first;
  }

  struct Fit {
    double a = 0.0, b = 0.0;
  };
  double S = 0.0, St = 0.0, Stt = 0.0, Sy[4] = {}, Sty[4] = {};
  auto quantities = [](const Rect& r, double(&q)[4]) {
    q[0] = cx(r);
    q[1] = cy(r);
    q[2] = std::log(static_cast<double>(r.width()));
    q[3] = std::log(static_cast<double>(r.height()));
  };
  for (const auto& o : obs) {
    const double t = o.offset;
    // Nearer and more confident sightings dominate: offset -2 with score 0.8 weighs 0.25 * 0.64 =
    // 0.16.
    const double w = std::pow(2.0, -std::abs(t)) * static_cast<double>(o.face.score) * o.face.score;
    double q[4];
    quantities(o.face.box, q);
    S += w;
    St += w * t;
    Stt += w * t * t;
    for (int k = 0; k < 4; ++k) {
      Sy[k] += w * q[k];
      Sty[k] += w * t * q[k];
    }
  }
  const double det = S * Stt - St * St;
  // With every sighting at one offset the slope is undefined. The negated test also catches NaN.
  if (!(det > 1e-9)) return first;
  Fit fit[4];
  for (int k = 0; k < 4; ++k) {
    fit[k].a = (Stt * Sy[k] - St * Sty[k]) / det;
    fit[k].b = (S * Sty[k] - St * Sy[k]) / det;
  }

  const double w0 = first.width(), h0 = first.height();
  const double tolerance[4] = {0.25 * w0, 0.25 * h0, 0.2, 0.2};
  bool fails = false;
  for (const auto& o : obs) {
    double q[4];
    quantities(o.face.box, q);
    for (int k = 0; k < 4 && !fails; ++k) {
      if (std::abs(q[k] - (fit[k].a + fit[k].b * o.offset)) > tolerance[k]) fails = true;
    }
    if (fails) break;
  }
  // One outlier discards the whole fit. The retry keeps offsets -1 to 1, and recursion ends
  // because it requires a shorter list.
  if (fails) {
    std::vector<Observation> kept;
    for (const auto& o : obs) {
      if (std::abs(o.offset) <= 1) kept.push_back(o);
    }
    if (kept.size() < obs.size()) return smooth(kept, width, height);
    return first;
  }

  const double cx0 = cx(first), cy0 = cy(first), lw0 = std::log(w0), lh0 = std::log(h0);
  const double c_x = std::clamp(fit[0].a, cx0 - 0.2 * w0, cx0 + 0.2 * w0);
  const double c_y = std::clamp(fit[1].a, cy0 - 0.2 * h0, cy0 + 0.2 * h0);
  // The log limit of 0.15 holds the size to roughly 0.86 to 1.16 times the reference.
  const double hw = std::exp(std::clamp(fit[2].a, lw0 - 0.15, lw0 + 0.15)) / 2.0;
  const double hh = std::exp(std::clamp(fit[3].a, lh0 - 0.15, lh0 + 0.15)) / 2.0;
  Rect r;
  // Edges round outwards, and 1e-6 absorbs floating-point noise: a right edge of 310.0000001 stays
  // 310 rather than becoming 311.
  r.x1 = std::max(static_cast<std::int32_t>(std::floor(c_x - hw + 1e-6)), 0);
  r.y1 = std::max(static_cast<std::int32_t>(std::floor(c_y - hh + 1e-6)), 0);
  r.x2 = std::min(static_cast<std::int32_t>(std::ceil(c_x + hw - 1e-6)), width);
  r.y2 = std::min(static_cast<std::int32_t>(std::ceil(c_y + hh - 1e-6)), height);
  return r;
}

// A face stays if its score reaches b. Otherwise mode 2 wants one linked partner, and other modes
// want two partners in a straight line, with at least one score in the group reaching a.
void rejectShortDetections(std::array<std::vector<FaceInfo>, 5>& lists, float a, float b, int mode,
                           FusionDiagnostics* diagnostics) {
  // M[i][j]: partner in frame j of each face of frame i.
  std::vector<std::int32_t> M[5][5];
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) M[i][j].assign(lists[i].size(), -1);
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 5; ++j) {
      M[i][j] = match(lists[i], lists[j], j - i);
      M[i][j].resize(lists[i].size(), -1);
      for (std::size_t x = 0; x < M[i][j].size(); ++x) {
        // Links are one-to-one, so the reverse table follows without matching again.
        if (M[i][j][x] >= 0) M[j][i][static_cast<std::size_t>(M[i][j][x])] = static_cast<std::int32_t>(x);
      }
    }
  }

  // Survivors are collected apart because M indexes the unfiltered lists until the last face is
  // judged.
  std::array<std::vector<FaceInfo>, 5> kept;
  for (int R = 0; R < 5; ++R) {
    for (std::size_t x = 0; x < lists[R].size(); ++x) {
      const FaceInfo& W = lists[R][x];
      bool stays = W.score >= b;
      for (int j = 0; j < 5 && !stays; ++j) {
        if (j == R) continue;
        const std::int32_t Y = M[R][j][x];
        if (Y < 0) continue;
        const FaceInfo& P = lists[j][static_cast<std::size_t>(Y)];
        if (mode == 2) {
          stays = std::max(W.score, P.score) >= a;
          continue;
        }
        if (j == 4) continue;
        for (int l = j + 1; l <= 4 && !stays; ++l) {
          if (l == R) continue;
          const std::int32_t t = M[R][l][x];
          // The two partners must also be linked to each other, so all three agree on one face.
          if (t < 0 || M[j][l][static_cast<std::size_t>(Y)] != t) continue;
          const FaceInfo& Z = lists[l][static_cast<std::size_t>(t)];
          if (std::max({W.score, P.score, Z.score}) < a) continue;
          stays = linear({{{R, &W.box}, {j, &P.box}, {l, &Z.box}}});
        }
      }
      if (stays) kept[R].push_back(W);

      if (R == 2 && diagnostics != nullptr) {
        FaceConfirmationDecision d;
        d.face = W;
        // Bit k stands for frame k; partners in frames 1 and 3 give 0b01110.
        d.matchedFrames = 1 << 2;
        d.bestScore = W.score;
        d.accepted = stays ? 1 : 0;
        for (int k : {0, 1, 3, 4}) {
          const std::int32_t Y = M[2][k][x];
          if (Y >= 0) {
            d.matchedFrames |= 1 << k;
            d.bestScore = std::max(d.bestScore, lists[k][static_cast<std::size_t>(Y)].score);
          } else if (W.score < b && d.nearMiss == 0) {
            for (const FaceInfo& other : lists[k]) {
              if (matchCost(W, other, std::abs(k - 2)) < kNoMatch) {
                d.nearMiss = 1;
                break;
              }
            }
          }
        }
        if (!stays) ++diagnostics->rejected;
        diagnostics->nearMisses += d.nearMiss;
        diagnostics->decisions.push_back(d);
      }
    }
  }
  lists = std::move(kept);
}

}  // namespace model::temporal::detail
