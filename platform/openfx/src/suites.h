// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// The host and its suites as this bundle sees them (one copy per bundle: the
// layer is linked statically with hidden symbols).

#include "platform/openfx/support_base.h"

namespace OFX::Private {

extern OfxHost* gHost;
extern const OfxPropertySuiteV1* gPropSuite;
extern const OfxImageEffectSuiteV1* gEffectSuite;
extern const OfxParameterSuiteV1* gParamSuite;
extern const OfxMemorySuiteV1* gMemorySuite;
extern const OfxMultiThreadSuiteV1* gThreadSuite;
extern const OfxMessageSuiteV1* gMessageSuite;

void setHost(OfxHost* host);
// Fetches the suites and reads the host description; raises
// Exception::HostInadequate when a suite the layer needs is missing.
void loadAction();
void unloadAction();

// The suites the layer cannot work without; raise HostInadequate when absent.
const OfxPropertySuiteV1& propSuite();
const OfxImageEffectSuiteV1& effectSuite();
const OfxParameterSuiteV1& paramSuite();

}  // namespace OFX::Private
