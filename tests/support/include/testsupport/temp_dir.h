// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

#include <filesystem>
#include <string_view>

namespace testsupport {

// A fresh folder for one test, removed when the object goes. It lies under
// $VT_TEST_TMP when set (ctest sets it to the build tree), else the system's
// temporary folder; tests never touch the real home or system folders.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(TempDir const&) = delete;
  TempDir& operator=(TempDir const&) = delete;

  std::filesystem::path const& path() const { return _path; }
  std::filesystem::path operator/(std::string_view name) const { return _path / name; }

  // Writes a file below the folder (parents created) and returns its path.
  std::filesystem::path write(std::string_view name, std::string_view bytes) const;

private:
  std::filesystem::path _path;
};

}  // namespace testsupport
