// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "faces/temporal.h"

namespace model::temporal {
namespace {

struct Box {
  Rect box;
  float score;
};

std::array<float, kSignatureCells> flat(float v) {
  std::array<float, kSignatureCells> s;
  s.fill(v);
  return s;
}

Frame frame(int offset, std::vector<Box> faces, std::uint64_t hash, float scene = 0.2f) {
  Frame f;
  f.offset = offset;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    f.detections.faces.push_back({FaceID(static_cast<int>(i) + 1), FaceInfo{faces[i].box, faces[i].score}});
  }
  f.sourceHash = hash;
  f.signature = flat(scene);
  f.detected = true;
  return f;
}

std::vector<Rect> boxes(const FaceInfos& faces) {
  std::vector<Rect> out;
  for (std::size_t i = 0; i < faces.faces.size(); ++i) {
    EXPECT_EQ(faces.faces[i].first.value, static_cast<int>(i) + 1);
    out.push_back(faces.faces[i].second.box);
  }
  return out;
}

FaceInfos fuse(const std::vector<Frame>& frames, FusionOptions options = {}) {
  return model::temporal::fuse(frames, 0.4f, 5, 640, 480, options);
}

TEST(SceneSignature, CellMeansOfTheRegion) {
  // 64 x 48, plane 0 holds the column, plane 1 the row, plane 2 a constant.
  const int w = 64, h = 48;
  std::vector<float> image(3 * w * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      image[y * w + x] = static_cast<float>(x);
      image[w * h + y * w + x] = static_cast<float>(y);
      image[2 * w * h + y * w + x] = 0.5f;
    }
  }
  const auto s = sceneSignature(image.data(), w, h, Rect{0, 0, w, h});
  ASSERT_TRUE(s);
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 8; ++c) {
      // Samples at the odd eighths of each 8 x 8 cell: columns 8c + 1, 3, 5, 7.
      EXPECT_FLOAT_EQ((*s)[r * 8 + c], 8.0f * c + 4.0f);
      EXPECT_FLOAT_EQ((*s)[48 + r * 8 + c], 8.0f * r + 4.0f);
      EXPECT_FLOAT_EQ((*s)[96 + r * 8 + c], 0.5f);
    }
  }
  // The region is clipped to the image; half the width samples columns 0..31.
  const auto left = sceneSignature(image.data(), w, h, Rect{-10, -5, 32, 100});
  ASSERT_TRUE(left);
  EXPECT_FLOAT_EQ((*left)[0], (0 + 1 + 2 + 3) / 4.0f);
  EXPECT_FLOAT_EQ((*left)[7], (28 + 29 + 30 + 31) / 4.0f);

  EXPECT_FALSE(sceneSignature(nullptr, w, h, Rect{0, 0, w, h}));
  EXPECT_FALSE(sceneSignature(image.data(), w, h, Rect{10, 0, 10, h}));
  EXPECT_FALSE(sceneSignature(image.data(), w, h, Rect{70, 0, 90, h}));
  // A non-finite value counts only where it is sampled (column 0 never is).
  image[0] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(sceneSignature(image.data(), w, h, Rect{0, 0, w, h}));
  image[w * h + 1 * w + 1] = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(sceneSignature(image.data(), w, h, Rect{0, 0, w, h}));
}

TEST(SceneSignature, CutNeedsAHighMeanAndMostCellsChanged) {
  const struct {
    int changed;
    float difference;  // |a - b| of the changed cells (halved by the test)
    bool cut;
  } cases[] = {
      {72, 0.76f, false},   // mean 0.19, 72 cells
      {73, 0.75f, true},    // mean 0.19, 73 cells
      {144, 0.32f, false},  // mean 0.16
      {144, 0.38f, true},  {0, 0.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.changed);
    auto a = flat(0.1f), b = flat(0.1f);
    for (int i = 0; i < c.changed; ++i) b[i] = 0.1f + c.difference;
    EXPECT_EQ(isSceneCut(a, b), c.cut);
    EXPECT_EQ(isSceneCut(b, a), c.cut);
  }
}

TEST(Fusion, SingleFrameKeepsConfidentFacesWithTheirMargin) {
  Frame centre = frame(0, {{{100, 100, 150, 200}, 0.5f}, {{300, 100, 350, 150}, 0.3f}, {{0, 5, 50, 40}, 0.9f}}, 1);
  centre.detections.runMilliseconds = 7;
  const FaceInfos out = fuse({centre});
  // 0.3 lies between T / 2 and T; left to right; 20 % on every side.
  EXPECT_EQ(boxes(out), (std::vector<Rect>{{0, 0, 60, 47}, {90, 80, 160, 220}}));
  EXPECT_FLOAT_EQ(out.faces[1].second.score, 0.5f);
  EXPECT_EQ(out.runMilliseconds, 7);
  // The threshold is clamped to 0.2..0.8.
  EXPECT_EQ(model::temporal::fuse({centre}, 0.1f, 5, 640, 480, {}).faces.size(), 3u);
  EXPECT_EQ(model::temporal::fuse({centre}, 0.95f, 5, 640, 480, {}).faces.size(), 1u);
}

