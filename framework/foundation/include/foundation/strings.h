// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Narrow (UTF-8) and wide (UTF-32, one code point per wchar_t) text.

#include <string>

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN
namespace util {

// UTF-8 to UTF-32, read as a C string (it ends at the first NUL byte).
// Text that is not valid UTF-8 gives an empty result.
std::wstring STR2WSTR(std::string const& text);

// UTF-32 to UTF-8, ending at the first U+0000. A unit above U+10FFFF or in
// the surrogate range gives an empty result.
std::string WSTR2STR(std::wstring const& wide);

}  // namespace util
VT_NAMESPACE_END
