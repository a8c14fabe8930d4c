// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A worker thread's scratch array of a kernel, kept between its calls so
// that no call allocates once the largest level has been seen.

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
