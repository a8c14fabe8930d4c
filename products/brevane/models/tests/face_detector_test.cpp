// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "models/face_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "test_models.h"

using namespace model;

namespace {

// One run's outputs, written by stride, anchor and field.
class Outputs {
 public:
  // 63000 floats are 12600 scores followed by 12600 boxes of four distances. make_shared sets them
  // to zero, so anchors a test does not write have score 0 and an empty box.
  Outputs() : _f(std::make_shared<float[]>(63000)) {}
  // Stride index 0, 1, 2 for 8, 16, 32; anchor j of that stride.
  Outputs& anchor(int stride, int j, float score, float d0, float d1, float d2, float d3) {
    // With two slots per cell, a 640 x 480 input has 80 * 60 * 2 = 9600 anchors at stride 8, 40 *
    // 30 * 2 = 2400 at stride 16 and 20 * 15 * 2 = 600 at stride 32. The scores lie in that order.
    static const size_t scoreAt[3] = {0, 9600, 12000};
    // Boxes start after the 12600 scores and take four floats per anchor: 12600 + 9600 * 4 =
    // 51000, and 51000 + 2400 * 4 = 60600.
    static const size_t boxAt[3] = {12600, 51000, 60600};
    _f[scoreAt[stride] + j] = score;
    float* d = &_f[boxAt[stride] + 4 * j];
    // The distances run from the anchor point to the left, top, right and bottom edges, in units
    // of the stride.
    d[0] = d0, d[1] = d1, d[2] = d2, d[3] = d3;
    return *this;
  }
  // The default length is 63000 floats * 4 bytes. The record shares the buffer instead of copying
  // it, so a later call of anchor would show in records already made.
  Features record(uint64_t rawLength = 252000) const {
    Features f;
    f.values = _f;
    f.rawLength = rawLength;
    f.runMilliseconds = 12;
    return f;
  }

 private:
  std::shared_ptr<float[]> _f;
};

// Anchor index of (column, row, slot) at stride 8 (80 columns).
int at8(int column, int row, int slot = 0) { return 2 * (row * 80 + column) + slot; }

std::vector<Rect> boxes(FaceInfos const& infos) {
  std::vector<Rect> out;
  for (size_t i = 0; i < infos.faces.size(); ++i) {
    // Face IDs must count up from 1 in the order of the result, so every test that uses this
    // helper checks the numbering too.
    EXPECT_EQ(infos.faces[i].first, FaceID(static_cast<int>(i) + 1));
    out.push_back(infos.faces[i].second.box);
  }
  return out;
}

}  // namespace

TEST(FaceDecoding, DecodesAnchorsIntoClampedIntegerBoxes) {
  Outputs o;
  o.anchor(0, at8(0, 0), 0.9f, 1, 1, 2, 2);                        // (-8,-8,16,16) clamped
  // The anchor is (2 * 8, 30 * 8) = (16, 240). The left edge is 16 - 0.725 * 8 = 10.2 and the
  // bottom 240 + 1.75 * 8 = 254. Left and top round down, right and bottom round up.
  o.anchor(0, at8(2, 30), 0.8f, 0.725f, 1.2875f, 0.5125f, 1.75f);  // (10.2,229.7,20.1,254)
  const FaceInfos f = VtFaceDetector::retrieveFaceCandidates(o.record(), 0.2f, 5);
  EXPECT_EQ(boxes(f), (std::vector<Rect>{{0, 0, 16, 16}, {10, 229, 21, 254}}));
  EXPECT_EQ(f.runMilliseconds, 12);
  EXPECT_FLOAT_EQ(f.faces[0].second.score, 0.9f);
}

TEST(FaceDecoding, AnchorPointsOfEachStride) {
  Outputs o;
  // Column 3, row 2 of the stride-32 grid (20 columns), slot 1: anchor (96, 64).
  o.anchor(2, 2 * (2 * 20 + 3) + 1, 0.5f, 1, 1, 1, 1);
  // Column 39, row 29 of the stride-16 grid (40 columns): anchor (624, 464).
  o.anchor(1, 2 * (29 * 40 + 39), 0.5f, 1, 1, 1, 1);
  const FaceInfos f = VtFaceDetector::retrieveFaceCandidates(o.record(), 0.2f, 5);
  // A distance of 1 is one stride: (96, 64) spreads by 32 and (624, 464) by 16. The second box
  // ends exactly at 640 and 480, so it touches the border without being clamped.
  EXPECT_EQ(boxes(f), (std::vector<Rect>{{64, 32, 128, 96}, {608, 448, 640, 480}}));
}

