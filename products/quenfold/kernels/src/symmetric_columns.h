// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// One block of 16 columns of the symmetric luma blur's vertical pass, written
// once for any register width: the plane's columns run down (a) and up (b)
// side by side, then a up and b down side by side, and each row's mean goes
// into the image's luma as soon as both orders have it (the rows from the
// middle outward), sharpened against the original luma when asked. Every
// lane does stepOf()'s single-precision products and sums in its order and
// the scalar pass's conversions, so that every register width gives the
// same values. Built once per register width: everything here has internal
// linkage, so that no function of it built for AVX2 replaces the 128-bit
// one.

#include <cstdint>
#include <initializer_list>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::qf::gaussian {

// Columns per block: both orders' rows of a block are kept, rows x 16
// floats each.
constexpr std::int32_t kBlockColumns = 16;

struct ColumnBlock {
  const float* const* plane;             // each row's first plane value of the block, 16 readable
  std::uint16_t* const* out;             // each row's first pixel of the block (four words each)
  const std::uint16_t* const* original;  // the same of the luma to sharpen against; null: none
  std::int32_t rows, columns;            // columns <= 16 of the block written
  float b1, b2, b3, B, amount;
  float* a;  // rows x 16 floats each
  float* b;
};

// The block on AVX2 processors (gaussian_symmetric_avx2.cpp).
void blurColumnsAvx2(const ColumnBlock& k) noexcept;

namespace {

// Rows the block asks for ahead of those it works on.
constexpr std::int32_t kAheadRows = 32;

// Asks for the cache line holding p (an asm statement: g++ 12 drops
// __builtin_prefetch from some inlined template code).
inline void askFor(const void* p) noexcept { asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p))); }

// Lanes: a register width's operations (see the two users).
template <typename Lanes>
struct ColumnRecursion {
  using F = typename Lanes::F;
  static constexpr int kVectors = kBlockColumns / Lanes::kWidth;
  F b1, b2, b3, B;
  F p1[kVectors], p2[kVectors], p3[kVectors];

  ColumnRecursion(const ColumnBlock& k, const float* first) noexcept
      : b1(Lanes::set(k.b1)), b2(Lanes::set(k.b2)), b3(Lanes::set(k.b3)), B(Lanes::set(k.B)) {
#pragma GCC unroll 4
    for (int v = 0; v < kVectors; ++v) p1[v] = p2[v] = p3[v] = Lanes::load(first + Lanes::kWidth * v);
  }
  void step(const float* in, float* out) noexcept {
#pragma GCC unroll 4
    for (int v = 0; v < kVectors; ++v) {
      const F x = Lanes::load(in + Lanes::kWidth * v);
      const F sum = Lanes::add(
          Lanes::add(Lanes::add(Lanes::mul(b3, p3[v]), Lanes::mul(b2, p2[v])), Lanes::mul(b1, p1[v])),
          Lanes::mul(B, x));
      Lanes::store(out + Lanes::kWidth * v, sum);
      p3[v] = p2[v];
      p2[v] = p1[v];
      p1[v] = sum;
    }
  }
};

// Row y's mean of both orders into its luma (inlined, so that the
// recursions' registers stay live across it).
template <typename Lanes>
[[gnu::always_inline]] inline void emitRow(const ColumnBlock& k, std::int32_t y) noexcept {
  const float* ra = k.a + std::int64_t{y} * kBlockColumns;
  const float* rb = k.b + std::int64_t{y} * kBlockColumns;
  std::uint16_t* out = k.out[y];
  const std::uint16_t* original = k.original != nullptr ? k.original[y] : nullptr;
  std::int32_t c = 0;
  for (; c + Lanes::kWidth <= k.columns; c += Lanes::kWidth)
    Lanes::emit(ra + c, rb + c, original != nullptr ? original + 4 * c : nullptr, k.amount, out + 4 * c);
  for (; c < k.columns; ++c) {
    float value = (ra[c] + rb[c]) * 0.5f;
    if (original != nullptr) {
      const std::uint16_t* p = original + 4 * c;
      const auto o = static_cast<float>((p[1] & 0x8000) != 0 ? -std::int32_t{p[0]} : std::int32_t{p[0]});
      value = ((o - value) * k.amount) / 192.0f + o;
    }
    const std::int32_t v = Lanes::truncate(value);
    std::uint16_t* p = out + 4 * c;
    p[0] = static_cast<std::uint16_t>(v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v));
    p[1] = static_cast<std::uint16_t>((p[1] & 0x7fff) | (v < 0 ? 0x8000 : 0));
  }
}

template <typename Lanes>
void blurColumns(const ColumnBlock& k) noexcept {
  const std::int32_t rows = k.rows;
  if (rows <= 0) return;
  for (std::int32_t y = 0; y < kAheadRows && y < rows; ++y) {
    askFor(k.plane[y]);
    askFor(k.plane[rows - 1 - y]);
  }
  // a down and b up, from the plane.
  ColumnRecursion<Lanes> down(k, k.plane[0]), up(k, k.plane[rows - 1]);
  for (std::int32_t i = 0, j = rows - 1; i < rows; ++i, --j) {
    if (i + kAheadRows < rows) {
      askFor(k.plane[i + kAheadRows]);
      askFor(k.plane[j - kAheadRows]);
    }
    down.step(k.plane[i], k.a + std::int64_t{i} * kBlockColumns);
    up.step(k.plane[j], k.b + std::int64_t{j} * kBlockColumns);
  }
  // a up and b down in place; from the middle on, rows i and j have both.
  const auto middle = (rows - 1) / 2;
  for (std::int32_t y = middle - kAheadRows; y <= middle + kAheadRows; ++y) {
    if (y < 0 || y >= rows) continue;
    askFor(k.out[y]);
    askFor(k.out[y] + 4 * kBlockColumns - 1);
  }
  ColumnRecursion<Lanes> aUp(k, k.a + std::int64_t{rows - 1} * kBlockColumns), bDown(k, k.b);
  for (std::int32_t i = 0, j = rows - 1; i < rows; ++i, --j) {
    float* ra = k.a + std::int64_t{j} * kBlockColumns;
    float* rb = k.b + std::int64_t{i} * kBlockColumns;
    aUp.step(ra, ra);
    bDown.step(rb, rb);
    if (i < j) continue;
    if (i + kAheadRows < rows) {
      for (const std::int32_t y : {i + kAheadRows, j - kAheadRows}) {
        askFor(k.out[y]);
        askFor(k.out[y] + 4 * kBlockColumns - 1);
      }
    }
    emitRow<Lanes>(k, i);
    if (j != i) emitRow<Lanes>(k, j);
  }
}

}  // namespace
}  // namespace VT_PSDK_NS::qf::gaussian
