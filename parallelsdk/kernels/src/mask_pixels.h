// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Four-channel mask pixels of the mask kernels.

#include <cstdint>

#include "foundation/namespace.h"

namespace VT_PSDK_NS {
namespace kernels {
namespace detail {

struct Mask8 {
  std::uint8_t c[4];
};
struct Mask16 {
  std::uint16_t c[4];
};

}  // namespace detail
}  // namespace kernels
}  // namespace VT_PSDK_NS