TEST(FaceDecoding, ThresholdsAndBadValues) {
  Outputs o;
  o.anchor(0, at8(10, 10), 0.2f, 1, 1, 1, 1);  // exactly at the threshold
  o.anchor(0, at8(30, 10), 1.0f, 1, 1, 1, 1);
  o.anchor(0, at8(50, 10), 0.19f, 1, 1, 1, 1);  // below
  o.anchor(0, at8(50, 40), std::numeric_limits<float>::quiet_NaN(), 1, 1, 1, 1);
  o.anchor(0, at8(60, 40), 0.9f, 1, -1, 1, 1);  // negative distance
  o.anchor(0, at8(70, 40), 0.9f, 1, 1, std::numeric_limits<float>::infinity(), 1);
  o.anchor(0, at8(70, 50), 0.9f, 0, 0, 0, 1);      // collapses to zero width
  // The sign test must compare values rather than look at the sign bit, or this valid box would be
  // lost.
  o.anchor(0, at8(75, 50), 0.9f, -0.0f, 0, 1, 1);  // -0 is not negative
  const Features r = o.record();

  // The three are the scores 0.2, 1.0 and the 0.9 with the -0 distance. A score equal to the
  // threshold counts.
  EXPECT_EQ(VtFaceDetector::retrieveFaceCandidates(r, 0.2f, 20).faces.size(), 3u);
  // With the threshold raised to 0, the 0.19 anchor joins. Unwritten anchors also reach score 0,
  // but their boxes have no area and are dropped.
  EXPECT_EQ(VtFaceDetector::retrieveFaceCandidates(r, -1.0f, 20).faces.size(), 4u);  // as 0
  const FaceInfos top = VtFaceDetector::retrieveFaceCandidates(r, 2.0f, 20);         // as 1
  ASSERT_EQ(top.faces.size(), 1u);
  EXPECT_FLOAT_EQ(top.faces[0].second.score, 1.0f);

  // Infinite thresholds are not clamped like -1 and 2 above; they are refused together with NaN.
  // The result then lacks even the run time.
  for (float t : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity()}) {
    const FaceInfos none = VtFaceDetector::retrieveFaceCandidates(r, t, 20);
    EXPECT_TRUE(none.faces.empty());
    EXPECT_EQ(none.runMilliseconds, 0);
  }
}

TEST(FaceDecoding, RefusesRecordsWithoutAWholeRun) {
  Outputs o;
  o.anchor(0, at8(10, 10), 0.9f, 1, 1, 1, 1);
  const struct {
    const char* name;
    // Each case carries a run time of 12, because a refused record must still report how long its
    // run took.
    Features record;
    int maxFaces;
  } cases[] = {
      {"short record", o.record(251999), 5},
      {"no values", Features{nullptr, nullptr, 252000, 0, 12}, 5},
      {"zero maximum", o.record(), 0},
      {"negative maximum", o.record(), -3},
  };
  for (auto const& c : cases) {
    // The buffer holds one good face, so an empty result comes from the refusal and not from a
    // lack of candidates. The short record is one byte below a whole run.
    const FaceInfos f = VtFaceDetector::retrieveFaceCandidates(c.record, 0.2f, c.maxFaces);
    EXPECT_TRUE(f.faces.empty()) << c.name;
    EXPECT_EQ(f.runMilliseconds, 12) << c.name;
  }
}

