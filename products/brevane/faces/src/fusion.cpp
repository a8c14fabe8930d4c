// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <algorithm>
#include <cmath>

#include "faces/temporal.h"

namespace model::temporal {

namespace {

using detail::Observation;

// Slot numbers are offset + 2, so offset -2 is slot 0 and the centre is slot 2.
constexpr int kNeighborSlots[4] = {1, 3, 0, 4};                    // -1, +1, -2, +2
// Narrowest gap first: a face claimed by an earlier pair is no longer free for a later one. Slots
// 0 and 4 are not paired, so a face seen only at both ends is not bridged.
constexpr int kGapRecoveryPairs[3][2] = {{1, 3}, {0, 3}, {1, 4}};  // around the centre

double cx(const Rect& r) { return (static_cast<double>(r.x1) + r.x2) / 2.0; }
double cy(const Rect& r) { return (static_cast<double>(r.y1) + r.y2) / 2.0; }

// fuse dereferences the hash and signature of a neighbour without further tests, so it must pass
// here first.
bool usable(const Frame& f) { return f.detected && f.sourceHash && f.signature; }

// Intersection over union, in 64 bits so that areas cannot overflow. Boxes that only touch give 0.
// Two 10 x 10 boxes shifted by 5 pixels share 50 of 150, which gives 0.33.
float overlapRatio(const Rect& a, const Rect& b) {
  const std::int64_t left = std::max(a.x1, b.x1), right = std::min(a.x2, b.x2);
  const std::int64_t top = std::max(a.y1, b.y1), bottom = std::min(a.y2, b.y2);
  const std::int64_t inter = left >= right || top >= bottom ? 0 : (right - left) * (bottom - top);
  const std::int64_t uni =
      static_cast<std::int64_t>(a.width()) * a.height() + static_cast<std::int64_t>(b.width()) * b.height() - inter;
  return uni > 0 ? static_cast<float>(inter) / static_cast<float>(uni) : 0.0f;
}

// Box of centre (cx, cy) and size (w, h), grown outwards to whole pixels.
Rect boxAround(double x, double y, double w, double h, int width, int height) {
  Rect r;
  // The 1e-6 absorbs rounding noise: an edge computed as 9.9999999 stays at 10 instead of growing
  // the box to 9. Clamping can leave an empty box, so the caller tests the result with valid().
  r.x1 = std::max(static_cast<std::int32_t>(std::floor(x - w / 2 + 1e-6)), 0);
  r.y1 = std::max(static_cast<std::int32_t>(std::floor(y - h / 2 + 1e-6)), 0);
  r.x2 = std::min(static_cast<std::int32_t>(std::ceil(x + w / 2 - 1e-6)), width);
  r.y2 = std::min(static_cast<std::int32_t>(std::ceil(y + h / 2 - 1e-6)), height);
  return r;
}

// Stable, so equal scores keep their order and the result is repeatable. Scores must not be NaN,
// which fuse ensures when it fills its lists.
void byScore(std::vector<FaceInfo>& faces) {
  std::stable_sort(faces.begin(), faces.end(), [](const FaceInfo& a, const FaceInfo& b) { return a.score > b.score; });
}

}  // namespace

SceneSignature sceneSignature(const float* image, int width, int height, Rect region) {
  if (image == nullptr || width <= 0 || height <= 0) return std::nullopt;
  const std::int32_t left = std::max(region.x1, 0), right = std::min(region.x2, width);
  const std::int32_t top = std::max(region.y1, 0), bottom = std::min(region.y2, height);
  if (right <= left || bottom <= top) return std::nullopt;
  const auto w = static_cast<std::uint32_t>(right - left), h = static_cast<std::uint32_t>(bottom - top);
  const std::size_t plane = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::array<float, kSignatureCells> cells{};
  for (std::uint32_t p = 0; p < 3; ++p) {
    for (std::uint32_t r = 0; r < 6; ++r) {
      for (std::uint32_t c = 0; c < 8; ++c) {
        float sum = 0.0f;
        for (std::uint32_t kr = 1; kr < 8; kr += 2) {
          const std::size_t row = static_cast<std::uint32_t>(top) + ((8 * r + kr) * h) / 48;
          for (std::uint32_t kc = 1; kc < 8; kc += 2) {
            const std::size_t col = static_cast<std::uint32_t>(left) + ((8 * c + kc) * w) / 64;
            const float v = image[p * plane + row * static_cast<std::size_t>(width) + col];
            if (!std::isfinite(v)) return std::nullopt;
            sum += v;
          }
        }
        // 0.0625 is 1/16, for the 4 x 4 samples of the cell.
        cells[p * 48 + r * 8 + c] = sum * 0.0625f;
      }
    }
  }
  return cells;
}

bool isSceneCut(const std::array<float, kSignatureCells>& a, const std::array<float, kSignatureCells>& b) {
  double total = 0.0;
  int changed = 0;
  for (int i = 0; i < kSignatureCells; ++i) {
    const float d = std::abs(a[i] - b[i]) * 0.5f;
    total += d;
    if (d > 0.15f) ++changed;
  }
  // Both tests must hold: a mean absolute difference above 0.36 (0.18 after halving) and more than
  // half of the cells changed by over 0.3. If 72 cells differ by 1.0 and the rest by nothing, the
  // halved mean is 0.25, yet it is no cut, so a strong change in part of the picture does not
  // break the links.
  return total / kSignatureCells > 0.18 && changed >= 73;
}

// Works in order: fill the window slots, filter the faces, drop unsupported ones if asked, match
// the centre with its neighbours, confirm and smooth, bridge the gaps, then rank, cap, number and
// pad. Invalid arguments give an empty list, with the diagnostics already cleared.
FaceInfos fuse(const std::vector<Frame>& frames, float threshold, int maxCount, int width, int height,
               FusionOptions options) {
  FusionDiagnostics* diag = options.diagnostics;
  if (diag != nullptr) *diag = FusionDiagnostics{};
  FaceInfos result;
  if (frames.empty() || !std::isfinite(threshold) || maxCount <= 0 || width <= 0 || height <= 0) return result;
  result.runMilliseconds = frames.front().detections.runMilliseconds;

  const bool extended = options.extendedTracking;
  // A threshold of 0.05 becomes 0.2, or 0.1 with extended tracking.
  const float T = std::clamp(threshold, extended ? 0.1f : 0.2f, 0.8f);

  // Window slots 0..4 for offsets -2..+2; the centre is the first frame.
  std::array<const Frame*, 5> slot{};
  // The centre is taken even when it is not usable: without a signature it gets no neighbours, but
  // its own confident faces still come out.
  slot[2] = &frames.front();
  // A repeated picture would let a detection confirm itself, so a hash may enter the window once.
  // The argument must have a hash.
  auto seenPicture = [&](const Frame& f) {
    for (const Frame* s : slot) {
      if (s != nullptr && s->sourceHash && *s->sourceHash == *f.sourceHash) return true;
    }
    return false;
  };
  // Goes outwards because each frame is compared with the next one inwards, not with the centre.
  // An empty slot at -1 therefore leaves -2 empty too.
  for (int k = 1; k <= 2; ++k) {
    for (int dir : {-1, 1}) {
      const Frame* inner = slot[2 + dir * (k - 1)];
      if (inner == nullptr || !inner->signature) continue;
      for (std::size_t i = 1; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        if (f.offset != dir * k || !usable(f)) continue;
        if (isSceneCut(*inner->signature, *f.signature)) continue;
        // A repeated picture ends the search with the slot empty, while a scene cut above moves on
        // to another frame of the same offset.
        if (!seenPicture(f)) slot[2 + dir * k] = &f;
        break;
      }
    }
  }

  std::array<std::vector<FaceInfo>, 5> lists;
  for (int s = 0; s < 5; ++s) {
    if (slot[s] == nullptr) continue;
    for (const auto& [id, face] : slot[s]->detections.faces) {
      // Faces down to half the threshold are kept, since a confident partner may still confirm
      // them. This floor also lies below the 0.6 T used by the second bridging pass.
      if (face.box.valid() && std::isfinite(face.score) && face.score >= T * 0.5f) lists[s].push_back(face);
    }
  }
  const float confident = std::max(options.confirmScore, T);
  if (diag != nullptr) {
    for (int s = 0; s < 5; ++s) {
      if (slot[s] != nullptr && usable(*slot[s])) diag->usableFrames |= static_cast<std::uint8_t>(1u << s);
    }
    diag->centreCandidates = lists[2].size();
    for (const auto& f : lists[2]) diag->confidentCandidates += f.score >= confident ? 1 : 0;
  }

  auto usableSlot = [&](int s) { return slot[s] != nullptr && usable(*slot[s]); };
  // Must run before the matching, which stores indices into these lists. It needs the centre and
  // both adjacent frames; mode 3 needs all five.
  if (options.rejectShortTracks && std::isfinite(options.confirmScore) && usableSlot(1) && usableSlot(2) &&
      usableSlot(3)) {
    const int mode = usableSlot(0) && usableSlot(4) ? 3 : 2;
    if (diag != nullptr) diag->confirmationMode = mode;
    detail::rejectShortDetections(lists, T, confident, mode, diag);
  }

  const std::vector<FaceInfo>& centre = lists[2];
  // m[s][c] is the index in lists[s] of the partner of centre face c, or -1.
  std::array<std::vector<std::int32_t>, 5> m;
  m[1] = detail::match(centre, lists[1], 1);
  m[3] = detail::match(centre, lists[3], 1);
  m[0] = detail::match(centre, lists[0], 2);
  m[4] = detail::match(centre, lists[4], 2);
  std::vector<std::int32_t> c0, c4;
  if (extended) {
    c0 = detail::match(lists[1], lists[0], 1);
    c4 = detail::match(lists[3], lists[4], 1);
  }
  // Marks neighbour faces already tied to a centre face or a bridge, so that they do not produce a
  // second output.
  std::array<std::vector<bool>, 5> taken;
  for (int s = 0; s < 5; ++s) taken[s].assign(lists[s].size(), false);

  std::vector<FaceInfo> confirmedFaces;
  for (std::size_t c = 0; c < centre.size(); ++c) {
    const FaceInfo& F = centre[c];
    std::vector<Observation> obs{{F, 0}};
    std::vector<std::pair<int, std::int32_t>> partners;
    bool confirmed = F.score >= T;
    for (int s : kNeighborSlots) {
      const std::int32_t i = m[s][c];
      if (i < 0) continue;
      const FaceInfo& P = lists[s][static_cast<std::size_t>(i)];
      const int offset = s - 2;
      if (offset == -1 || offset == 1) {
        confirmed = confirmed || P.score >= T;
      } else {
        const int adjacent = offset < 0 ? 1 : 3;
        const std::int32_t q = m[adjacent][c];
        if (q < 0) continue;
        const FaceInfo& Q = lists[adjacent][static_cast<std::size_t>(q)];
        // An outer partner must lie where steady motion would put it. With centres at 100 in the
        // centre frame and 110 in the adjacent one, 120 is expected; a face 40 wide allows 14
        // pixels either way.
        if (std::abs(cx(P.box) - (2 * cx(Q.box) - cx(F.box))) > 0.35 * F.box.width() ||
            std::abs(cy(P.box) - (2 * cy(Q.box) - cy(F.box))) > 0.35 * F.box.height()) {
          continue;
        }
        if (extended) {
          const auto& chain = offset < 0 ? c0 : c4;
          // Extended tracking also wants the outer face to be the adjacent partner's own match.
          // Only then may it confirm a weak centre face; otherwise an outer partner merely adds to
          // the smoothing.
          if (chain[static_cast<std::size_t>(q)] != i || !detail::consistentMotion(F.box, Q.box, P.box)) continue;
          confirmed = confirmed || P.score >= T;
        }
      }
      obs.push_back({P, offset});
      // Extended tracking delays the claim until the centre face is confirmed, so partners of a
      // dropped face stay free for bridging. Without it they are claimed at once.
      if (extended)
        partners.emplace_back(s, i);
      else
        taken[s][static_cast<std::size_t>(i)] = true;
    }
    if (!confirmed) continue;
    for (const auto& [s, i] : partners) taken[s][static_cast<std::size_t>(i)] = true;
    // Keeps the centre's own score, which may be below T when a partner confirmed it.
    confirmedFaces.push_back({detail::smooth(obs, width, height), F.score});
  }

  // Faces the centre frame missed, found on both sides of it.
  std::vector<FaceInfo> bridged;
  auto overlapsOutput = [&](const Rect& box) {
    for (const auto* list : {&confirmedFaces, &bridged}) {
      for (const FaceInfo& f : *list) {
        if (overlapRatio(box, f.box) > 0.25f) return true;
      }
    }
    return false;
  };
  const int passes = extended ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    // The second pass admits weaker ends, but one of the two must still reach T. With T at 0.5,
    // scores 0.3 and 0.6 can be bridged, and the result scores 0.3.
    const float U = pass == 0 ? T : 0.6f * T;
    for (const auto& pair : kGapRecoveryPairs) {
      const int a = pair[0], b = pair[1];
      if (slot[a] == nullptr || slot[b] == nullptr) continue;
      std::vector<FaceInfo> A, B;
      // Map positions in the filtered lists back to the full lists, which taken is indexed by.
      std::vector<std::size_t> ai, bi;
      for (std::size_t k = 0; k < lists[a].size(); ++k) {
        if (!taken[a][k] && lists[a][k].score >= U) A.push_back(lists[a][k]), ai.push_back(k);
      }
      for (std::size_t k = 0; k < lists[b].size(); ++k) {
        if (!taken[b][k] && lists[b][k].score >= U) B.push_back(lists[b][k]), bi.push_back(k);
      }
      const std::vector<std::int32_t> n = detail::match(A, B, b - a);
      // The centre's place between the two frames: 1/2 for slots 1 and 3, 2/3 for 0 and 3, 1/3 for
      // 1 and 4.
      const double f = static_cast<double>(2 - a) / (b - a);
      for (std::size_t i = 0; i < A.size(); ++i) {
        if (n[i] < 0) continue;
        const auto j = static_cast<std::size_t>(n[i]);
        if (std::max(A[i].score, B[j].score) < T) continue;
        const Rect& ra = A[i].box;
        const Rect& rb = B[j].box;
        const double x = cx(ra) + (cx(rb) - cx(ra)) * f, y = cy(ra) + (cy(rb) - cy(ra)) * f;
        // Sizes are interpolated by ratio: widths 40 and 90 give 60 halfway, not 65.
        const double lw = std::log(ra.width()) + (std::log(rb.width()) - std::log(ra.width())) * f;
        const double lh = std::log(ra.height()) + (std::log(rb.height()) - std::log(ra.height())) * f;
        const Rect box = boxAround(x, y, std::exp(lw), std::exp(lh), width, height);
        if (!box.valid() || overlapsOutput(box)) continue;
        bridged.push_back({box, std::min(A[i].score, B[j].score)});
        taken[a][ai[i]] = true;
        taken[b][bi[j]] = true;
      }
    }
  }

