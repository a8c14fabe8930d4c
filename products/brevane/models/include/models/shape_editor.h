// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Rewrites the tensor shapes stored in the square person model (input
// [1, 3, 512, 512], output [1, 16, 256, 256]) for another picture size, on
// the ONNX file's protocol-buffer bytes: only the few messages leading to the
// graph's input, output and intermediate shapes are walked, their height and
// width values scaled, every other byte copied unchanged. Anything that does
// not look exactly like the expected model is rejected with
// std::invalid_argument("Invalid square human V6 model"). Every position and
// length is checked against what remains of its message before use.

#include <cstdint>
#include <span>
#include <vector>

namespace model {

enum class ShapeMessage : int {
  Model = 0,
  Graph = 1,
  ValueInfo = 2,
  Type = 3,
  TensorType = 4,
  TensorShape = 5,
  Dimension = 6,
};

enum class ShapeRole : int { None = 0, Input = 1, Output = 2 };

class HumanShapeEditor {
 public:
  HumanShapeEditor(int32_t w, int32_t h) : width(w), height(h) {}

  // The rewritten message; throws std::invalid_argument on any deviation.
  std::vector<uint8_t> rewrite(std::span<const uint8_t> bytes, ShapeMessage kind, ShapeRole role, int dimension) const;

  // Reads one varint at `pos` and moves past it; rejects a varint running
  // past the end or longer than 64 bits.
  static uint64_t readVarint(std::span<const uint8_t> bytes, uint64_t& pos);
  static void appendVarint(std::vector<uint8_t>& out, uint64_t value);
  [[noreturn]] static void invalidModelShape();

  int32_t width;
  int32_t height;
};

}  // namespace model
