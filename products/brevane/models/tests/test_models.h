// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Access to the synthetic models that the build makes for these tests.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace modeltest {

inline std::filesystem::path modelPath(std::string const& name) {
  return std::filesystem::path(VT_TEST_MODELS_DIR) / (name + ".onnx");
}

inline std::vector<uint8_t> readFile(std::filesystem::path const& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> load(std::string const& name) { return readFile(modelPath(name)); }

// Independent reference of the cache folder digest: FNV-1a 64.
inline uint64_t fnv1a(std::vector<uint8_t> const& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

}  // namespace modeltest
