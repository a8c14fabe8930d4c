// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The skin-retouch effect bound as the Brevane5AE bundle. Its sequence set-up
// and re-set-up also start the instance from empty shared state.
#include <cstring>
#include <new>

#include "app/video_application.h"
#include "pipeline/bv_effect.h"
#include "pluginroot/adobe/effect.h"

namespace {

namespace root = VT_PLUGINROOT_NS;

const root::video::AERegistration& vtAeRegistration() {
  static const root::video::AERegistration reg{
      "Brevane", "VT_BV5V_V2", "Vantrel", 0x283801, "https://www.vantrel.com", 47, [] {
        return std::unique_ptr<root::vBase>(new root::bv::bvEffect);
      }};
  return reg;
}

}  // namespace

// Gives the sequence a new instance identifier, with an empty context pool and
// fresh result data; a re-set-up that already has sequence data keeps it.
void SequenceSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** /*params*/, PF_LayerDef* /*output*/,
                   bool setup) {
  if (!in_data || !out_data) return;
  if (!setup && out_data->sequence_data) {
    if (const auto data = root::video::readSequenceData(in_data, out_data->sequence_data)) {
      // Later instances must never share a restored instance's key.
      VT_NS::InstanceIDType::raisePast(data->instanceId);
      return;
    }
    // Too short to hold a record (a damaged project): replaced by a new one.
    if (in_data->utils && in_data->utils->host_dispose_handle)
      in_data->utils->host_dispose_handle(out_data->sequence_data);
    out_data->sequence_data = nullptr;
    in_data->sequence_data = nullptr;
  }
  VT_NS::ContextPool(true);
  {
    root::bv::bvEffect temporary;
    temporary.enableCache = VT_NS::CVideoApplication::EnableCache();
    temporary.resetCache();
  }
  if (!in_data->utils || !in_data->utils->host_new_handle) return;
  PF_Handle h = in_data->utils->host_new_handle(sizeof(root::video::SequenceData));
  out_data->sequence_data = h;
  if (!h || !*h) return;
  const root::video::SequenceData data{VT_NS::InstanceIDType::_nextInstanceID.fetch_add(1) + 1};
  std::memcpy(*h, &data, sizeof data);
  out_data->flat_sdata_size = sizeof(root::video::SequenceData);
}

extern "C" __attribute__((visibility("default"))) PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data,
                                                                    PF_OutData* out_data, PF_ParamList params,
                                                                    PF_LayerDef* output, void* extra) {
  if (cmd == PF_Cmd_SEQUENCE_SETUP || cmd == PF_Cmd_SEQUENCE_RESETUP) {
    try {
      SequenceSetup(in_data, out_data, params, output, cmd == PF_Cmd_SEQUENCE_SETUP);
      return PF_Err_NONE;
    } catch (const std::bad_alloc&) {
      return PF_Err_OUT_OF_MEMORY;
    } catch (...) {
      return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
  }
  return root::video::effectMain(vtAeRegistration(), cmd, in_data, out_data, params, output, extra);
}

VT_AE_GPU_FILTER_ENTRY()

extern "C" __attribute__((visibility("default"))) PF_Err PluginDataEntryFunction2(void* host, PF_PluginDataCB2 callback,
                                                                                  void*, void*) {
  return root::video::pluginDataEntry(vtAeRegistration(), host, callback);
}
