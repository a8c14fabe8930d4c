// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The command entry and its dispatch: global, parameter and sequence set-up,
// the About box, user changes and UI updates. Renders are in render.cpp.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "app/video_application.h"
#include "dialogs/dialog_presenter.h"
#include "foundation/host_info.h"
#include "foundation/logger.h"
#include "pluginroot/adobe/effect.h"
#include "pluginroot/adobe/suites.h"
#include "pluginroot/process_data.h"

// Takes each host command from effectMain through dispatch to its handler and turns exceptions
// into host error codes. Global set-up identifies the host, makes the application object if there
// is none and stores the global record; set-down drops both. Handlers that need the product build
// a fresh adapter for the command, so lasting state sits in the application object, the context
// pool, the instance counter and the handles the host keeps. appMutex guards making and dropping
// the application object, and a second mutex guards the skipped identifiers. Sequence commands
// keep an instance number in an 8-byte record.
VT_NAMESPACE_BEGIN

std::atomic<std::uint64_t> InstanceIDType::_nextInstanceID{0};

namespace {

// Restored identifiers from 2^63 up do not move the counter. Raising it to 2^64 - 1, say, would
// make the next increment wrap to 0, and the count would then hand out 1, 2 and so on again.
constexpr std::uint64_t kUpperHalf = std::uint64_t{1} << 63;

// Restored identifiers of the upper half, which the count skips.
std::mutex& skippedMutex() {
  static std::mutex m;
  return m;
}
std::set<std::uint64_t>& skipped() {
  static std::set<std::uint64_t> ids;
  return ids;
}

}  // namespace

void InstanceIDType::raisePast(std::uint64_t id) {
  if (id >= kUpperHalf) {
    std::lock_guard lock(skippedMutex());
    skipped().insert(id);
    return;
  }
  // Compare-and-swap loop that can only raise the counter. With the counter at 7, a restored 41
  // sets it to 41 and the next identifier is 42; a restored 5 changes nothing. A failed exchange
  // reloads now, so a larger value set by another thread ends the loop.
  std::uint64_t now = _nextInstanceID.load();
  while (now < id && !_nextInstanceID.compare_exchange_weak(now, id)) {
  }
}

std::uint64_t InstanceIDType::next() {
  while (true) {
    // fetch_add returns the old value, so a counter at 0 gives 1 as the first identifier, and
    // concurrent callers get different numbers. The result is 0 only when the counter wraps, and 0
    // is not handed out.
    const std::uint64_t id = _nextInstanceID.fetch_add(1) + 1;
    if (id == 0) continue;
    std::lock_guard lock(skippedMutex());
    if (!skipped().count(id)) return id;
  }
}

std::shared_ptr<VT_PLUGINROOT_NS::ContextPool> ContextPool(bool clear) {
  // Made once and shared, so clearing it affects everyone who holds the pointer.
  static const std::shared_ptr<VT_PLUGINROOT_NS::ContextPool> pool =
      std::make_shared<VT_PLUGINROOT_NS::ContextPool>(VT_PLUGINROOT_NS::kPoolCapacity);
  if (clear) pool->clear();
  return pool;
}

