// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Compiled once per prefix: reaches into that build's framework state.
#include "foundation/about.h"
#include "foundation/tracer.h"

namespace VT_NS::probe {

void setTraceDebug(bool on) { helper::Tracer::_debugMode = on; }
bool traceDebug() { return helper::Tracer::_debugMode; }
int buildNumber() { return About::ProductBuildNumber(); }

}  // namespace VT_NS::probe
