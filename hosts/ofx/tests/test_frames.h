// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// Test pictures and the test effect's formula, written out independently of
// the plug-in: out = mean(frames) * gain + offset / 255 on selected channels.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ofxhost/host.h"

namespace ofxtest {

inline std::filesystem::path bundlePath(std::string const& name) {
  return std::filesystem::path(VT_TEST_BUNDLE_DIR) / (name + ".ofx.bundle");
}

// A picture whose every sample differs with x, y, channel and frame.
inline float patternValue(int x, int y, int c, int frame) { return ((x * 7 + y * 13 + c * 29 + frame * 41) % 256) / 255.0f; }

inline std::shared_ptr<ofxhost::ImageBuffer const> patternFrame(int w, int h, ofxhost::Depth d, int frame) {
  auto b = std::make_shared<ofxhost::ImageBuffer>(ofxhost::ImageBuffer::make(w, h, d));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) b->setSample(x, y, c, patternValue(x, y, c, frame));
  return b;
}

inline ofxhost::Sequence patternSequence(int first, int last, int w, int h, ofxhost::Depth d) {
  std::vector<std::shared_ptr<ofxhost::ImageBuffer const>> frames;
  for (int f = first; f <= last; ++f) frames.push_back(patternFrame(w, h, d, f));
  return ofxhost::Sequence{first, last, [frames, first](int f) { return frames.at(static_cast<size_t>(f - first)); }};
}

// The expected output sample for the test effect.
inline float expectedSample(std::vector<int> const& frames, int x, int y, int c, double gain, int offset, int channel,
                            ofxhost::Depth d) {
  auto quantised = [d](float v) {
    return d == ofxhost::Depth::Byte ? std::clamp(std::floor(v * 255.0f + 0.5f), 0.0f, 255.0f) / 255.0f : v;
  };
  float sum = 0;
  for (int f : frames) sum += quantised(patternValue(x, y, c, f));
  float v = sum / static_cast<float>(frames.size());
  bool selected = channel == 0 ? c < 3 : c == channel - 1;
  if (selected) v = static_cast<float>(v * gain + offset / 255.0);
  return quantised(v);
}

inline std::vector<std::string> messageTexts(ofxhost::Host const& host, std::string const& id = {}) {
  std::vector<std::string> out;
  for (auto const& m : host.messages())
    if (id.empty() || m.id == id) out.push_back(m.text);
  return out;
}

}  // namespace ofxtest
