// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Records of the "process_boxBlurHorTranspose_" family. Arguments: source
// image (read-only), transposed destination (writable), record; work size
// source rows x 1. A record of another length writes nothing.

#include <cstdint>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::mw {

struct BoxRecord {
  float radius;         // pixels, fractional allowed
  std::int32_t length;  // pixels of one source row
};
struct ChannelBoxRecord {
  float radius[4];  // one per channel in memory order, truncated
  std::int32_t length;
  std::uint8_t unused[12];
};
static_assert(sizeof(BoxRecord) == 8 && sizeof(ChannelBoxRecord) == 32);

}  // namespace VT_PSDK_NS::mw