  std::vector<FaceInfo> out;
  if (options.centreFirst) {
    byScore(confirmedFaces);
    byScore(bridged);
    out = confirmedFaces;
    out.insert(out.end(), bridged.begin(), bridged.end());
  } else {
    out = confirmedFaces;
    out.insert(out.end(), bridged.begin(), bridged.end());
    byScore(out);
  }
  // Cut while still in rank order, so the lowest ranked faces go rather than the rightmost.
  if (out.size() > static_cast<std::size_t>(maxCount)) out.resize(static_cast<std::size_t>(maxCount));
  std::stable_sort(out.begin(), out.end(), [](const FaceInfo& a, const FaceInfo& b) {
    // The sum of the edges is twice the centre, which avoids halves; 64 bits avoid overflow.
    const std::int64_t ax = static_cast<std::int64_t>(a.box.x1) + a.box.x2,
                       bx = static_cast<std::int64_t>(b.box.x1) + b.box.x2;
    if (ax != bx) return ax < bx;
    return static_cast<std::int64_t>(a.box.y1) + a.box.y2 < static_cast<std::int64_t>(b.box.y1) + b.box.y2;
  });

  const std::int64_t margin = options.marginPercent;
  for (std::size_t k = 0; k < out.size(); ++k) {
    Rect r = out[k].box;
    // Padding comes last, so it affects neither overlap tests nor order. It rounds down: 20
    // percent of 57 adds 11 pixels on each side.
    const auto padX = static_cast<std::int32_t>(static_cast<std::int64_t>(r.width()) * margin / 100);
    const auto padY = static_cast<std::int32_t>(static_cast<std::int64_t>(r.height()) * margin / 100);
    r.x1 = std::max(r.x1 - padX, 0);
    r.y1 = std::max(r.y1 - padY, 0);
    r.x2 = std::min(r.x2 + padX, width);
    r.y2 = std::min(r.y2 + padY, height);
    result.faces.push_back({FaceID(static_cast<int>(k) + 1), FaceInfo{r, out[k].score}});
  }
  return result;
}

}  // namespace model::temporal
