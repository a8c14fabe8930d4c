// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/application_services.h"

#include <atomic>

VT_NAMESPACE_BEGIN

namespace {

CApplicationServices g_none;
// Null stands for the base class's answers.
std::atomic<CApplicationServices*> g_services{nullptr};

}  // namespace

CApplicationServices& ApplicationServices() {
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the object behind it fully set up.
  CApplicationServices* services = g_services.load(std::memory_order_acquire);
  return services ? *services : g_none;
}

void SetApplicationServices(CApplicationServices* services) {
  g_services.store(services, std::memory_order_release);
}

VT_NAMESPACE_END
