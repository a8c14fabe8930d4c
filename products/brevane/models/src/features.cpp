// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "models/features.h"

#include <algorithm>
#include <vector>

namespace model {

// Packs a byte map by run-length coding and expands it again, each time into a new record.
// codedLength tells the forms apart: compress refuses a record that has one, decompress a record
// that has none, and rawLength carries the expanded size.
Features Features::compress() const {
  if (codedLength != 0 || (rawLength != 0 && !bytes)) return {};
  const uint8_t* map = bytes.get();
  const uint64_t n = rawLength;
  std::vector<uint8_t> out;
  uint64_t i = 0;
  while (i < n) {
    const uint8_t b = map[i];
    uint64_t run = 1;
    while (run < 16 && i + run < n && map[i + run] == b) ++run;
    // Run minus one in the high four bits, value in the low four, so values must be under 16.
    // Twenty 3s become 0xF3, 0x33.
    out.push_back(static_cast<uint8_t>(((run - 1) << 4) | (b & 15u)));
    i += run;
  }
  Features f;
  f.bytes = std::make_shared<uint8_t[]>(out.size());
  std::copy(out.begin(), out.end(), f.bytes.get());
  f.codedLength = out.size();
  f.rawLength = n;
  return f;
}

Features Features::decompress() const {
  if (codedLength == 0 || !bytes) return {};
  std::vector<uint8_t> out;
  // A stream of n bytes expands to at most 16 n bytes.
  out.reserve(std::min<uint64_t>(rawLength, codedLength * 16));
  for (uint64_t i = 0; i < codedLength; ++i) {
    const uint8_t c = bytes[i];
    const uint8_t value = c & 15u;
    const uint64_t run = (c >> 4) + 1u;
    // Checked before appending, so output never outgrows rawLength.
    if (out.size() + run > rawLength) return {};
    out.insert(out.end(), run, value);
  }
  if (out.size() != rawLength || out.empty()) return {};
  Features f;
  f.bytes = std::make_shared<uint8_t[]>(out.size());
  std::copy(out.begin(), out.end(), f.bytes.get());
  f.rawLength = rawLength;
  return f;
}

}  // namespace model
