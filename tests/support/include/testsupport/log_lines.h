// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// Counting words in a program's output and in the log files it wrote.
#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

// How many times `part` stands in `text`, without overlaps.
inline int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Every log line under `folder` holding `text`.
inline int logLinesWith(const std::filesystem::path& folder, const std::string& text) {
  int count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos;
  }
  return count;
}

}  // namespace testsupport
