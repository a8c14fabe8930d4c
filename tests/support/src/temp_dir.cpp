// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "testsupport/temp_dir.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace testsupport {

// Makes a uniquely named folder under the chosen root, writes test files into it on request and
// removes the whole tree at the end.
TempDir::TempDir() {
  namespace fs = std::filesystem;
  const char* base = std::getenv("VT_TEST_TMP");
  // An empty variable counts as unset.
  fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
  fs::create_directories(root);
  // mkdtemp overwrites the six X characters in place, so it needs a writable string.
  std::string pattern = (root / "vt-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  _path = pattern;
}

TempDir::~TempDir() {
  // With an error_code, a failed removal is ignored instead of throwing from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(_path, ec);
}

std::filesystem::path TempDir::write(std::string_view name, std::string_view bytes) const {
  auto p = _path / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

}  // namespace testsupport
