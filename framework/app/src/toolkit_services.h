// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN

// Registers the application shell's answers to the toolkit's questions
// (toolkit/application_services.h); the application object's constructor
// calls it, and the first call counts.
void RegisterToolkitServices();

VT_NAMESPACE_END
