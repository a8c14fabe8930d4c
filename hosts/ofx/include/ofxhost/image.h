// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// Pictures as the host holds them: RGBA or alpha, 8-bit, 16-bit or float
// samples, rows in OpenFX order (row 0 is the bottom of the picture).

#include <cstddef>
#include <string>
#include <vector>

namespace ofxhost {

enum class Depth { Byte, Short, Float };
enum class Components { RGBA, Alpha };

const char* depthName(Depth d);          // the standard's bit-depth string
const char* componentsName(Components c);  // the standard's component string
int bytesPerSample(Depth d);
int componentCount(Components c);

struct ImageBuffer {
  int width = 0;
  int height = 0;
  Depth depth = Depth::Byte;
  Components components = Components::RGBA;
  std::size_t rowBytes = 0;
  std::vector<unsigned char> data;

  static ImageBuffer make(int width, int height, Depth depth, Components components = Components::RGBA);
  int pixelBytes() const { return bytesPerSample(depth) * componentCount(components); }
  unsigned char* row(int y) { return data.data() + static_cast<std::size_t>(y) * rowBytes; }
  unsigned char const* row(int y) const { return data.data() + static_cast<std::size_t>(y) * rowBytes; }
  // Sample c of pixel (x, y) scaled to 0..1 (float samples as they are).
  float sample(int x, int y, int c) const;
  // Stores v (0..1 scale) rounded to the buffer's depth, clamped for integers.
  void setSample(int x, int y, int c, float v);
  // The same picture at another depth.
  ImageBuffer converted(Depth to) const;
};

}  // namespace ofxhost
