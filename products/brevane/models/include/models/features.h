// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The result record of every face-analysis model: the raw float outputs of a
// run (face boxes) or a byte label map (face parsing, persons), raw or
// run-length coded for the detection caches.
//
// Coded stream: one byte per run, ((run - 1) << 4) | value, run 1..16, value
// the map byte's low four bits; decoding reproduces exactly rawLength bytes.

#include <cstdint>
#include <memory>

namespace model {

struct Features {
  std::shared_ptr<float[]> values;   // raw model outputs (face detector)
  std::shared_ptr<uint8_t[]> bytes;  // label map, or its coded stream
  uint64_t rawLength = 0;            // bytes of the uncoded content
  uint64_t codedLength = 0;          // bytes of the coded stream; 0 for a raw map
  int32_t runMilliseconds = 0;

  // Codes the raw label map. A record that is already coded, or that has
  // fewer bytes than it claims, gives an empty record.
  Features compress() const;
  // Expands a coded stream. A stream that does not give exactly rawLength
  // bytes, an empty result, or a record that is not coded gives an empty
  // record; never a partial map.
  Features decompress() const;
};

}  // namespace model
