// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The film look as a benchmark bundle: the effect unchanged, with the time
// spent in its process call and its kernel queue runs readable by the
// benchmark through vtMosswickProbe.
#include <atomic>
#include <chrono>

#include "effect/mw_base.h"
#include "mosswick_probe.h"
#include "pluginroot/ofx/plugin.h"

namespace {

mosswickprobe::Probe gProbe;

class ProbeEffect final : public VT_PLUGINROOT_NS::mw::mwBase {
 public:
  bool process(VT_PLUGINROOT_NS::ProcessDataDescriptor const& desc, std::pair<int, int> scale,
               void* block) const override {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = mwBase::process(desc, scale, block);
    gProbe.processNanos +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    ++gProbe.renders;
    return ok;
  }
};

std::uint64_t queueRuns() { return VT_PLUGINROOT_NS::filter::mw::queueRunCount(); }

}  // namespace

extern "C" __attribute__((visibility("default"))) mosswickprobe::Probe* vtMosswickProbe() {
  gProbe.queueRuns = &queueRuns;
  return &gProbe;
}

VT_OFX_PRODUCT(ProbeEffect, {"com.vantrel.test.Mosswick3Probe", 3, 0, "Mosswick 3 probe", "Film look with counters"})
