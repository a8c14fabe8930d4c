// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The host option that lends clip images with their rows stored top down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ofxhost/host.h"
#include "test_frames.h"

using namespace ofxhost;
using ofxtest::bundlePath;

namespace {

// The test effect addresses pixels through the image's bounds, data and row
// bytes, so a top-down image it can render only when the host describes it
// by the standard: a wrong pointer or sign gives other pictures (or reads
// outside the frames, which the address sanitizer reports).
TEST(OfxHostTopDownRows, RenderTheSamePicturesAsBottomUpRows) {
  struct Row {
    const char* name;
    Depth depth;
    bool temporal;
    std::optional<OfxRectI> window;
  } rows[] = {
      {"8-bit", Depth::Byte, false, {}},
      {"float, temporal", Depth::Float, true, {}},
      {"8-bit, temporal, part of the picture", Depth::Byte, true, OfxRectI{2, 1, 7, 4}},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<ImageBuffer> pictures;
    for (bool topDown : {false, true}) {
      HostIdentity id;
      id.topDownRows = topDown;
      Host host(id);
      auto bundle = host.loadBundle(bundlePath("VtTestEffect"));
      auto inst = bundle->plugins().front()->createInstance();
      inst->setSource(ofxtest::patternSequence(0, 4, 9, 5, r.depth));
      inst->setParam("gain", "1.5");
      inst->setParam("offset", "10");
      inst->setParam("temporal", r.temporal ? "true" : "false");
      pictures.push_back(inst->render(RenderRequest{2, r.window, {}, {}}));
    }
    EXPECT_EQ(pictures[1].data, pictures[0].data);
    // Independently of the host: a pixel inside the window follows the
    // effect's formula, so neither render came out empty.
    std::vector<int> frames = r.temporal ? std::vector<int>{1, 2, 3} : std::vector<int>{2};
    EXPECT_NEAR(pictures[1].sample(3, 2, 0), ofxtest::expectedSample(frames, 3, 2, 0, 1.5, 10, 0, r.depth), 1e-6);
  }
}

}  // namespace
