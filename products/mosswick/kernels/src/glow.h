// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Halation and bloom: the records of the kernels that build them at half
// resolution and lay them over the frame, and the per-pixel addition that
// the composite and the mask display share.
//
// Every image is the internal 16-bit RGBA picture. A record of another
// length than its own reads as all zeros.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "foundation/namespace.h"
#include "parallelsdk/kernel_views.h"
#include "parallelsdk/registry.h"

namespace VT_PSDK_NS::mw {

struct HalationColorRecord {
  float gain;     // k
  float limiter;  // L
  float hue;      // not read
};
struct BloomColorRecord {
  float gain;     // k
  float limiter;  // not read
};
struct ScaleRecord {
  float factor;
};
struct CompositeRecord {
  std::int32_t halation;  // h: 0 or 1
  std::int32_t bloom;     // b: 0 or 1
  float hue;              // u
  float saturation;       // t
  float halationFalloff;  // e_h
  float bloomFalloff;     // e_b
  std::uint8_t reserved[8];
};
struct MaskViewRecord {
  std::int32_t halation;
  std::int32_t bloom;
  float hue;
  float saturation;
  float halationFalloff;
  float bloomFalloff;
  std::int32_t viewMode;    // 0 none, 1 split view, 2 side by side
  std::int32_t viewOffset;  // -128..128
};
static_assert(sizeof(HalationColorRecord) == 12 && sizeof(BloomColorRecord) == 8 && sizeof(ScaleRecord) == 4 &&
              sizeof(CompositeRecord) == 32 && sizeof(MaskViewRecord) == 32);

// What halation and bloom add to one pixel of the frame.
struct GlowAddition {
  std::int64_t r, g, b;
};

// The three half-size maps and the switches and falloffs that weigh them.
struct GlowMaps {
  common::TImageInfo<1, const unsigned char*> halation, glow, bloom;
  std::int32_t h, b;
  float hue, saturation, halationFalloff, bloomFalloff;

  // Set by prepare(y) for one full-size row y: the falloff weights by
  // colour sum and the two half-size rows each map averages.
  std::shared_ptr<const std::vector<float>> halationWeight, bloomWeight;
  struct MapRows {
    const void* upper = nullptr;
    const void* lower = nullptr;
    std::int32_t lastColumn = -1;  // -1: the map counts as zero
  };
  MapRows rows[3];
  // The map values of the column pair last asked for.
  struct Pair {
    std::int32_t column = -1;
    std::int64_t hR = 0, hB = 0, bR = 0, bG = 0, bB = 0;
  };
  mutable Pair pair;
  Pair pairAt(std::int32_t column) const;

  void prepare(std::int32_t y);
  // The addition at pixel x of the prepared row, whose own colour sum is
  // rgbSum (R + G + B of the pixel the falloff is taken from). A map with no
  // rows or columns counts as zero.
  GlowAddition at(std::int32_t x, std::int32_t rgbSum) const;
  // The composite of the prepared row from pixel `from` on, four pixels at
  // a time, from the frame's R, G, B, A words into out (which may be in):
  // the first pixel not done, `from` when the record's values leave the
  // range the vector lanes hold exactly (bounded).
  std::int32_t addRowSse(const std::uint16_t* in, std::uint16_t* out, std::int32_t from, std::int32_t width) const;
  // The same eight pixels at a time from pixel 0 (AVX2): the number of
  // leading pixels done.
  std::int32_t addRowAvx2(const std::uint16_t* in, std::uint16_t* out, std::int32_t width) const;
  bool bounded() const;
};

// The twelve "process_showMaskHalationBloom_" members, host-format order.
std::span<const KernelRegistration> maskViewKernels();

}  // namespace VT_PSDK_NS::mw
