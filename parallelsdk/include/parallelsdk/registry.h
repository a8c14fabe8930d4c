// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The kernel registration lists of a product build.
//
// A list holds, per kernel in its fixed order, the FNV-1a hash of the kernel
// name (func::fnv1a64, evaluated at compile time so that no name text is
// kept) and the function that installs its CPU body:
//
//   constexpr KernelRegistration kMine[] = {
//       {func::fnv1a64("process_example"), &installKernel<&exampleBody>},
//   };
//   std::span<const KernelRegistration> productKernelList() { return kMine; }
//
// The registry numbers the product's own list first, the common block after
// it and the product's tail last, so kernel k of the combined order is registered as "func_<k>".
// The order is a contract with the GPU library: change it only on purpose.

#include <cstdint>
#include <span>
#include <string>

#include "foundation/namespace.h"

namespace VT_PSDK_NS {

struct KernelRegistration {
  std::uint64_t hash;                                   // of the kernel name
  void (*install)(const std::string& registeredName);   // stores the CPU body
};

// The product build's own kernels. Defined once per product build by its
// kernel library (tests and benchmarks define their own list).
std::span<const KernelRegistration> productKernelList();

// The common image kernels shared by every product, in their one fixed order.
std::span<const KernelRegistration> commonKernelBlock();

// Kernels a product build registers after the common block (none unless the
// build defines this function beside its productKernelList).
std::span<const KernelRegistration> productKernelTail();

}  // namespace VT_PSDK_NS
