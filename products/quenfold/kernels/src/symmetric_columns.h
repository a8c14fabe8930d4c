// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The symmetric luma blur's recursions in vector lanes, written once for any
// register width, and one block of 16 columns of its vertical pass: the plane's columns run down (a) and up (b)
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

// Asks for every cache line of a row's block, which need not start on a
// line: a plane row's 64 bytes, an image row's 128.
inline void askForPlane(const float* p) noexcept {
  askFor(p);
  askFor(p + kBlockColumns - 1);
}
inline void askForPixels(const std::uint16_t* p) noexcept {
  askFor(p);
  askFor(p + 2 * kBlockColumns);
  askFor(p + 4 * kBlockColumns - 1);
}

// The recursion coefficients in every lane of a register width's Lanes
// (see the users).
template <typename Lanes>
struct Coefficients {
  typename Lanes::F b1, b2, b3, B;
  Coefficients(float c1, float c2, float c3, float c) noexcept
      : b1(Lanes::set(c1)), b2(Lanes::set(c2)), b3(Lanes::set(c3)), B(Lanes::set(c)) {}
};

// `Vectors` registers of recursions side by side, each lane's history
// starting at its first value: ((b3 p3 + b2 p2) + b1 p1) + B x per lane.
template <typename Lanes, int Vectors>
struct Recursions {
  using F = typename Lanes::F;
  F p1[Vectors], p2[Vectors], p3[Vectors];

  explicit Recursions(const float* first) noexcept {
#pragma GCC unroll 8
    for (int v = 0; v < Vectors; ++v) p1[v] = p2[v] = p3[v] = Lanes::load(first + Lanes::kWidth * v);
  }
  void step(const Coefficients<Lanes>& k, const float* in, float* out) noexcept {
#pragma GCC unroll 8
    for (int v = 0; v < Vectors; ++v) {
      const F x = Lanes::load(in + Lanes::kWidth * v);
      const F sum = Lanes::add(
          Lanes::add(Lanes::add(Lanes::mul(k.b3, p3[v]), Lanes::mul(k.b2, p2[v])), Lanes::mul(k.b1, p1[v])),
          Lanes::mul(k.B, x));
      Lanes::store(out + Lanes::kWidth * v, sum);
      p3[v] = p2[v];
      p2[v] = p1[v];
      p1[v] = sum;
    }
  }
};

template <typename Lanes>
using ColumnRecursion = Recursions<Lanes, kBlockColumns / Lanes::kWidth>;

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
    askForPlane(k.plane[y]);
    askForPlane(k.plane[rows - 1 - y]);
  }
  const Coefficients<Lanes> c(k.b1, k.b2, k.b3, k.B);
  // a down and b up, from the plane.
  ColumnRecursion<Lanes> down(k.plane[0]), up(k.plane[rows - 1]);
  for (std::int32_t i = 0, j = rows - 1; i < rows; ++i, --j) {
    if (i + kAheadRows < rows) {
      askForPlane(k.plane[i + kAheadRows]);
      askForPlane(k.plane[j - kAheadRows]);
    }
    down.step(c, k.plane[i], k.a + std::int64_t{i} * kBlockColumns);
    up.step(c, k.plane[j], k.b + std::int64_t{j} * kBlockColumns);
  }
  // a up and b down in place; from the middle on, rows i and j have both.
  const auto middle = (rows - 1) / 2;
  for (std::int32_t y = middle - kAheadRows; y <= middle + kAheadRows; ++y) {
    if (y < 0 || y >= rows) continue;
    askForPixels(k.out[y]);
  }
  ColumnRecursion<Lanes> aUp(k.a + std::int64_t{rows - 1} * kBlockColumns), bDown(k.b);
  for (std::int32_t i = 0, j = rows - 1; i < rows; ++i, --j) {
    float* ra = k.a + std::int64_t{j} * kBlockColumns;
    float* rb = k.b + std::int64_t{i} * kBlockColumns;
    aUp.step(c, ra, ra);
    bDown.step(c, rb, rb);
    if (i < j) continue;
    if (i + kAheadRows < rows) {
      for (const std::int32_t y : {i + kAheadRows, j - kAheadRows}) {
        askForPixels(k.out[y]);
      }
    }
    emitRow<Lanes>(k, i);
    if (j != i) emitRow<Lanes>(k, j);
  }
}

}  // namespace
}  // namespace VT_PSDK_NS::qf::gaussian
