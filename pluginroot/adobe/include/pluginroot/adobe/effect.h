// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The Adobe bundle's entry points and the process-wide state its render
// paths share. A product's bundle names its effect once with VT_AE_PRODUCT,
// which defines the exported EffectMain, PluginDataEntryFunction2 and
// xGPUFilterEntry (every bundle exports all three; the link refuses an export
// list naming a symbol the bundle does not define).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/adobe/ae_effect.h"
#include "platform/adobe/pr_gpu.h"
#include "pluginroot/adobe/vaex.h"
#include "pluginroot/context_pool.h"

VT_NAMESPACE_BEGIN

// The bundle's context pool, made on first use; clear empties it first.
std::shared_ptr<VT_PLUGINROOT_NS::ContextPool> ContextPool(bool clear);

struct InstanceIDType {
  static std::atomic<std::uint64_t> _nextInstanceID;
  // Makes every later identifier larger than id.
  static void raisePast(std::uint64_t id);
};

VT_NAMESPACE_END

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace video {

// What one bundle registers and how it makes its product.
struct AERegistration {
  const char* name;
  const char* matchName;
  const char* category;
  A_u_long version;  // packed: version << 19 | sub << 15 | patch << 11 | stage << 9 | build
  const char* supportUrl;
  int settingsId;  // id of the top "Settings" button
  vAEX::Factory factory;
};

// The sequence record: one instance number, stored flat.
struct SequenceData {
  std::uint64_t instanceId = 0;
};
static_assert(sizeof(SequenceData) == 8);

// The record a sequence handle holds; nothing when the handle is missing or
// holds fewer bytes than a record (a damaged project), which counts as no
// record at all.
std::optional<SequenceData> readSequenceData(const PF_InData* in_data, PF_Handle handle);

// The global data: an initialised flag and the AEGP plug-in id.
struct GlobalData {
  std::uint8_t initialised = 0;
  std::int32_t pluginId = 0;
};
static_assert(sizeof(GlobalData) == 8);

PF_Err effectMain(const AERegistration& reg, PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
                  PF_LayerDef* output, void* extra) noexcept;
PF_Err pluginDataEntry(const AERegistration& reg, void* host, PF_PluginDataCB2 callback) noexcept;
void DisposePreRenderData(void* values) noexcept;
// Premiere Pro's GPU filter entry (gpu_filter.h).
prSuiteError gpuFilterEntry(const AERegistration& reg, std::uint32_t hostInterfaceVersion, std::int32_t* ioIndex,
                            A_Boolean startup, piSuitesPtr suites, PrGPUFilter* outFilter,
                            PrGPUFilterInfo* outFilterInfo) noexcept;

// Render paths (commands 23, 24 and 11).
PF_Err smartPreRender(const AERegistration& reg, PF_InData* in_data, PF_OutData* out_data, PF_PreRenderExtra* extra);
PF_Err SmartRender(const AERegistration& reg, PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra,
                   bool gpu);
PF_Err premiereRender(const AERegistration& reg, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
                      PF_LayerDef* output);

// Reports a missing directly acquired suite: the message, the flag, 13.
PF_Err missingSuite(PF_OutData* out_data, const PF_InData* in_data);

}  // namespace video
VT_PLUGINROOT_NAMESPACE_END

// Defines the bundle's exported entry points for Product.
#define VT_AE_PRODUCT(Product, name, matchName, category, version, supportUrl, settingsId)                           \
  namespace {                                                                                                        \
  const ::VT_PLUGINROOT_NS::video::AERegistration& vtAeRegistration() {                                              \
    static const ::VT_PLUGINROOT_NS::video::AERegistration reg{                                                      \
        name, matchName, category, version, supportUrl, settingsId, [] {                                             \
          return std::unique_ptr<::VT_PLUGINROOT_NS::vBase>(new Product);                                            \
        }};                                                                                                          \
    return reg;                                                                                                      \
  }                                                                                                                  \
  }                                                                                                                  \
  extern "C" __attribute__((visibility("default"))) PF_Err EffectMain(                                               \
      PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params, PF_LayerDef* output, void* extra) { \
    return ::VT_PLUGINROOT_NS::video::effectMain(vtAeRegistration(), cmd, in_data, out_data, params, output, extra); \
  }                                                                                                                  \
  extern "C" __attribute__((visibility("default"))) PF_Err PluginDataEntryFunction2(                                 \
      void* host, PF_PluginDataCB2 callback, void*, void*) {                                                         \
    return ::VT_PLUGINROOT_NS::video::pluginDataEntry(vtAeRegistration(), host, callback);                           \
  }                                                                                                                  \
  VT_AE_GPU_FILTER_ENTRY()

// Defines the exported Premiere Pro GPU entry for the bundle's
// vtAeRegistration(); a bundle with entry points of its own uses it alone.
#define VT_AE_GPU_FILTER_ENTRY()                                                                                     \
  extern "C" __attribute__((visibility("default"))) prSuiteError xGPUFilterEntry(                                    \
      std::uint32_t hostInterfaceVersion, std::int32_t* ioIndex, A_Boolean startup, piSuitesPtr suites,              \
      PrGPUFilter* outFilter, PrGPUFilterInfo* outFilterInfo) {                                                      \
    return ::VT_PLUGINROOT_NS::video::gpuFilterEntry(vtAeRegistration(), hostInterfaceVersion, ioIndex, startup,     \
                                                     suites, outFilter, outFilterInfo);                              \
  }
