// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "mw_test_support.h"

#include <cmath>

namespace mwt {

// Turns binary16 bits into a float; subnormals count in steps of 2^-24, and exponent 31 stays
// finite, so 0x7C00 gives 65536.
float halfNumber(std::uint16_t h) {
  const int sign = (h >> 15) & 1, exponent = (h >> 10) & 31, mantissa = h & 1023;
  const double v =
      exponent == 0 ? std::ldexp(double(mantissa), -24) : std::ldexp(1.0 + double(mantissa) / 1024.0, exponent - 15);
  return static_cast<float>(sign ? -v : v);
}

}  // namespace mwt
