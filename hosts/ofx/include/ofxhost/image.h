// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// Pictures as the host holds them: RGBA or alpha, 8-bit, 16-bit or float
// samples, rows in OpenFX order (row 0 is the bottom of the picture).

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <string>
#include <vector>

namespace ofxhost {

enum class Depth { Byte, Short, Float };
enum class Components { RGBA, Alpha };

const char* depthName(Depth d);          // the standard's bit-depth string
const char* componentsName(Components c);  // the standard's component string
int bytesPerSample(Depth d);
int componentCount(Components c);

// Picture bytes come zeroed from calloc, whose large blocks are fresh pages
// the system zeroes as they are first touched: a new picture costs no pass
// over its memory. Value-initialising a byte therefore writes nothing, which
// holds only for storage just allocated: a picture's bytes are sized once,
// by make, and never shrunk and regrown.
template <typename T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <typename U>
  ZeroedAllocator(ZeroedAllocator<U> const&) noexcept {}
  T* allocate(std::size_t n) {
    if (void* p = std::calloc(n, sizeof(T))) return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }
  template <typename U>
  void construct(U*) noexcept {}
  template <typename U, typename... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  template <typename U>
  bool operator==(ZeroedAllocator<U> const&) const noexcept {
    return true;
  }
};

using ImageBytes = std::vector<unsigned char, ZeroedAllocator<unsigned char>>;

struct ImageBuffer {
  int width = 0;
  int height = 0;
  Depth depth = Depth::Byte;
  Components components = Components::RGBA;
  std::size_t rowBytes = 0;
  ImageBytes data;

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