// B lies inside A, so intersection over union is B's area divided by A's. A height of 4 gives 40 /
// 100 = 0.4, which is still allowed; suppression starts above that.
TEST(FaceDecoding, SuppressesOverlapsAboveFourTenths) {
  // Boxes sharing the anchor (40, 40): A = 10 x 10, B inside A.
  const struct {
    const char* name;
    float bHeight;
    float bScore;
    size_t expected;
  } cases[] = {
      {"ratio 0.4 keeps both", 4.0f, 0.5f, 2},
      {"ratio 0.41 drops the lower", 4.1f, 0.5f, 1},
  };
  for (auto const& c : cases) {
    Outputs o;
    o.anchor(0, at8(5, 5, 0), 0.9f, 0, 0, 10.0f / 8, 10.0f / 8);
    // Dividing by 8 turns pixels into stride units, since the decoder multiplies by the stride
    // again.
    o.anchor(0, at8(5, 5, 1), c.bScore, 0, 0, 10.0f / 8, c.bHeight / 8);
    const FaceInfos f = VtFaceDetector::retrieveFaceCandidates(o.record(), 0.2f, 5);
    ASSERT_EQ(f.faces.size(), c.expected) << c.name;
    // B (upper centre) comes first when both survive.
    EXPECT_FLOAT_EQ(f.faces.back().second.score, 0.9f) << c.name;
  }
  // Equal scores: the candidate decoded first (stride 8) survives.
  Outputs o;
  // This anchor is written first but decoded second, so the result shows that the order in the
  // record settles a tie. The boxes overlap by 1024 / 1088, far above the limit.
  o.anchor(1, 2 * (2 * 40 + 2), 0.7f, 1, 1, 1, 1.125f);  // stride 16, anchor (32, 32): (16,16,48,50)
  o.anchor(0, at8(4, 4), 0.7f, 2, 2, 2, 2);              // stride 8, anchor (32, 32): (16,16,48,48)
  const FaceInfos f = VtFaceDetector::retrieveFaceCandidates(o.record(), 0.2f, 5);
  EXPECT_EQ(boxes(f), (std::vector<Rect>{{16, 16, 48, 48}}));
}

TEST(FaceDecoding, MaximumCountAndLeftToRightOrder) {
  Outputs o;
  o.anchor(0, at8(60, 20), 0.6f, 1, 1, 1, 1);     // right
  o.anchor(0, at8(10, 40), 0.7f, 1, 1, 1, 1);     // left, lower
  o.anchor(0, at8(10, 20), 0.5f, 1, 1, 1, 1);     // left, upper
  // The small box covers only 256 of this one's 9216 pixels, so sharing a centre does not suppress
  // either of them.
  o.anchor(0, at8(30, 30), 0.4f, 6, 6, 6, 6);     // large, centre (240, 240)
  o.anchor(0, at8(30, 30, 1), 0.8f, 1, 1, 1, 1);  // small, same centre
  const FaceInfos all = VtFaceDetector::retrieveFaceCandidates(o.record(), 0.2f, 20);
  // Faces are ordered by horizontal centre, then by vertical centre. The two that share the centre
  // (240, 240) come with the higher score first.
  EXPECT_EQ(
      boxes(all),
      (std::vector<Rect>{
          {72, 152, 88, 168}, {72, 312, 88, 328}, {232, 232, 248, 248}, {192, 192, 288, 288}, {472, 152, 488, 168}}));
  // The maximum keeps the best score, 0.8, and not the leftmost face, so the cut has to happen
  // before the left-to-right ordering.
  const FaceInfos one = VtFaceDetector::retrieveFaceCandidates(o.record(), 0.2f, 1);
  EXPECT_EQ(boxes(one), (std::vector<Rect>{{232, 232, 248, 248}}));
}

TEST(FaceDetectorModel, ProcessChecksTheSizeAndFillsTheRecord) {
  auto runner = ModelRunner::New();
  ASSERT_TRUE(runner->LoadModel<VtFaceDetector>(modeltest::load("faces"), false));
  const VtFaceDetector* m = runner->Find<VtFaceDetector>();
  std::vector<float> input(3 * 480 * 640, 0.0f);
  // The size argument is the input width; one pixel off in either direction must be refused.
  for (int size : {639, 641}) EXPECT_FALSE(m->process(runner.get(), input.data(), size).values) << size;
  EXPECT_FALSE(m->process(nullptr, input.data(), 640).values);
  EXPECT_FALSE(m->process(runner.get(), nullptr, 640).values);

  const Features f = m->process(runner.get(), input.data(), 640);
  ASSERT_TRUE(f.values);
  EXPECT_EQ(f.rawLength, 252000u);
  // The face model delivers float values, not a byte map, so the map fields stay at their empty
  // defaults.
  EXPECT_EQ(f.codedLength, 0u);
  EXPECT_FALSE(f.bytes);
  // Every score is 1..3 and every distance 4..6 in this model: the decoder
  // finds boxes, never more than asked for.
  EXPECT_EQ(VtFaceDetector::retrieveFaceCandidates(f, 0.2f, 5).faces.size(), 5u);
}
