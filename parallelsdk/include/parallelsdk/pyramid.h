// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Image pyramids: a chain of images, each about half the size of the one
// before, on one device.
//
// Entry 0 is a working image the caller owns; the smaller levels are
// allocated once by build and refilled every frame by queuing one pyramid
// step per level on the render's kernel queue. Levels are looked up by a
// global index: a pyramid may stand for levels levelOffset and up of a larger
// scheme. A pyramid belongs to one working context; it has no lock.

#include <cstddef>
#include <memory>
#include <vector>

#include "parallelsdk/dimensions.h"
#include "parallelsdk/device.h"
#include "parallelsdk/image.h"
#include "parallelsdk/kernel.h"

namespace VT_PSDK_NS {

class xPyramid {
 public:
  static constexpr const char* kStepKernel = "process_scaleDown2Average2x_2YCC";

  // Makes levels entries over base (which must be allocated) on the device;
  // false leaves the pyramid as it was, except when a level cannot be made.
  bool build(std::weak_ptr<const xDevice> device, std::shared_ptr<xImage>&& base, std::size_t levels,
             std::size_t levelOffset);

  // Geometry of the next level: width ceil(w / 2), rows floor(h / 2) + 1,
  // rows on 16-byte boundaries, one plane, no offsets, flip or total rows.
  static common::Dimensions nextDims(const common::Dimensions& d);

  // Queues the pyramid steps 1 .. m - 1 (m = count when 0 < count < entries,
  // else all entries). False only for a null kernel or an empty pyramid.
  bool refill(xKernel* kernel) { return refill(kernel, 0); }
  bool refill(xKernel* kernel, std::size_t count);

  // Pyramids of the corresponding image operation of each entry, with the
  // same level offset. copy, toHost and toDevice give nothing when an entry's
  // operation gives nothing.
  std::unique_ptr<xPyramid> wrap() const;
  std::unique_ptr<xPyramid> copy() const;
  std::unique_ptr<xPyramid> toHost() const;
  std::unique_ptr<xPyramid> toDevice(std::weak_ptr<const xDevice> device) const;

  // The image of global level k; empty outside the stored levels.
  std::shared_ptr<xImage> level(std::size_t k) const;
  const std::vector<std::shared_ptr<xImage>>& levels() const { return _levels; }
  std::size_t levelOffset() const { return _levelOffset; }
  // Stored levels plus the level offset.
  std::size_t levelCount() const { return _levels.size() + _levelOffset; }

 private:
  bool _recreate(std::weak_ptr<const xDevice> device, std::size_t levels);
  template <typename Op>
  std::unique_ptr<xPyramid> _convert(Op op, bool mayFail) const;

  std::vector<std::shared_ptr<xImage>> _levels;
  std::size_t _levelOffset = 0;
};

}  // namespace VT_PSDK_NS
