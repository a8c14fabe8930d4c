// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Files the headless user and the text views read and write: regular files
// only, opened without waiting (a pipe that nobody writes to, or a device,
// is refused, never waited for).

#include <cstdint>
#include <filesystem>
#include <string>

namespace vtplatform::appkit {

// The whole file into `bytes`: 0, else the reason (an errno value; EFBIG
// above `limit` bytes, EINVAL for what is not a regular file).
int ReadRegularFile(std::filesystem::path const& path, std::uintmax_t limit, std::string& bytes);

// Appends `text` to a regular file, creating it; false when it cannot.
bool AppendToRegularFile(std::filesystem::path const& path, std::string const& text);

// Whether anything (a file, a folder, a link, even a broken one) has this name.
bool NameTaken(std::filesystem::path const& path);

// Why a read failed, in words.
std::string ReadFailure(int error, std::uintmax_t limit);

}  // namespace vtplatform::appkit
