// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "bv_test_support.h"

#include <random>

namespace bt {

// A seed repeats its pixels within one build, but the distributions may differ between standard
// libraries, so expected values have to be computed from the pixels.
std::vector<Ycc> randomPixels(std::size_t n, std::uint32_t seed, std::int32_t lumaLo, std::int32_t lumaHi,
                              std::int32_t chroma) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<std::int32_t> luma(lumaLo, lumaHi), c(-chroma, chroma), a(0, 0x7fff);
  std::vector<Ycc> v(n);
  for (auto& p : v) p = ycc(luma(gen), c(gen), c(gen), static_cast<std::uint16_t>(a(gen)));
  return v;
}

// Entries lie level by level, 23 bands each: (level, band) is at level * 23 + band.
std::vector<Entry> table(int levels, const std::function<Entry(int level, int band)>& f) {
  std::vector<Entry> t;
  for (int l = 0; l < levels; ++l) {
    for (int b = 0; b < 23; ++b) t.push_back(f(l, b));
  }
  return t;
}

}  // namespace bt