VT_NAMESPACE_END

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace video {

namespace {

using VT_NS::CApplicationGlobalsInternal;
using VT_NS::CHostInfo;
using VT_NS::CHostInfoProvider;
using VT_NS::CVideoApplication;
using Codes = priv::SupportedHostCodes;

// SEND_UPDATE_PARAMS_UI makes the host send the command that updateParameterUI answers, and
// I_DO_DIALOG announces the dialog that popDialog opens.
constexpr A_long kOutFlags = PF_OutFlag_KEEP_RESOURCE_OPEN | PF_OutFlag_WIDE_TIME_INPUT | PF_OutFlag_I_DO_DIALOG |
                             PF_OutFlag_USE_OUTPUT_EXTENT | PF_OutFlag_DEEP_COLOR_AWARE |
                             PF_OutFlag_SEND_UPDATE_PARAMS_UI;
constexpr A_long kOutFlags2 = PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG | PF_OutFlag2_SUPPORTS_SMART_RENDER |
                              PF_OutFlag2_FLOAT_COLOR_AWARE | PF_OutFlag2_AUTOMATIC_WIDE_TIME_INPUT |
                              PF_OutFlag2_SUPPORTS_THREADED_RENDERING;

std::mutex& appMutex() {
  static std::mutex m;
  return m;
}

CVideoApplication* videoApp() { return dynamic_cast<CVideoApplication*>(CApplicationGlobalsInternal::app.get()); }

bool isPremiere(const PF_InData* in_data) { return in_data && in_data->appl_id == kAppIdPremiere; }

void setRecognised(CHostInfo& host, const std::string& code, const std::wstring& name,
                   const CHostInfoProvider::HOST_VERSION& version) {
  host.code = code;
  host.name = name;
  host.version = version;
  host.versionText = CHostInfoProvider::HostVersionToWStr(version);
}

// Asks its sources in order: the render-engine flag (outside Premiere Pro), the app info suite,
// then the application id and CHostInfoProvider's checks. Once the app info suite is there its
// answer is final, so an unlisted code leaves the host unknown and the later checks are not tried.
CHostInfo detectHost(PF_InData* in_data, PF_OutData* out_data) {
  CHostInfo host;
  if (!isPremiere(in_data)) {
    HostSuite<PF_AppSuite6> app(in_data, kPFAppSuite, kPFAppSuiteVersion);
    if (!app) throw MissingSuite{PF_Err_MISSING_SUITE};
    A_Boolean engine = 0;
    if (app->PF_IsRenderEngine) app->PF_IsRenderEngine(&engine);
    if (engine) {
      // The After Effects render engine is treated as Media Encoder, which makes globalSetup turn
      // silent mode on. Name and version keep their defaults.
      host.code = Codes::MediaEncoderCode;
      return host;
    }
  }
  host.code = Codes::UnknownCode;
  host.name = Codes::UnknownName;
  HostSuite<AppInfoSuite3> info(in_data, kMediaCoreAppInfoSuite, kMediaCoreAppInfoSuiteVersion);
  if (info && info->GetAppInfo) {
    std::int32_t code = 0;
    std::int32_t three[3] = {0, 0, 0};
    std::int32_t fourth = 0;
    info->GetAppInfo(0, &code);
    info->GetAppInfo(1, three);
    info->GetAppInfo(2, &fourth);
    const CHostInfoProvider::HOST_VERSION v{static_cast<std::uint32_t>(three[0]), static_cast<std::uint32_t>(three[1]),
                                            static_cast<std::uint32_t>(three[2]), static_cast<std::uint32_t>(fourth)};
    if (code == kAppInfoMediaEncoder)
      setRecognised(host, Codes::MediaEncoderCode, Codes::MediaEncoderName, v);
    else if (code == kAppInfoAfterEffects)
      setRecognised(host, Codes::AfterEffectsCode, Codes::AfterEffectsName, v);
    else if (code == kAppInfoPremiere)
      setRecognised(host, Codes::PremiereProCode, Codes::PremiereProName, v);
    return host;
  }
  CHostInfoProvider::HOST_VERSION v;
  if (isPremiere(in_data))
    setRecognised(host, Codes::PremiereProCode, Codes::PremiereProName, {});
  else if (CHostInfoProvider::IsAfterEffects(v))
    setRecognised(host, Codes::AfterEffectsCode, Codes::AfterEffectsName, v);
  else if (CHostInfoProvider::IsPremierPro(v))
    setRecognised(host, Codes::PremiereProCode, Codes::PremiereProName, v);
  else if (CHostInfoProvider::IsMediaEncoder(v))
    setRecognised(host, Codes::MediaEncoderCode, Codes::MediaEncoderName, v);
  return host;
}

PF_Err globalSetup(const AERegistration& reg, PF_InData* in_data, PF_OutData* out_data) {
  if (!in_data || !out_data) return PF_Err_UNRECOGNIZED_PARAM_TYPE;
  out_data->my_version = reg.version;
  out_data->out_flags |= kOutFlags;
  out_data->out_flags2 |= kOutFlags2;

  if (isPremiere(in_data)) {
    HostSuite<PF_PixelFormatSuite1> formats(in_data, kPFPixelFormatSuite, kPFPixelFormatSuiteVersion);
    if (!formats) throw MissingSuite{PF_Err_MISSING_SUITE};
    formats->ClearSupportedPixelFormats(in_data->effect_ref);
    for (PF_PixelFormat f : {PrPixelFormat_BGRA_4444_8u, PrPixelFormat_BGRA_4444_32f, PrPixelFormat_VUYA_4444_8u,
                             PrPixelFormat_VUYA_4444_32f})
      formats->AddSupportedPixelFormat(in_data->effect_ref, f);
    HostSuite<PF_CacheOnLoadSuite1> cache(in_data, kPFCacheOnLoadSuite, kPFCacheOnLoadSuiteVersion);
    if (!cache) throw MissingSuite{PF_Err_MISSING_SUITE};
    cache->PF_SetNoCacheOnLoad(in_data->effect_ref, 1);
    CVideoApplication::_host.exchange(1);
  } else {
    CVideoApplication::_host.exchange(0);
  }

  const CHostInfo host = detectHost(in_data, out_data);
  CVideoApplication::SetSilentMode(host.code == Codes::MediaEncoderCode);

  {
    std::lock_guard lock(appMutex());
    if (!CApplicationGlobalsInternal::app) {
      // Built in a local and published last: if preparing it throws, the global pointer stays
      // empty and a later set-up tries again. A set-up that finds an application in place reuses
      // it.
      auto app = std::make_unique<CVideoApplication>();
      VT_NS::InstallToolkitDialogs(*app);
      app->SetHostInfo(host);
      app->InitAllParams();
      app->LoadPreferences();
      CApplicationGlobalsInternal::app = std::move(app);
    }
  }

  auto adapter = vAEX::make(reg.factory, reg.settingsId);
  vBase& product = adapter->base();
  product.enableCache = CVideoApplication::EnableCache();
  product.startup({host.code, CVideoApplication::GetBuildNumberA()});

  VT_NS::helper::Logger::clean_log_folder(false);
  if (CVideoApplication::EnableDC()) {
    const auto files = VT_NS::helper::Logger::collect_files();
    // The lock was released after creation, so the pointer is checked again; a set-down on another
    // thread may have dropped it meanwhile.
    std::lock_guard lock(appMutex());
    if (CApplicationGlobalsInternal::app) CApplicationGlobalsInternal::app->InitDC2(files, product.appCode());
  }

  HostSuite<PF_HandleSuite1> handles(in_data, kPFHandleSuite, kPFHandleSuiteVersion);
  const PF_HandleSuite1& hs = requiredSuite(handles);
  // From here each early exit must dispose the handle, because the host only learns of it through
  // global_data.
  PF_Handle global = hs.host_new_handle(sizeof(GlobalData));
  if (!global) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  PF_Err err = PF_Err_NONE;
  if (void* p = hs.host_lock_handle(global)) {
    GlobalData data;
    data.initialised = 1;
    if (!isPremiere(in_data)) {
      HostSuite<AEGP_UtilitySuite7> utility(in_data, kAEGPUtilitySuite, kAEGPUtilitySuiteVersion);
      const AEGP_UtilitySuite7* us = utility.get();
      // Checked by hand instead of through requiredSuite, since the handle has to be unlocked and
      // disposed before the exception leaves.
      if (!us) {
        hs.host_unlock_handle(global);
        hs.host_dispose_handle(global);
        throw MissingSuite{PF_Err_BAD_CALLBACK_PARAM};
      }
      // Writes the plug-in id into the local record, which is copied to the handle only on
      // success. In Premiere Pro this step is skipped and the id stays 0.
      err = us->AEGP_RegisterWithAEGP(nullptr, reg.name, &data.pluginId);
    }
    if (err != PF_Err_NONE) {
      // The host never sees this handle: give it back.
      hs.host_unlock_handle(global);
      hs.host_dispose_handle(global);
      return err;
    }
    std::memcpy(p, &data, sizeof data);
    // Ownership passes to the host here; globalSetdown disposes the handle.
    out_data->global_data = global;
  } else {
    // No memory behind the handle: the host never sees it, so give it back.
    hs.host_dispose_handle(global);
    return PF_Err_OUT_OF_MEMORY;
  }
  hs.host_unlock_handle(global);
  return PF_Err_NONE;
}

PF_Err globalSetdown(const AERegistration& reg, PF_InData* in_data) {
  {
    std::lock_guard lock(appMutex());
    // Moved out first, so the global pointer is already null while the destructor runs. That
    // happens under appMutex, so nothing the destructor calls may lock it again.
    std::unique_ptr<VT_NS::CApplication> old = std::move(CApplicationGlobalsInternal::app);
    old.reset();
  }
  auto adapter = vAEX::make(reg.factory, reg.settingsId);
  adapter->base().shutdown([] { VT_NS::ContextPool(true); });
  if (in_data && in_data->global_data) {
    HostSuite<PF_HandleSuite1> handles(in_data, kPFHandleSuite, kPFHandleSuiteVersion);
    requiredSuite(handles).host_dispose_handle(in_data->global_data);
  }
  return PF_Err_NONE;
}

PF_Err paramsSetup(const AERegistration& reg, PF_InData* in_data, PF_OutData* out_data) {
  auto adapter = vAEX::make(reg.factory, reg.settingsId);
  PF_Err err = adapter->initParams(in_data, out_data);
  if (!isPremiere(in_data)) {
    HostSuite<PF_EffectUISuite1> ui(in_data, kPFEffectUISuite, kPFEffectUISuiteVersion);
    if (!ui) throw MissingSuite{PF_Err_MISSING_SUITE};
    if (err == PF_Err_NONE) err = ui->PF_SetOptionsButtonName(in_data->effect_ref, "About");
  }
  return err;
}

// A fresh sequence record with the next instance number.
void newSequence(PF_InData* in_data, PF_OutData* out_data) {
  // A new sequence empties the pool for the whole bundle, even when no record can be made
  // afterwards.
  VT_NS::ContextPool(true);
  if (!in_data || !out_data || !in_data->utils || !in_data->utils->host_new_handle) return;
  PF_Handle h = in_data->utils->host_new_handle(sizeof(SequenceData));
  out_data->sequence_data = h;
  if (!h || !*h) return;
  SequenceData data{VT_NS::InstanceIDType::next()};
  std::memcpy(*h, &data, sizeof data);
  out_data->flat_sdata_size = sizeof(SequenceData);
}

// Gives 0 for a null or empty handle and when the host offers no size callback, so callers treat
// all of these as too short for a record. in_data must not be null.
std::uint64_t handleSize(const PF_InData* in_data, PF_Handle h) {
  if (!h || !*h || !in_data->utils || !in_data->utils->host_get_handle_size) return 0;
  return in_data->utils->host_get_handle_size(h);
}

PF_Err sequenceResetup(PF_InData* in_data, PF_OutData* out_data) {
  if (!in_data || !out_data) return PF_Err_NONE;
  PF_Handle restored = out_data->sequence_data ? out_data->sequence_data : in_data->sequence_data;
  if (restored) {
    if (handleSize(in_data, restored) >= sizeof(SequenceData)) {
      SequenceData data;
      std::memcpy(&data, *restored, sizeof data);
      // Later instances must never share a restored instance's key.
      VT_NS::InstanceIDType::raisePast(data.instanceId);
      out_data->sequence_data = restored;
      return PF_Err_NONE;
    }
    // Too short to hold a record: replace it by a new one.
    if (in_data->utils && in_data->utils->host_dispose_handle) in_data->utils->host_dispose_handle(restored);
    // Both fields are cleared because the old handle is given up and newSequence can return
    // without writing out_data->sequence_data.
    out_data->sequence_data = nullptr;
    in_data->sequence_data = nullptr;
  }
  newSequence(in_data, out_data);
  return PF_Err_NONE;
}

PF_Err sequenceSetdown(PF_InData* in_data, PF_OutData* out_data) {
  if (in_data && in_data->sequence_data) {
    if (in_data->utils && in_data->utils->host_dispose_handle)
      in_data->utils->host_dispose_handle(in_data->sequence_data);
    if (out_data) out_data->sequence_data = nullptr;
    in_data->sequence_data = nullptr;
  }
  return PF_Err_NONE;
}

PF_Err popDialog(PF_InData* in_data, PF_OutData* out_data, PF_ParamList params) {
  if (CVideoApplication* app = videoApp()) app->ShowAbout(VT_NS::DialogInfo{});
  // A random value from 0 to 99.9, scaled by a million below: a rand() of 2^30 gives 49.95 and so
  // about 49,950,000. The largest result, about 99,900,000, fits a 32-bit A_long.
  const float v = static_cast<float>(std::rand()) * (1.0f / 2147483648.0f) * 99.9f;
  // The settings button is host parameter 1; a list without it (none at all,
  // or the input layer alone) has nothing to update.
  if (!in_data || !params || in_data->num_params < 2 || !params[1]) return PF_Err_NONE;
  PF_ParamDef copy = *params[1];
  copy.u.button_d.value = static_cast<A_long>(v * 1000000.0f);
  copy.change_flags |= 0x400001;
  HostSuite<PF_ParamUtilsSuite3> utils(in_data, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion);
  const PF_Err err = requiredSuite(utils).PF_UpdateParamUI(in_data->effect_ref, 1, &copy);
  if (out_data) out_data->out_flags |= PF_OutFlag_REFRESH_UI | PF_OutFlag_FORCE_RERENDER;
  return err;
}

// The apply callback of the product: new values into the host's parameters.
vBase::Apply applier(const vAEX& adapter, PF_InData* in_data, PF_ParamList params, bool throughUI) {
  // The callback keeps a reference to the adapter and the raw host pointers, so it must not be
  // called after the command ends.
  return [&adapter, in_data, params, throughUI](const ParamValueMap& map) {
    // Copied because ensurePopupsItems takes the values by non-const reference and may alter them;
    // it runs first so that updateParamValues gets the result.
    ParamValueMap copy = map;
    adapter.ensurePopupsItems(in_data, params, copy);
    adapter.updateParamValues(throughUI, in_data, params, copy);
  };
}

PF_Err userChangedParam(const AERegistration& reg, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
                        const PF_UserChangedParamExtra* extra) {
  if (!extra) return PF_Err_NONE;
  auto adapter = vAEX::make(reg.factory, reg.settingsId);
  auto values = adapter->readParams(in_data, params);
  const ParamIndexMap map = ParamIndexMap::create(adapter->fullParams());
  std::optional<int> id;
  // The map goes from id to index, so the changed index is found by a linear search. Index 0, the
  // input layer, has no entry and ends the command without a change.
  for (const auto& [pid, index] : map) {
    if (index == extra->param_index) {
      id = pid;
      break;
    }
  }
  if (!id) return PF_Err_NONE;
  // The settings button belongs to the adapter, not the product, so it is handled here and does
  // not reach handleParam.
  if (*id == reg.settingsId) {
    popDialog(in_data, out_data, params);
    return PF_Err_NONE;
  }
  adapter->base().handleParam(*id, values.get(), applier(*adapter, in_data, params, false));
  return PF_Err_NONE;
}

PF_Err updateParameterUI(const AERegistration& reg, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params) {
  if (out_data) out_data->out_flags |= PF_OutFlag_REFRESH_UI | PF_OutFlag_FORCE_RERENDER;
  auto adapter = vAEX::make(reg.factory, reg.settingsId);
  vBase& product = adapter->base();
  if (!CVideoApplication::EnableCache()) {
    product.enableCache = false;
    product.resetCache();
  }
  auto values = adapter->readParams(in_data, params);
  // Passes id 0 instead of a changed parameter's id, and writes values back with throughUI set,
  // unlike userChangedParam.
  product.handleParam(0, values.get(), applier(*adapter, in_data, params, true));
  return adapter->enableParams(in_data, out_data, params);
}

PF_Err dispatch(const AERegistration& reg, PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
                PF_LayerDef* output, void* extra) {
  switch (cmd) {
    case PF_Cmd_ABOUT:
    case PF_Cmd_DO_DIALOG:
      return popDialog(in_data, out_data, params);
    case PF_Cmd_GLOBAL_SETUP:
      return globalSetup(reg, in_data, out_data);
    case PF_Cmd_GLOBAL_SETDOWN:
      return globalSetdown(reg, in_data);
    case PF_Cmd_PARAMS_SETUP:
      return paramsSetup(reg, in_data, out_data);
    case PF_Cmd_SEQUENCE_SETUP:
      newSequence(in_data, out_data);
      return PF_Err_NONE;
    case PF_Cmd_SEQUENCE_RESETUP:
      return sequenceResetup(in_data, out_data);
    case PF_Cmd_SEQUENCE_SETDOWN:
      return sequenceSetdown(in_data, out_data);
    case PF_Cmd_RENDER:
      // After Effects renders through the smart render commands below, so the plain render command
      // does work only in Premiere Pro.
      return isPremiere(in_data) ? premiereRender(reg, in_data, out_data, params, output) : PF_Err_NONE;
    case PF_Cmd_USER_CHANGED_PARAM:
      return userChangedParam(reg, in_data, out_data, params, static_cast<const PF_UserChangedParamExtra*>(extra));
    case PF_Cmd_UPDATE_PARAMS_UI:
      return updateParameterUI(reg, in_data, out_data, params);
    case PF_Cmd_SMART_PRE_RENDER:
      return smartPreRender(reg, in_data, out_data, static_cast<PF_PreRenderExtra*>(extra));
    case PF_Cmd_SMART_RENDER:
      return SmartRender(reg, in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra), false);
    case PF_Cmd_SMART_RENDER_GPU:
      return SmartRender(reg, in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra), true);
    case PF_Cmd_GPU_DEVICE_SETUP:
      return PF_Err_UNRECOGNIZED_PARAM_TYPE;
    default:
      return PF_Err_NONE;
  }
}

}  // namespace

