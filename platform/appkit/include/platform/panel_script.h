// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The scripted user's script file, read apart from any window, so that a
// tool can refuse a bad script before it loads what the script answers.
//
// One line each:
//   folder <path> | open <path> | save <path>
//   cancel folder | cancel open | cancel save
//   alert <button title>
//   click <x> <y> | close | wait <ms>
// Blank lines are skipped. Coordinates are decimal numbers (no exponent)
// within ±kMaxPoint, a wait whole milliseconds up to kMaxWait. The file is a
// regular file of at most kMaxBytes, opened without waiting.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace vtplatform::appkit::script {

inline constexpr std::uintmax_t kMaxBytes = 1 << 20;
inline constexpr double kMaxPoint = 100000;
inline constexpr std::chrono::milliseconds kMaxWait{3600000};

struct Line {
  enum class Kind { Folder, Open, Save, CancelFolder, CancelOpen, CancelSave, Alert, Click, Close, Wait };
  Kind kind = Kind::Close;
  std::string text;  // a path or a button's title
  double x = 0, y = 0;
  std::chrono::milliseconds wait{0};
};

// The script's lines, or why it is refused: the file ("cannot read ...") or
// its first malformed line ("line 3: ...").
std::variant<std::vector<Line>, std::string> Read(std::filesystem::path const& file);

}  // namespace vtplatform::appkit::script
