// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// A plug-in binary, and every library its bundle carries beside it, is
// checked before it is mapped: a truncated or damaged shared object would
// otherwise fault (SIGBUS) when the loader touches a segment past the end of
// the file.

#include <filesystem>

namespace ofxhost {

// Raises HostError (kOfxStatErrFormat), naming the file and the fault, unless
// `binary` is an ELF shared object for this machine whose program headers and
// segments all lie within the file.
void checkLoadableElf(std::filesystem::path const& binary);

// checkLoadableElf for `binary` and for each shared library (a name ending in
// ".so" or holding ".so.") in its folder, which the loader may map with it.
void checkLoadableBundle(std::filesystem::path const& binary);

}  // namespace ofxhost
