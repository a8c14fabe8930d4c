// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// The memory suite: host-managed allocations.

#include "platform/openfx/ofx_core.h"

inline constexpr char kOfxMemorySuite[] = "OfxMemorySuite";

extern "C" {

typedef struct OfxMemorySuiteV1 {
  OfxStatus (*memoryAlloc)(void* handle, size_t nBytes, void** allocatedData);
  OfxStatus (*memoryFree)(void* allocatedData);
} OfxMemorySuiteV1;

}  // extern "C"
