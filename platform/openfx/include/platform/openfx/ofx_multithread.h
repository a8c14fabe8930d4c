// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// The multithread suite: host-run worker threads and recursive mutexes.

#include "platform/openfx/ofx_core.h"

// Declares the C table of function pointers through which a plug-in has the host run one function
// on several threads and create, lock and destroy mutexes.
inline constexpr char kOfxMultiThreadSuite[] = "OfxMultiThreadSuite";

extern "C" {

typedef struct OfxMutex* OfxMutexHandle;
// A function type, not a pointer: as the func parameter below it adjusts to a pointer, so a plain
// function name can be passed.
typedef void(OfxThreadFunctionV1)(unsigned int threadIndex, unsigned int threadMax, void* customArg);

typedef struct OfxMultiThreadSuiteV1 {
  OfxStatus (*multiThread)(OfxThreadFunctionV1 func, unsigned int nThreads, void* customArg);
  OfxStatus (*multiThreadNumCPUs)(unsigned int* nCPUs);
  OfxStatus (*multiThreadIndex)(unsigned int* threadIndex);
  int (*multiThreadIsSpawnedThread)(void);
  OfxStatus (*mutexCreate)(OfxMutexHandle* mutex, int lockCount);
  OfxStatus (*mutexDestroy)(const OfxMutexHandle mutex);
  OfxStatus (*mutexLock)(const OfxMutexHandle mutex);
  OfxStatus (*mutexUnLock)(const OfxMutexHandle mutex);
  OfxStatus (*mutexTryLock)(const OfxMutexHandle mutex);
} OfxMultiThreadSuiteV1;

}  // extern "C"