std::optional<SequenceData> readSequenceData(const PF_InData* in_data, PF_Handle handle) {
  // The size test also rules out a null or empty handle, which the memcpy below relies on.
  if (!in_data || handleSize(in_data, handle) < sizeof(SequenceData)) return std::nullopt;
  SequenceData data;
  std::memcpy(&data, *handle, sizeof data);
  return data;
}

PF_Err missingSuite(PF_OutData* out_data, const PF_InData* in_data) {
  if (out_data) {
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    static constexpr char kText[] = "Not able to acquire AEFX Suite.";
    // Without the host's sprintf the text is copied directly; sizeof kText is 32, the 31
    // characters and the ending zero.
    if (in_data && in_data->utils && in_data->utils->sprintf)
      in_data->utils->sprintf(out_data->return_msg, "%s", kText);
    else
      std::memcpy(out_data->return_msg, kText, sizeof kText);
  }
  return PF_Err_MISSING_SUITE;
}

PF_Err effectMain(const AERegistration& reg, PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
                  PF_LayerDef* output, void* extra) noexcept {
  // The function is noexcept, so an exception that got past these handlers would end the process,
  // and the host with it.
  try {
    return dispatch(reg, cmd, in_data, out_data, params, output, extra);
  } catch (const MissingSuite& missing) {
    // Only PF_Err_MISSING_SUITE puts a message into out_data; the error thrown by requiredSuite is
    // returned without one.
    if (missing.error == PF_Err_MISSING_SUITE) return missingSuite(out_data, in_data);
    return missing.error;
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (...) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}

PF_Err pluginDataEntry(const AERegistration& reg, void* host, PF_PluginDataCB2 callback) noexcept {
  if (!callback) return PF_Err_BAD_CALLBACK_PARAM;
  // The entry point name must match the EffectMain symbol that VT_AE_PRODUCT exports. The record
  // lives on the stack, so the pointer given to the callback is valid only until it returns.
  const PF_PluginInfo info{reg.name, reg.matchName, reg.category, "EffectMain", PF_Kind_Effect, 13, 28,
                           8,        reg.supportUrl};
  try {
    return callback(host, &info);
  } catch (...) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}

// values must be null or point to an InternalData made with new, since a void* lets the compiler
// check neither.
void DisposePreRenderData(void* values) noexcept { delete static_cast<InternalData*>(values); }

}  // namespace video
VT_PLUGINROOT_NAMESPACE_END
