// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The .cube LUT text format: the in-memory table, the reader and the writer.
//
// Reader. ParseCubeLut never throws for bad content: the first problem ends
// the read with one error code (CubeLutError). Keywords are matched exactly
// ("TITLE", "DOMAIN_MIN", "DOMAIN_MAX", "LUT_1D_SIZE", "LUT_3D_SIZE",
// "LUT_1D_INPUT_RANGE", "LUT_3D_INPUT_RANGE"); numbers are read in the "C"
// locale whatever the process's locale, and only finite values count as
// numbers. Blanks and letters are the ASCII classes, so bytes at or above
// 0x80 (a byte-order mark included) are neither. A table that reads
// successfully has size >= 2, size (1D) or size^3 (3D) rows, and in every
// channel a domain minimum below the maximum whose width and inverse width
// are finite.
//
// Writer. CubeLutToStr writes a 3D lattice of 17 ... 65 points per axis
// with eight decimals per value; the text reads back to the same rows.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/namespace.h"
#include "parallelsdk/numeric.h"

namespace VT_PSDK_NS::func {

struct CubeLut {
  std::int32_t is3D = 0;  // 0: 1D table, 1: 3D lattice
  std::int32_t size = 0;  // 1D: rows; 3D: points per axis
  num::numeric3<float> domainMin{0.f, 0.f, 0.f};
  num::numeric3<float> domainMax{1.f, 1.f, 1.f};
  // 3D: the row of lattice point (r, g, b) is r + size * g + size^2 * b.
  std::vector<num::numeric3<float>> rows;
};

enum CubeLutError : int {
  // Malformed content: a bad number, a size out of range, a bad or surplus
  // table line, or a failed final check (size, row count, domain).
  kCubeMalformed = 2,
  // A word before the table that is not a keyword.
  kCubeUnknownKeyword = 3,
  // A keyword with the wrong number of values, or an input range that does
  // not match the table kind.
  kCubeMisusedKeyword = 4,
};

// The table, or one of the CubeLutError codes.
using CubeLutResult = std::variant<CubeLut, int>;

inline constexpr std::int32_t kCube1DMaxSize = 65536;
inline constexpr std::int32_t kCube3DMaxSize = 65;

CubeLutResult ParseCubeLut(std::string_view text);

// The .cube text of a 3D lattice; empty when size is outside 17 ... 65.
std::string CubeLutToStr(const CubeLut& lut);

}  // namespace VT_PSDK_NS::func
