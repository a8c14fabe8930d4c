// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Random UUIDs (version 4, RFC 4122 variant) from the kernel's random
// source. Safe to call from any thread.

#include <string>
#include <string_view>

namespace vtplatform::prefs {

// A new UUID as canonical text, 8-4-4-4-12 upper-case hexadecimal digits
// with hyphens (36 characters). Empty when no random bytes can be had; never
// falls back to a predictable source.
std::string NewUuidText();

// Whether `text` has the canonical UUID form: 36 characters, hyphens at
// positions 8, 13, 18 and 23, hexadecimal digits (either case) elsewhere.
bool IsUuidText(std::string_view text);

}  // namespace vtplatform::prefs