TEST(Fusion, RefusedArgumentsGiveNothing) {
  const std::vector<Frame> one{frame(0, {{{100, 100, 150, 200}, 0.9f}}, 1)};
  FusionDiagnostics diag;
  diag.rejected = 3;
  FusionOptions withDiag;
  withDiag.diagnostics = &diag;
  EXPECT_TRUE(model::temporal::fuse({}, 0.4f, 5, 640, 480, withDiag).faces.empty());
  EXPECT_EQ(diag.rejected, 0u);
  EXPECT_TRUE(model::temporal::fuse(one, std::numeric_limits<float>::quiet_NaN(), 5, 640, 480, {}).faces.empty());
  EXPECT_TRUE(model::temporal::fuse(one, 0.4f, 0, 640, 480, {}).faces.empty());
  EXPECT_TRUE(model::temporal::fuse(one, 0.4f, 5, 0, 480, {}).faces.empty());
  EXPECT_TRUE(model::temporal::fuse(one, 0.4f, 5, 640, -1, {}).faces.empty());
  EXPECT_EQ(model::temporal::fuse(one, 0.4f, 5, 640, 480, {}).faces.size(), 1u);
}

TEST(Fusion, NeighbourConfirmation) {
  const Rect c{200, 100, 300, 200}, near{204, 100, 304, 200}, far{208, 100, 308, 200};
  const struct {
    const char* what;
    std::vector<Frame> frames;
    bool kept;
  } cases[] = {
      {"a -1 partner at T", {frame(0, {{c, 0.3f}}, 1), frame(-1, {{near, 0.4f}}, 2)}, true},
      {"a +1 partner at T", {frame(0, {{c, 0.3f}}, 1), frame(1, {{near, 0.4f}}, 2)}, true},
      {"a +1 partner below T", {frame(0, {{c, 0.3f}}, 1), frame(1, {{near, 0.39f}}, 2)}, false},
      {"only a -2 partner is confident",
       {frame(0, {{c, 0.3f}}, 1), frame(-1, {{near, 0.3f}}, 2), frame(-2, {{far, 0.9f}}, 3)},
       false},
      {"the same picture again", {frame(0, {{c, 0.3f}}, 1), frame(-1, {{c, 0.9f}}, 1)}, false},
      {"across a cut", {frame(0, {{c, 0.3f}}, 1), frame(-1, {{near, 0.9f}}, 2, 0.9f)}, false},
      {"without detector output",
       {frame(0, {{c, 0.3f}}, 1),
        [&] {
          Frame f = frame(-1, {{near, 0.9f}}, 2);
          f.detected = false;
          return f;
        }()},
       false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    EXPECT_EQ(fuse(t.frames).faces.size(), t.kept ? 1u : 0u);
  }
}

TEST(Fusion, WindowSlotsFollowTheSceneAndSkipRepeats) {
  FusionDiagnostics diag;
  FusionOptions options;
  options.diagnostics = &diag;
  auto usable = [&](std::vector<Frame> frames) {
    fuse(frames, options);
    return diag.usableFrames;
  };
  // A cut between the centre and -1 leaves -1 and -2 empty.
  EXPECT_EQ(usable({frame(0, {}, 1), frame(-2, {}, 2), frame(-1, {}, 3, 0.9f), frame(1, {}, 4), frame(2, {}, 5)}),
            0b11100);
  // -2 is compared with -1, not with the centre.
  EXPECT_EQ(usable({frame(0, {}, 1), frame(-1, {}, 2), frame(-2, {}, 3, 0.9f)}), 0b00110);
  // After a cut the next frame of that offset is tried.
  EXPECT_EQ(usable({frame(0, {}, 1), frame(1, {}, 2, 0.9f), frame(1, {}, 3)}), 0b01100);
  // A repeated picture (the end of a clip) ends the search for its slot.
  EXPECT_EQ(usable({frame(0, {}, 1), frame(1, {}, 1), frame(1, {}, 3), frame(2, {}, 4)}), 0b00100);
  EXPECT_EQ(usable({frame(0, {}, 1), frame(-1, {}, 2), frame(1, {}, 2)}), 0b00110);
  // A frame without a hash or a signature is no neighbour.
  Frame noHash = frame(1, {}, 2);
  noHash.sourceHash.reset();
  Frame noSignature = frame(-1, {}, 3);
  noSignature.signature.reset();
  EXPECT_EQ(usable({frame(0, {}, 1), noHash, noSignature}), 0b00100);
}

TEST(Fusion, GapRecoveryBridgesAMissedFace) {
  const Rect before{200, 100, 300, 200}, after{220, 100, 320, 200};
  // Found at -1 and +1, missed in the centre: halfway, with the lower score.
  FaceInfos out = fuse({frame(0, {}, 1), frame(-1, {{before, 0.6f}}, 2), frame(1, {{after, 0.5f}}, 3)});
  EXPECT_EQ(boxes(out), (std::vector<Rect>{{190, 80, 330, 220}}));  // (210, 100, 310, 200) widened
  EXPECT_FLOAT_EQ(out.faces[0].second.score, 0.5f);
  // Neither side reaches T.
  EXPECT_TRUE(fuse({frame(0, {}, 1), frame(-1, {{before, 0.35f}}, 2), frame(1, {{after, 0.38f}}, 3)}).faces.empty());
  // (-2, +1) places the face two thirds of the way.
  out = fuse({frame(0, {}, 1), frame(-2, {{{180, 100, 280, 200}, 0.6f}}, 2), frame(-1, {}, 4),
              frame(1, {{{240, 100, 340, 200}, 0.6f}}, 3)});
  EXPECT_EQ(boxes(out), (std::vector<Rect>{{200, 80, 340, 220}}));  // centre 270 from 230 and 290
  // A bridged face overlapping an output face by more than 0.25 is dropped:
  // the centre face is too large to be matched to the sides (ratio 1.8).
  out =
      fuse({frame(0, {{{210, 100, 390, 280}, 0.9f}}, 1), frame(-1, {{before, 0.6f}}, 2), frame(1, {{after, 0.5f}}, 3)});
  EXPECT_EQ(boxes(out), (std::vector<Rect>{{174, 64, 426, 316}}));
  // A confirmed centre face takes its partners: nothing is bridged twice.
  out =
      fuse({frame(0, {{{210, 100, 310, 200}, 0.9f}}, 1), frame(-1, {{before, 0.6f}}, 2), frame(1, {{after, 0.5f}}, 3)});
  EXPECT_EQ(out.faces.size(), 1u);
}

TEST(Fusion, AtMostFiveFacesHighestFirstThenLeftToRight) {
  std::vector<Box> six;
  const float scores[6] = {0.5f, 0.9f, 0.45f, 0.8f, 0.7f, 0.6f};
  for (int i = 0; i < 6; ++i) six.push_back({{10 + 100 * i, 100, 60 + 100 * i, 150}, scores[i]});
  const FaceInfos out = fuse({frame(0, six, 1)});
  ASSERT_EQ(out.faces.size(), 5u);
  const float expected[5] = {0.5f, 0.9f, 0.8f, 0.7f, 0.6f};  // the 0.45 face is left out
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(out.faces[i].second.score, expected[i]);
  // Bridged faces rank behind confirmed ones when the list is cut.
  std::vector<Frame> frames{frame(0, {}, 1), frame(-1, {{{400, 300, 450, 350}, 0.99f}}, 2),
                            frame(1, {{{402, 300, 452, 350}, 0.99f}}, 3)};
  for (int i = 0; i < 5; ++i) frames[0].detections.faces.push_back({FaceID(i + 1), {six[i].box, 0.5f}});
  EXPECT_EQ(model::temporal::fuse(frames, 0.4f, 5, 640, 480, {}).faces.size(), 5u);
  for (const auto& [id, face] : model::temporal::fuse(frames, 0.4f, 5, 640, 480, {}).faces) {
    EXPECT_FLOAT_EQ(face.score, 0.5f);
  }
  FusionOptions byScoreOnly;
  byScoreOnly.centreFirst = false;
  float best = 0.0f;
  for (const auto& [id, face] : model::temporal::fuse(frames, 0.4f, 5, 640, 480, byScoreOnly).faces) {
    best = std::max(best, face.score);
  }
  EXPECT_FLOAT_EQ(best, 0.99f);
}

TEST(Fusion, ExtendedTrackingLinksTwoFramesAwayAndRecoversWeakerFaces) {
  FusionOptions extended;
  extended.extendedTracking = true;
  const Rect c{200, 100, 300, 200}, near{204, 100, 304, 200}, far{208, 100, 308, 200};
  // A confident -2 partner on the line through -1 confirms the centre face.
  const std::vector<Frame> chain{frame(0, {{c, 0.3f}}, 1), frame(-1, {{near, 0.3f}}, 2), frame(-2, {{far, 0.9f}}, 3)};
  EXPECT_EQ(fuse(chain, extended).faces.size(), 1u);
  EXPECT_TRUE(fuse(chain).faces.empty());
  // The second recovery pass at 0.6 T takes a side below T.
  const std::vector<Frame> weak{frame(0, {}, 1), frame(-1, {{{200, 100, 300, 200}, 0.3f}}, 2),
                                frame(1, {{{220, 100, 320, 200}, 0.45f}}, 3)};
  const FaceInfos out = fuse(weak, extended);
  ASSERT_EQ(out.faces.size(), 1u);
  EXPECT_FLOAT_EQ(out.faces[0].second.score, 0.3f);
  EXPECT_TRUE(fuse(weak).faces.empty());
}

TEST(Fusion, ShortTrackRejectionAndDiagnostics) {
  FusionDiagnostics diag;
  FusionOptions options;
  options.rejectShortTracks = true;
  options.diagnostics = &diag;
  const Rect lone{400, 100, 480, 180};
  // A centre face above T but below the confirm score, seen in no other frame.
  std::vector<Frame> frames{frame(0, {{lone, 0.5f}, {{100, 100, 200, 200}, 0.9f}}, 1),
                            frame(-1, {{{102, 100, 202, 200}, 0.9f}}, 2), frame(1, {}, 3)};
  EXPECT_EQ(boxes(fuse(frames, options)), (std::vector<Rect>{{80, 80, 220, 220}}));
  EXPECT_EQ(diag.confirmationMode, 2);
  EXPECT_EQ(diag.centreCandidates, 2u);
  EXPECT_EQ(diag.confidentCandidates, 1u);
  EXPECT_EQ(diag.rejected, 1u);
  EXPECT_EQ(diag.decisions.size(), 2u);
  EXPECT_EQ(diag.usableFrames, 0b01110);
  // With both outer frames as well: mode 3.
  frames.push_back(frame(-2, {}, 4));
  frames.push_back(frame(2, {}, 5));
  fuse(frames, options);
  EXPECT_EQ(diag.confirmationMode, 3);
  // Off, the face stays.
  EXPECT_EQ(fuse(frames).faces.size(), 2u);
}

// A clip of two scenes: a face drifting right by 6 px a frame with +-4 px of
// detector jitter, missed in frame 4; a cut after frame 7 to a scene with a
// face elsewhere. Each frame is fused over its window of five.
TEST(Fusion, ClipWithJitterAMissedFrameAndACut) {
  constexpr int kFrames = 12, kCut = 8;
  auto trueX = [](int t) { return 100 + 6 * t; };
  auto detected = [&](int t) -> std::vector<Box> {
    if (t == 4) return {};
    if (t < kCut) {
      const int x = trueX(t) + (t % 2 == 0 ? 4 : -4);
      return {{{x, 120, x + 120, 260}, 0.8f}};
    }
    return {{{420, 200, 500, 290}, 0.7f}};
  };
  auto clipFrame = [&](int t, int offset) {
    return frame(offset, detected(t), 1000 + static_cast<std::uint64_t>(t), t < kCut ? 0.2f : 0.8f);
  };
  for (int t = 0; t < kFrames; ++t) {
    SCOPED_TRACE(t);
    std::vector<Frame> window{clipFrame(t, 0)};
    for (int o : {-1, 1, -2, 2}) {
      const int n = std::clamp(t + o, 0, kFrames - 1);  // the host clamps to the clip
      window.push_back(clipFrame(n, o));
    }
    FusionOptions noMargin;
    noMargin.marginPercent = 0;
    const FaceInfos out = model::temporal::fuse(window, 0.4f, 5, 640, 480, noMargin);
    ASSERT_EQ(out.faces.size(), 1u);
    const Rect& r = out.faces[0].second.box;
    if (t < kCut) {
      // Stable: within 2.5 px of the true track where the detector is 4 px
      // off; the missed frame bridged between its neighbours (both 4 px to
      // the left of the track).
      const double centre = (r.x1 + r.x2) / 2.0, truth = trueX(t) + 60.0;
      EXPECT_LE(std::abs(centre - truth), t == 4 ? 4.0 : 2.5);
      EXPECT_NEAR(r.width(), 120, 2);
      EXPECT_NEAR(r.y1, 120, 1);
    } else {
      // The new scene's own face, nothing carried over the cut.
      EXPECT_EQ(r, (Rect{420, 200, 500, 290}));
    }
  }
}

}  // namespace
}  // namespace model::temporal
