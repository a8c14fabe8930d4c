// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Helpers of the film-look kernel tests: the shared kernel-test support and
// a few film-look records.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "kernel_support.h"

namespace mwt {

namespace psdk = VT_PSDK_NS;
using psdk::common::Dimensions;

using namespace kt;

inline std::vector<std::uint8_t> int32Record(std::initializer_list<std::int32_t> values) {
  return asBytes(std::vector<std::int32_t>(values));
}

// Binary16 value of a half by its definition (exponent 31 as a number).
float halfNumber(std::uint16_t h);

}  // namespace mwt
