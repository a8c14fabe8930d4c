// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// Pictures as the host holds them: RGBA or alpha, 8-bit, 16-bit or float
// samples, rows in OpenFX order (row 0 is the bottom of the picture).

#include <cstddef>
#include <cstdlib>
#include <cstring>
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

namespace detail {

// Blocks of at least kRecycledBytes are kept when freed (the last few) and
// handed to the next picture of the same size, as a host keeps its frame
// buffers: a frame rendered after another then writes into memory that is
// already mapped instead of faulting in fresh pages, and no frame is
// unmapped. A kept block is zeroed again unless the thread holds
// KeptBytesUncleared.
inline constexpr std::size_t kRecycledBytes = std::size_t{8} << 20;
void* takeKept(std::size_t bytes) noexcept;          // a kept block of exactly `bytes`, or null
bool keep(void* block, std::size_t bytes) noexcept;  // false when it is not kept (then free it)
bool keptBytesUncleared() noexcept;

}  // namespace detail

// While one lives, pictures made on this thread may hold the bytes of an
// earlier picture: for a render's output, whose every pixel is written by
// the plug-in or cleared by the host.
class KeptBytesUncleared {
 public:
  KeptBytesUncleared();
  ~KeptBytesUncleared();
  KeptBytesUncleared(KeptBytesUncleared const&) = delete;
  KeptBytesUncleared& operator=(KeptBytesUncleared const&) = delete;

 private:
  bool _was;
};

// Picture bytes come zeroed: from calloc, whose large blocks are fresh pages
// the system zeroes as they are first touched, or from a kept block cleared
// again. Value-initialising a byte therefore writes nothing, which holds
// only for storage just allocated: a picture's bytes are sized once, by
// make, and never shrunk and regrown.
template <typename T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <typename U>
  ZeroedAllocator(ZeroedAllocator<U> const&) noexcept {}
  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= detail::kRecycledBytes) {
      if (void* p = detail::takeKept(bytes)) {
        if (!detail::keptBytesUncleared()) std::memset(p, 0, bytes);
        return static_cast<T*>(p);
      }
    }
    if (void* p = std::calloc(n, sizeof(T))) return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) >= detail::kRecycledBytes && detail::keep(p, n * sizeof(T))) return;
    std::free(p);
  }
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
