// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Whole-file reads and writes of bytes, text and wide text.
//
// Wide data is stored as raw 32-bit units in the machine's byte order, with
// no byte-order mark and no conversion. Text is read and written as bytes.
//
// Failures never raise: readers give an empty result (never a cut one),
// writers and DeleteFile give false. A limit below 1 reads the whole file.
// Readers take regular files only (a pipe, a device or a folder reads as
// empty, and opening one never waits) and never more than
// kMaxWholeFileBytes: a larger file read whole reads as empty.
//
// Whole-file writers replace the file atomically: the data goes to a
// temporary ".<name>.vt-save" in the same folder, which then takes the
// target's name, so a failed or interrupted write leaves the former contents
// in place. Only a regular file (or a link to one) is replaced: a folder, a
// device, a pipe or a socket in the target's place refuses the write. A save
// holds a lock on its temporary while it runs; saves of one
// file take turns (waiting a few seconds at most), and a temporary left by a
// save killed midway is removed by the next save of that file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN
namespace util::file {

// The most bytes one read takes.
inline constexpr int64_t kMaxWholeFileBytes = int64_t{64} << 20;

std::vector<uint8_t> ReadData(std::filesystem::path const& path, int limit);
// Units, at most `limit` of them; a byte count that is not a multiple of 4
// gives an empty result.
std::vector<wchar_t> ReadDataW(std::filesystem::path const& path, int limit);
std::string ReadText(std::filesystem::path const& path, int limit);
std::wstring ReadTextW(std::filesystem::path const& path, int limit);

// Empty data gives false and leaves the file as it was.
bool WriteData(std::filesystem::path const& path, std::vector<uint8_t> const& data);
bool WriteDataW(std::filesystem::path const& path, std::vector<wchar_t> const& data);
bool WriteText(std::filesystem::path const& path, std::string_view const& data);
// As WriteText, with the reason of a failure in `error` (cleared on success).
bool WriteText(std::filesystem::path const& path, std::string_view const& data, std::error_code& error);
bool WriteTextW(std::filesystem::path const& path, std::wstring_view const& data);
bool AppendText(std::filesystem::path const& path, std::string_view const& data);
bool AppendTextW(std::filesystem::path const& path, std::wstring_view const& data);

// True when a file (or a link) was removed; false when there was nothing to
// remove, the path names a folder, or the removal failed.
bool DeleteFile(std::filesystem::path const& path);

// The text writers' shared body (char and wchar_t).
template <typename CharT>
bool _writeData(std::filesystem::path const& path, std::basic_string_view<CharT> const& data, bool append);

extern template bool _writeData<char>(std::filesystem::path const&, std::basic_string_view<char> const&, bool);
extern template bool _writeData<wchar_t>(std::filesystem::path const&, std::basic_string_view<wchar_t> const&, bool);

}  // namespace util::file
VT_NAMESPACE_END
