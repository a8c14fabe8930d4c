// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// What presets, the session and its history ask of the application object
// they belong to. They hold a borrowed CApplication* and reach it only
// through these entries, which the application object's source fills in;
// while an entry is empty (or the pointer is null) the answer is that of an
// application with no session, no presets, preset key 0 and no function
// object.

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN

class CApplication;
class CPreset;
class CSession;

struct CApplicationLinks {
  CSession* (*getSession)(CApplication*) = nullptr;
  long long (*getPresetIDKey)(CApplication*) = nullptr;
  CPreset* (*findPreset)(CApplication*, long long) = nullptr;
  // Hands the preset to the function object; false when there is none.
  bool (*applyPreset)(CApplication*, CPreset*) = nullptr;
};

// The process-wide entries (one set per product build).
CApplicationLinks& ApplicationLinks();

VT_NAMESPACE_END
