// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Small plain value types of a few components, as kernels and their tables
// store them: numeric3<float> is 12 bytes (R, G, B), numeric4<int> 16 bytes.

#include "foundation/namespace.h"

namespace VT_PSDK_NS::num {

template <typename T>
struct numeric3 {
  T x{}, y{}, z{};
  friend bool operator==(const numeric3&, const numeric3&) = default;
};

template <typename T>
struct numeric4 {
  T x{}, y{}, z{}, w{};
  friend bool operator==(const numeric4&, const numeric4&) = default;
};

static_assert(sizeof(numeric3<float>) == 12 && sizeof(numeric4<int>) == 16);

}  // namespace VT_PSDK_NS::num
