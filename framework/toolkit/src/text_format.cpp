// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/text_format.h"

#include <chrono>

// Gives the current time in whole seconds since 1 January 2001 UTC, or 0 for a clock set earlier.
VT_NAMESPACE_BEGIN

std::uint64_t GetCurTime() {
  using namespace std::chrono;
  constexpr sys_seconds kEpoch2001{sys_days{year{2001} / January / 1}};
  const auto since = floor<seconds>(system_clock::now()) - kEpoch2001;
  return since.count() > 0 ? static_cast<std::uint64_t>(since.count()) : 0;
}

VT_NAMESPACE_END
