// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "ofxhost/image.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/openfx/ofx_image_effect.h"

namespace ofxhost {

namespace detail {
namespace {

// Supports picture buffers in two ways: a small process-wide store of freed pixel blocks, and the
// sizing, sample access and depth conversion of ImageBuffer. A block goes in through keep and
// comes out through takeKept, both under one mutex, while a separate per-thread flag is raised for
// the lifetime of a KeptBytesUncleared. Samples pass through float whatever the stored depth, so
// converted needs only sample and setSample.
constexpr std::size_t kKeptBlocks = 2;

struct Kept {
  std::mutex mutex;
  std::deque<std::pair<void*, std::size_t>> blocks;  // oldest first
};

// Never destroyed: pictures freed during the process's exit still find it.
Kept& kept() {
  static Kept* k = new Kept;
  return *k;
}

thread_local bool tUncleared = false;

}  // namespace

void* takeKept(std::size_t bytes) noexcept {
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  // Newest first, and only an exact size matches; the caller owns the block returned, which leaves
  // the list here.
  for (auto it = k.blocks.rbegin(); it != k.blocks.rend(); ++it) {
    if (it->second == bytes) {
      void* p = it->first;
      // A reverse iterator's base is one element further on, so it is advanced first to erase the
      // matched entry itself.
      k.blocks.erase(std::next(it).base());
      return p;
    }
  }
  return nullptr;
}

// True means the block now belongs to the store, which may later release it with free; on false
// the caller still owns it.
bool keep(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return false;
  void* dropped = nullptr;
  {
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    try {
      k.blocks.emplace_back(block, bytes);
    } catch (...) {
      return false;
    }
    // With two blocks held, a third pushes out the oldest, which is freed after the lock is
    // released.
    if (k.blocks.size() > kKeptBlocks) {
      dropped = k.blocks.front().first;
      k.blocks.pop_front();
    }
  }
  std::free(dropped);
  return true;
}

bool keptBytesUncleared() noexcept { return tUncleared; }

}  // namespace detail

// The earlier value is restored on destruction, so nested guards on one thread unwind correctly.
KeptBytesUncleared::KeptBytesUncleared() : _was(detail::tUncleared) { detail::tUncleared = true; }
KeptBytesUncleared::~KeptBytesUncleared() { detail::tUncleared = _was; }

const char* depthName(Depth d) {
  switch (d) {
    case Depth::Byte: return kOfxBitDepthByte;
    case Depth::Short: return kOfxBitDepthShort;
    case Depth::Float: return kOfxBitDepthFloat;
  }
  return kOfxBitDepthNone;
}

const char* componentsName(Components c) {
  return c == Components::RGBA ? kOfxImageComponentRGBA : kOfxImageComponentAlpha;
}

int bytesPerSample(Depth d) {
  switch (d) {
    case Depth::Byte: return 1;
    case Depth::Short: return 2;
    case Depth::Float: return 4;
  }
  return 0;
}

int componentCount(Components c) { return c == Components::RGBA ? 4 : 1; }

ImageBuffer ImageBuffer::make(int width, int height, Depth depth, Components components) {
  ImageBuffer b;
  // Negative sides become zero, giving an empty picture rather than a huge unsigned size.
  b.width = width > 0 ? width : 0;
  b.height = height > 0 ? height : 0;
  b.depth = depth;
  b.components = components;
  b.rowBytes = static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.pixelBytes());
  b.data = ImageBytes(b.rowBytes * static_cast<std::size_t>(b.height));
  return b;
}

// Coordinates are not checked: x, y and c must lie inside the picture.
float ImageBuffer::sample(int x, int y, int c) const {
  unsigned char const* p = row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(pixelBytes());
  switch (depth) {
    case Depth::Byte: return p[c] / 255.0f;
    case Depth::Short: {
      uint16_t v;
      std::memcpy(&v, p + 2 * c, 2);
      return v / 65535.0f;
    }
    case Depth::Float: {
      float v;
      std::memcpy(&v, p + 4 * c, 4);
      return v;
    }
  }
  return 0;
}

void ImageBuffer::setSample(int x, int y, int c, float v) {
  unsigned char* p = row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(pixelBytes());
  auto quantise = [v](float scale) {
    // Rounds to nearest and clamps: at Byte depth 0.5 gives 128, 1.0 gives 255.5 and is cut to
    // 255, and NaN becomes 0.
    float s = std::isnan(v) ? 0.0f : v * scale + 0.5f;
    return s < 0 ? 0.0f : (s > scale ? scale : std::floor(s));
  };
  switch (depth) {
    case Depth::Byte: p[c] = static_cast<unsigned char>(quantise(255.0f)); break;
    case Depth::Short: {
      auto s = static_cast<uint16_t>(quantise(65535.0f));
      std::memcpy(p + 2 * c, &s, 2);
      break;
    }
    // Floats are stored unchanged, including NaN and values outside 0 to 1.
    case Depth::Float: std::memcpy(p + 4 * c, &v, 4); break;
  }
}

ImageBuffer ImageBuffer::converted(Depth to) const {
  ImageBuffer out = make(width, height, to, components);
  int n = componentCount(components);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < n; ++c) out.setSample(x, y, c, sample(x, y, c));
  return out;
}

}  // namespace ofxhost
