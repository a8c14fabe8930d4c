// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A worker thread's scratch array of a kernel, kept for the thread's life
// (a run's workers end with the run), so that the calls of one run allocate
// only when a level is larger than any the thread has seen. One array per
// element type: a caller holds at most one of each type at a time.

#include <cstddef>
#include <vector>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::qf {

// At least count elements of the calling thread's array of T; the contents
// are whatever the thread's last call left.
template <typename T>
T* workerScratch(std::size_t count) {
  thread_local std::vector<T> buffer;
  if (buffer.size() < count) buffer.resize(count);
  return buffer.data();
}

}  // namespace VT_PSDK_NS::qf
