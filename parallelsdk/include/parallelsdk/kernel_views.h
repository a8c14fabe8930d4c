// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// What a CPU kernel receives: the kernel-side views of its image and buffer
// arguments, the per-row Range, and the run information.
//
// Argument kinds, in the order of CPUArgument: read-only image, writable
// image, read-only buffer, writable buffer, byte record, float, int. A
// read-only view comes from an argument queued with the read-only flag set.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <variant>
#include <vector>

#include "parallelsdk/dimensions.h"

namespace VT_PSDK_NS {
namespace common {

// An image argument as a kernel sees it: the first byte of the image's
// memory (null without memory), the image's allocated rows and the geometry
// it was queued with. Planes is the number of planes the view addresses;
// every kernel of the system uses 1.
template <int Planes, typename Ptr>
struct TImageInfo {
  Ptr data = nullptr;
  std::int32_t allocatedRows = 0;
  Dimensions dims;

  // Row r of the view for pixels of Pixel (its size, not pixelBytes, scales
  // xOffset); null when the view has no row r.
  template <typename Pixel>
  auto row(std::int64_t r) const noexcept {
    using Byte = std::remove_pointer_t<Ptr>;
    using Out = std::conditional_t<std::is_const_v<Byte>, const Pixel*, Pixel*>;
    const std::int64_t offset = rowOffset(dims, r, static_cast<std::int64_t>(sizeof(Pixel)));
    // A negative offset (no row, or a row in front of the memory) gives none.
    if (offset < 0 || data == nullptr) return static_cast<Out>(nullptr);
    return reinterpret_cast<Out>(data + offset);
  }
};

// A buffer argument as a kernel sees it.
template <typename Ptr>
struct TBufferInfo {
  Ptr data = nullptr;
  std::size_t size = 0;
};

}  // namespace common

// One work row of a kernel call: the row index and the columns [first, end).
struct Range {
  std::int32_t row = 0;
  std::int32_t first = 0;
  std::int32_t end = 0;
};

using CPUArgument = std::variant<common::TImageInfo<1, const unsigned char*>, common::TImageInfo<1, unsigned char*>,
                                 common::TBufferInfo<const unsigned char*>, common::TBufferInfo<unsigned char*>,
                                 std::vector<std::uint8_t>, float, std::int32_t>;

// Handed to every kernel call of a run.
struct CPUKernelInfo {
  // The run's cancel flag, polled before every row whose index is 15 mod 16;
  // null when the queue has none.
  const std::atomic<bool>* abort = nullptr;
  // Set by the argument checks when a release build refuses a call, so that
  // the run reports failure.
  std::atomic<bool>* failed = nullptr;
};

}  // namespace VT_PSDK_NS
