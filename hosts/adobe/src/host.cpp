// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "aehost/host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "ofxhost/elf_check.h"

namespace aehost {

namespace {

// Plays the host's side of the effect interface: Host methods send commands to the loaded bundle,
// and the free functions here answer what the effect asks meanwhile. Those functions reach the
// host through this pointer, which the constructor and the paths that enter the effect set, so a
// Host must exist before the effect runs. Global and sequence data the effect leaves in the out
// record are copied to the in record before the next command. Smart renders work on their own in
// record and keep their frames per thread, but share the parameters and the out record. On the GPU
// path the entry must start up before an instance is created, and is shut down after the instance
// is disposed of.
Host* gHost = nullptr;

// The frames of the smart render running on this thread.
struct SmartFrames {
  // Set only while smartRender has the render command running; at other times it is null, which
  // makes checkoutPixels fail.
  Frame* input = nullptr;
  Frame* output = nullptr;
  // The effect receives pointers to these two records, so they live here rather than on a
  // callback's stack. They hold until smartRender resets tSmart.
  PF_LayerDef inputWorld{};
  PF_LayerDef outputWorld{};
};
thread_local SmartFrames tSmart;

// A handle: the pointer the effect dereferences, then its size.
struct HandleBlock {
  // Must stay the first member: a PF_Handle is the address of this field, so dereferencing the
  // handle yields the data and casting it back yields the block.
  void* data;
  std::uint64_t size;
};

// Guards the set of handles, not the memory behind them, since renders on several threads may
// create and dispose of handles together.
std::mutex& handleMutex() {
  static std::mutex m;
  return m;
}
std::set<PF_Handle>& handles() {
  static std::set<PF_Handle> h;
  return h;
}

// The memory starts zeroed. A size of 0 still allocates one byte, so that the handle has data to
// point at, while handleSize goes on reporting 0.
PF_Handle newHandle(std::uint64_t size) {
  auto* block = new HandleBlock{std::calloc(1, size ? size : 1), size};
  auto h = reinterpret_cast<PF_Handle>(&block->data);
  std::lock_guard lock(handleMutex());
  handles().insert(h);
  return h;
}
// Compares the pointer's value without dereferencing it, so it can be asked about a handle that is
// already gone.
bool known(PF_Handle h) {
  std::lock_guard lock(handleMutex());
  return handles().count(h) != 0;
}
// Keeps no lock count. The block never moves, which is why unlockHandle has nothing to do.
void* lockHandle(PF_Handle h) { return known(h) ? *h : nullptr; }
void unlockHandle(PF_Handle) {}
void disposeHandle(PF_Handle h) {
  {
    std::lock_guard lock(handleMutex());
    // Erasing under the lock decides who frees: of two calls with the same handle one finds it in
    // the set, and the other returns here without touching the memory.
    if (!handles().erase(h)) return;
  }
  auto* block = reinterpret_cast<HandleBlock*>(h);
  std::free(block->data);
  delete block;
}
// A result of 0 means either an empty handle or one the host does not know.
std::uint64_t handleSize(PF_Handle h) { return known(h) ? reinterpret_cast<HandleBlock*>(h)->size : 0; }
A_long hostSprintf(A_char* buffer, const A_char* format, ...) {
  va_list args;
  va_start(args, format);
  // The limit is the effect message length and not the buffer's real size, so the caller must pass
  // a buffer of at least that many characters plus the terminator. The returned count is that of
  // the full text, even when it was cut.
  const int n = std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
  va_end(args);
  return n;
}

Host& host() { return *Host::current(); }

// Suites.
PF_Err clearFormats(PF_ProgPtr) {
  host().pixelFormats.clear();
  return 0;
}
PF_Err addFormat(PF_ProgPtr, PF_PixelFormat f) {
  host().pixelFormats.push_back(f);
  return 0;
}
// Serves both the world suite and the pixel format suite. The format is the one Frame::layer wrote
// into the record.
PF_Err worldFormat(const PF_EffectWorld* w, PF_PixelFormat* f) {
  if (!w || !f) return PF_Err_BAD_CALLBACK_PARAM;
  *f = w->pixel_format;
  return 0;
}
PF_Err setNoCache(PF_ProgPtr, A_long v) {
  host().noCacheOnLoad = v != 0;
  return 0;
}
PF_Err isRenderEngine(A_Boolean* engine) {
  *engine = host().app() == App::AfterEffectsRenderEngine ? 1 : 0;
  return 0;
}
PF_Err setOptionsName(PF_ProgPtr, const A_char* name) {
  host().optionsButton = name ? name : "";
  return 0;
}
// Hands out the memory behind the current handle, not a copy, so the pointer is good only until
// that sequence data is replaced or disposed of.
PF_Err constSequenceData(PF_ProgPtr, const void** data) {
  Host& h = host();
  *data = h.out.sequence_data ? *h.out.sequence_data : nullptr;
  return 0;
}
PF_Err updateParamUI(PF_ProgPtr, PF_ParamIndex index, const PF_ParamDef* def) {
  Host& h = host();
  // Index 0 is the input layer, which has no control to update, so the valid range is 1 to size -
  // 1.
  if (!def || index <= 0 || index >= static_cast<int>(h.params().size())) return PF_Err_BAD_CALLBACK_PARAM;
  UiUpdate u;
  u.index = index;
  u.def = *def;
  // The name is a fixed array that may be filled to its end without a terminator, hence the
  // bounded length.
  u.name.assign(def->name, strnlen(def->name, sizeof def->name));
  if (def->param_type == PF_Param_BUTTON && def->u.button_d.u_name) u.text = def->u.button_d.u_name;
  if (def->param_type == PF_Param_POPUP && def->u.pd.u_names) u.text = def->u.pd.u_names;
  // The stored record must not point at the effect's own strings, which may be gone after this
  // call, so the caption or item list is replaced by a copy the host keeps.
  PF_ParamDef kept = *def;
  if (def->param_type == PF_Param_BUTTON) kept.u.button_d.u_name = h.keep(def->u.button_d.u_name);
  if (def->param_type == PF_Param_POPUP) kept.u.pd.u_names = h.keep(def->u.pd.u_names);
  // Replaces the whole record, its value included, so the next command shows the effect exactly
  // what it passed here.
  h.params()[index] = kept;
  h.uiUpdates.push_back(std::move(u));
  return 0;
}
A_Err registerWithAEGP(void*, const A_char*, AEGP_PluginID* id) {
  // A scripted error returns before the id is written, so the effect gets no usable id from a
  // failed registration.
  if (host().registrationError) return host().registrationError;
  *id = 42;
  return 0;
}
A_Err newEffect(AEGP_PluginID, PF_ProgPtr, AEGP_EffectRefH* effect) {
  // A balance and not a total: disposeEffect counts down, so a value above 0 at the end means
  // references were left open.
  ++host().effectsOpen;
  *effect = reinterpret_cast<AEGP_EffectRefH>(0xEFFEC7);
  return 0;
}
A_Err disposeEffect(AEGP_EffectRefH) {
  --host().effectsOpen;
  return 0;
}
// The stream reference is the parameter index itself cast to a pointer, so index 3 becomes address
// 3. setStreamFlag casts it back, nothing is allocated, and it must never be dereferenced.
A_Err newStream(AEGP_PluginID, AEGP_EffectRefH, PF_ParamIndex index, AEGP_StreamRefH* stream) {
  *stream = reinterpret_cast<AEGP_StreamRefH>(static_cast<std::intptr_t>(index));
  return 0;
}
A_Err disposeStream(AEGP_StreamRefH) { return 0; }
A_Err setStreamFlag(AEGP_StreamRefH stream, A_long flag, A_Boolean, A_Boolean set) {
  // Other flags are accepted without being recorded, so the effect sees success for them too.
  if (flag == AEGP_DynStreamFlag_HIDDEN)
    host().dynamicHidden[static_cast<int>(reinterpret_cast<std::intptr_t>(stream))] = set != 0;
  return 0;
}
// Selector 1 writes three integers and the others one, so value must have room for what was asked.
// With the default versions, selector 1 gives 24, 1, 0 and selector 2 gives 7.
A_Err appInfo(std::int32_t selector, void* value) {
  Host& h = host();
  auto* v = static_cast<std::int32_t*>(value);
  if (selector == 0) {
    *v = h.app() == App::MediaEncoder  ? kAppInfoMediaEncoder
         : h.app() == App::PremierePro ? kAppInfoPremiere
                                       : kAppInfoAfterEffects;
  } else if (selector == 1) {
    v[0] = h.versions[0];
    v[1] = h.versions[1];
    v[2] = h.versions[2];
  } else if (selector == 2) {
    *v = h.versions[3];
  } else {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  return 0;
}

// Premiere's GPU suites.
namespace mtl = vtplatform::metal;

prSuiteError gpuDeviceInfo(std::uint32_t version, std::uint32_t index, PrGPUDeviceInfo* out) {
  Host& h = host();
  // Only the exact structure version is answered, as the record written below has that one layout.
  if (!out || version != kPrGPUDeviceInfoVersion) return suiteError_InvalidParms;
  *out = PrGPUDeviceInfo{};
  // The framework is whatever the script set, while the handles below are those of the simulated
  // Metal device in either case.
  out->outDeviceFramework = h.gpuFramework;
  // The first question about an index creates its device and queue; later ones get the same pair.
  mtl::CommandQueue& queue = h.gpuQueue(index);
  out->outDeviceHandle = mtl::DeviceHandle(*queue.device());
  out->outCommandQueueHandle = mtl::QueueHandle(queue);
  return suiteError_NoError;
}
prSuiteError gpuPPixData(PPixHand frame, void** out) {
  GpuFrame* f = GpuFrame::of(frame);
  // Only a bad frame or a null out is an error. A frame without GPU memory succeeds with a null
  // pointer, so the effect has to check the pointer as well as the result.
  if (!f || !out) return suiteError_InvalidParms;
  *out = f->memory ? mtl::BufferHandle(*f->memory) : nullptr;
  return suiteError_NoError;
}
prSuiteError ppixFormat(PPixHand frame, PrPixelFormat* out) {
  GpuFrame* f = GpuFrame::of(frame);
  if (!f || !out) return suiteError_InvalidParms;
  *out = f->format;
  return suiteError_NoError;
}
prSuiteError ppixBounds(PPixHand frame, prRect* out) {
  GpuFrame* f = GpuFrame::of(frame);
  if (!f || !out) return suiteError_InvalidParms;
  *out = prRect{0, 0, f->width, f->height};
  return suiteError_NoError;
}
prSuiteError ppixRowBytes(PPixHand frame, std::int32_t* out) {
  GpuFrame* f = GpuFrame::of(frame);
  if (!f || !out) return suiteError_InvalidParms;
  *out = f->rowBytes;
  return suiteError_NoError;
}
PrMemoryPtr newPtr(std::uint32_t size) {
  auto* p = static_cast<PrMemoryPtr>(std::calloc(1, size ? size : 1));
  // Only successful allocations count, and disposePtr skips null, so the counter returns to 0
  // exactly when each pointer has been given back.
  if (p) ++host().gpuLivePointers;
  return p;
}
void disposePtr(PrMemoryPtr p) {
  if (!p) return;
  std::free(p);
  --host().gpuLivePointers;
}
// Values as Premiere's GPU getter gives them: fixed sliders as floats,
// pop-ups 0-based (the parameter holds them 1-based, as After Effects does).
prSuiteError segmentParam(PrGPUNodeID node, std::int32_t index, PrTime, PrParam* out) {
  Host& h = host();
  // The GPU interface does not count the input layer, so its index 0 is host parameter 1. With
  // five host parameters, indices 0 to 3 are valid and 4 is refused.
  if (!out || node != h.gpuNode || index < 0 || index + 1 >= static_cast<int>(h.params().size()))
    return suiteError_InvalidParms;
  const PF_ParamDef& d = h.params()[index + 1];
  switch (d.param_type) {
    case PF_Param_FIX_SLIDER:
      // The slider holds 16.16 fixed point: a stored 98304 becomes 1.5.
      out->mFloat32 = static_cast<float>(d.u.fd.value / 65536.0);
      break;
    case PF_Param_POPUP:
      out->mInt32 = d.u.pd.value - 1;
      break;
    case PF_Param_CHECKBOX:
      out->mInt32 = d.u.bd.value;
      break;
    case PF_Param_SLIDER:
      out->mInt32 = d.u.sd.value;
      break;
    default:
      return suiteError_InvalidParms;
  }
  return suiteError_NoError;
}
prSuiteError nodeProperty(PrGPUNodeID node, const char* key, PrMemoryPtr* out) {
  Host& h = host();
  if (!out || !key || node != h.gpuNode) return suiteError_InvalidParms;
  *out = nullptr;
  // The output is nulled before this check, so an unknown property or an unset id leaves the
  // effect with a null pointer and not a stale one.
  if (std::string(key) != kVideoSegmentProperty_Effect_RuntimeInstanceID || !h.runtimeInstanceId)
    return suiteError_Fail;
  // The id travels as decimal text: 42 becomes "42", three bytes with its terminator. The effect
  // owns the copy and must return it through the memory suite, or gpuLivePointers stays above 0.
  const std::string text = std::to_string(*h.runtimeInstanceId);
  *out = newPtr(static_cast<std::uint32_t>(text.size() + 1));
  if (!*out) return suiteError_Fail;
  std::memcpy(*out, text.c_str(), text.size() + 1);
  return suiteError_NoError;
}
const SPBasicSuite* hostBasicSuite() { return host().basicSuite(); }

// These tables are filled by position, so the functions must stand in the order of the suite's
// members.
const PrSDKGPUDeviceSuite2 kGpuDeviceSuite{&gpuDeviceInfo, &gpuPPixData};
const PrSDKPPixSuite1 kPPixSuite{&ppixFormat, &ppixBounds, &ppixRowBytes};
const PrSDKMemoryManagerSuite4 kMemorySuite{&newPtr, &disposePtr};
const PrSDKVideoSegmentSuite9 kSegmentSuite{&segmentParam, &nodeProperty};
// Suites the GPU path acquires and does not call.
const std::int32_t kUncalledSuite = 0;

const PF_HandleSuite1 kHandleSuite{&newHandle, &lockHandle, &unlockHandle, &disposeHandle, &handleSize};
const PF_WorldSuite2 kWorldSuite{&worldFormat};
const PF_PixelFormatSuite1 kPixelFormatSuite{&clearFormats, &addFormat, &worldFormat};
const PF_CacheOnLoadSuite1 kCacheSuite{&setNoCache};
const PF_AppSuite6 kAppSuite{&isRenderEngine};
const PF_EffectUISuite1 kEffectUISuite{&setOptionsName};
const PF_EffectSequenceDataSuite1 kSequenceSuite{&constSequenceData};
const PF_ParamUtilsSuite3 kParamUtilsSuite{&updateParamUI};
const AEGP_UtilitySuite7 kUtilitySuite{&registerWithAEGP};
const AEGP_PFInterfaceSuite1 kPFInterfaceSuite{&newEffect};
const AEGP_EffectSuite2 kEffectSuite{&disposeEffect};
const AEGP_StreamSuite7 kStreamSuite{&newStream, &disposeStream};
const AEGP_DynamicStreamSuite2 kDynamicSuite{&setStreamFlag};
const AppInfoSuite3 kAppInfoSuite{&appInfo};

// The pointer has lost its type: the effect casts it to the structure that the name and version
// stand for, so each row must pair them with the matching table.
struct SuiteEntry {
  const char* name;
  std::int32_t version;
  const void* suite;
};
const SuiteEntry kSuites[] = {
    {kPFHandleSuite, kPFHandleSuiteVersion, &kHandleSuite},
    {kPFWorldSuite, kPFWorldSuiteVersion, &kWorldSuite},
    {kPFPixelFormatSuite, kPFPixelFormatSuiteVersion, &kPixelFormatSuite},
    {kPFCacheOnLoadSuite, kPFCacheOnLoadSuiteVersion, &kCacheSuite},
    {kPFAppSuite, kPFAppSuiteVersion, &kAppSuite},
    {kPFEffectUISuite, kPFEffectUISuiteVersion, &kEffectUISuite},
    {kPFEffectSequenceDataSuite, kPFEffectSequenceDataSuiteVersion, &kSequenceSuite},
    {kPFParamUtilsSuite, kPFParamUtilsSuiteVersion, &kParamUtilsSuite},
    {kAEGPUtilitySuite, kAEGPUtilitySuiteVersion, &kUtilitySuite},
    {kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion, &kPFInterfaceSuite},
    {kAEGPEffectSuite, kAEGPEffectSuiteVersion, &kEffectSuite},
    {kAEGPStreamSuite, kAEGPStreamSuiteVersion, &kStreamSuite},
    {kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion, &kDynamicSuite},
    {kMediaCoreAppInfoSuite, kMediaCoreAppInfoSuiteVersion, &kAppInfoSuite},
};
// Offered by Premiere Pro and Media Encoder only.
const SuiteEntry kGpuSuites[] = {
    {kPrSDKGPUDeviceSuite, kPrSDKGPUDeviceSuiteVersion, &kGpuDeviceSuite},
    {kPrSDKGPUImageProcessingSuite, kPrSDKGPUImageProcessingSuiteVersion, &kUncalledSuite},
    {kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion, &kMemorySuite},
    {kPrSDKPPixSuite, kPrSDKPPixSuiteVersion, &kPPixSuite},
    {kPrSDKPPix2Suite, kPrSDKPPix2SuiteVersion, &kUncalledSuite},
    {kPrSDKTransitionSuite, kPrSDKTransitionSuiteVersion, &kUncalledSuite},
    {kPrSDKVideoSegmentSuite, kPrSDKVideoSegmentSuiteVersion, &kSegmentSuite},
};

A_Err acquireSuite(const char* name, std::int32_t version, const void** suite) {
  *suite = nullptr;
  Host& h = host();
  const std::string n = name ? name : "";
  {
    // Renders on several threads may acquire suites at once, so appending to the record is
    // serialised. Reading it takes no lock and belongs after the renders.
    static std::mutex m;
    std::lock_guard lock(m);
    // Recorded before any check, so suites that are withheld or unknown appear in the list as
    // well.
    h.acquired.push_back(n);
  }
  if (h.withheld.count(n)) return PF_Err_MISSING_SUITE;
  // Premiere and Media Encoder offer no AEGP suites but the interface ones.
  for (const auto& s : kSuites) {
    // The version must match exactly; a request for another version of a known suite ends as a
    // missing suite.
    if (n == s.name && version == s.version) {
      *suite = s.suite;
      return 0;
    }
  }
  // An After Effects host skips this table, so there the GPU suites are reported missing just like
  // unknown ones.
  if (h.app() == App::PremierePro || h.app() == App::MediaEncoder) {
    for (const auto& s : kGpuSuites) {
      if (n == s.name && version == s.version) {
        *suite = s.suite;
        return 0;
      }
    }
  }
  return PF_Err_MISSING_SUITE;
}
// The suites are constants that live as long as the process, so there is nothing to count or free.
A_Err releaseSuite(const char*, std::int32_t) { return 0; }

// Interact callbacks.
PF_Err checkoutParam(PF_ProgPtr, PF_ParamIndex index, A_long time, A_long, A_u_long, PF_ParamDef* param) {
  Host& h = host();
  if (!param || index < 0 || index >= static_cast<int>(h.params().size())) return PF_Err_BAD_CALLBACK_PARAM;
  // The input layer is fetched from the clip at the requested time. Other parameters ignore the
  // time and give their current value, as the host keeps no keyframes.
  if (index == 0) {
    {
      static std::mutex m;
      std::lock_guard lock(m);
      // Noted before the scripted failure below, so a checkout that fails is still in the record.
      h.layerCheckouts.push_back(time);
    }
    if (h.failCheckouts.count(time)) return PF_Err_OUT_OF_MEMORY;
    Frame* f = h.frameAt(time);
    *param = PF_ParamDef{};
    param->param_type = PF_Param_LAYER;
    // No frame at this time is not an error: the effect gets success with an empty layer and has
    // to handle that itself.
    if (f) param->u.ld = f->layer();
    return 0;
  }
  *param = h.params()[index];
  return 0;
}
PF_Err checkinParam(PF_ProgPtr, PF_ParamDef*) {
  // Shared with checkinPixels, so the count covers parameter and pixel check-ins together; it is
  // atomic because renders may run in parallel.
  ++host().checkins;
  return 0;
}
PF_Err addParam(PF_ProgPtr, PF_ParamIndex index, PF_ParamDef* def) {
  Host& h = host();
  // Only -1, meaning append, is accepted. The order of the calls thus fixes the indices, and as
  // the input layer already holds 0, the first parameter added becomes 1.
  if (!def || index != -1) return PF_Err_BAD_CALLBACK_PARAM;
  PF_ParamDef kept = *def;
  if (def->param_type == PF_Param_BUTTON) kept.u.button_d.u_name = h.keep(def->u.button_d.u_name);
  if (def->param_type == PF_Param_POPUP) kept.u.pd.u_names = h.keep(def->u.pd.u_names);
  if (def->param_type == PF_Param_CHECKBOX) kept.u.bd.u_name = h.keep(def->u.bd.u_name);
  // Growing the vector may move its records, so parameter pointers taken earlier are no longer
  // valid. For this reason the pointer array is rebuilt for each command.
  h.params().push_back(kept);
  return 0;
}

// Smart render callbacks.
PF_Err checkoutLayer(PF_ProgPtr, PF_ParamIndex index, A_long, const PF_RenderRequest* req, A_long time, A_long,
                     A_u_long, PF_CheckoutResult* result) {
  Host& h = host();
  // Only the input layer can be checked out. The checkout id is not stored, and checkoutPixels
  // later accepts id 0 alone.
  if (index != 0 || !result) return PF_Err_BAD_CALLBACK_PARAM;
  Frame* f = h.frameAt(time);
  if (!f) return PF_Err_BAD_CALLBACK_PARAM;
  // The requested rectangle is ignored and the whole frame is offered: a 1920 x 1080 source gives
  // 0, 0, 1920, 1080 whatever the effect asked for.
  result->result_rect = PF_LRect{0, 0, f->width, f->height};
  result->max_result_rect = result->result_rect;
  return 0;
}
PF_Err checkoutPixels(PF_ProgPtr, A_long id, PF_EffectWorld** pixels) {
  Host& h = host();
  (void)h;
  // The frames are thread-local, so the effect has to ask on the thread that received the render
  // command; on another thread input is null and this fails.
  if (id != 0 || !tSmart.input) return PF_Err_BAD_CALLBACK_PARAM;
  tSmart.inputWorld = tSmart.input->layer();
  *pixels = &tSmart.inputWorld;
  return 0;
}
PF_Err checkinPixels(PF_ProgPtr, A_long) {
  ++host().checkins;
  return 0;
}
PF_Err checkoutOutput(PF_ProgPtr, PF_EffectWorld** output) {
  Host& h = host();
  (void)h;
  if (!tSmart.output) return PF_Err_BAD_CALLBACK_PARAM;
  // The record points into the caller's frame, so what the effect writes lands directly in the
  // output without a copy back.
  tSmart.outputWorld = tSmart.output->layer();
  *output = &tSmart.outputWorld;
  return 0;
}

}  // namespace

const char* appName(App app) {
  switch (app) {
    case App::AfterEffects:
      return "aftereffects";
    case App::AfterEffectsRenderEngine:
      return "renderengine";
    case App::PremierePro:
      return "premiere";
    case App::MediaEncoder:
      return "mediaencoder";
  }
  return "";
}

// Inverts appName by trying each value, so the match is exact and case-sensitive. A new App value
// has to be added to this list to be found.
std::optional<App> appFromName(const std::string& name) {
  for (App a : {App::AfterEffects, App::AfterEffectsRenderEngine, App::PremierePro, App::MediaEncoder})
    if (name == appName(a)) return a;
  return std::nullopt;
}

// Counts for the whole process and not for one host, and includes sequence data that a Host still
// holds.
std::size_t liveHandles() {
  std::lock_guard lock(handleMutex());
  return handles().size();
}

int Frame::pixelBytes(PF_PixelFormat format) {
  switch (format) {
    case PF_PixelFormat_ARGB32:
    case PrPixelFormat_BGRA_4444_8u:
    case PrPixelFormat_VUYA_4444_8u:
      return 4;
    case PF_PixelFormat_ARGB64:
      return 8;
    // Anything not listed counts as four 32-bit samples, so a new smaller format needs its own
    // case or its rows come out too wide.
    default:
      return 16;
  }
}

Frame Frame::make(PF_PixelFormat format, int width, int height, bool upward, int padding) {
  Frame f;
  f.format = format;
  f.width = width;
  f.height = height;
  // Three pixels of 4 bytes with a padding of 4 give a stride of 16. Stored upwards, rowBytes
  // becomes -16, while the storage is still sized by the positive stride.
  const int stride = width * pixelBytes(format) + padding;
  f.rowBytes = upward ? -stride : stride;
  f.storage.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(std::max(height, 0)), 0);
  return f;
}

unsigned char* Frame::row(int y) {
  const int stride = rowBytes < 0 ? -rowBytes : rowBytes;
  // With three upward rows, picture row 0 is stored row 2. Adding the negative rowBytes to its
  // address then leads to stored row 1, which is picture row 1.
  const int stored = rowBytes < 0 ? height - 1 - y : y;
  return storage.data() + static_cast<std::size_t>(stored) * static_cast<std::size_t>(stride);
}
const unsigned char* Frame::row(int y) const { return const_cast<Frame*>(this)->row(y); }

// A view and not a copy: it is valid only while the frame exists and its storage is not resized.
PF_LayerDef Frame::layer() {
  PF_LayerDef l;
  l.width = width;
  l.height = height;
  l.rowbytes = rowBytes;
  // An empty upward frame would make row(0) look for stored row -1, so without rows the storage's
  // own pointer is used.
  l.data = height > 0 ? row(0) : storage.data();
  l.pixel_format = format;
  l.extent_hint = PF_LRect{0, 0, width, height};
  return l;
}

Bundle::Bundle(const std::filesystem::path& bundle) {
  const std::string name = bundle.stem().string();
  const auto so = bundle / "Contents" / "Linux-x86-64" / (name + ".so");
  std::error_code ec;
  // The error-code form makes an unreadable path count as no directory, so the caller gets the
  // runtime_error below rather than a filesystem exception.
  if (!std::filesystem::is_directory(bundle, ec))
    throw std::runtime_error("no Adobe bundle at '" + bundle.string() + "'");
  // Comes before dlopen, since loading a shared object already runs its initialisers.
  ofxhost::checkLoadableBundle(so);
  // Resolving functions now makes a missing one fail here and not in the middle of a command;
  // local scope keeps the module's symbols from serving libraries loaded later.
  library = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) throw std::runtime_error("cannot load " + so.string() + ": " + dlerror());
  effectMain = reinterpret_cast<PF_EffectMainFn>(dlsym(library, "EffectMain"));
  pluginData = reinterpret_cast<PF_PluginDataEntryFn>(dlsym(library, "PluginDataEntryFunction2"));
  gpuFilterEntry = reinterpret_cast<PrGPUFilterEntryFn>(dlsym(library, "xGPUFilterEntry"));
  if (!effectMain || !pluginData) {
    // A constructor that throws gets no destructor call, so the module is closed by hand.
    dlclose(library);
    throw std::runtime_error(so.string() + " exports no EffectMain or PluginDataEntryFunction2");
  }
  // A failed registration does not throw; its result is kept for the caller to check. The callback
  // copies each text, turning null into an empty string, so info does not depend on the effect's
  // memory.
  registrationResult = pluginData(
      &info,
      [](void* p, const PF_PluginInfo* i) -> PF_Err {
        auto* out = static_cast<Info*>(p);
        auto s = [](const char* t) { return std::string(t ? t : ""); };
        *out = Info{s(i->name), s(i->match_name),     s(i->category),       s(i->entry_point), s(i->support_url),
                    i->kind,    i->api_version_major, i->api_version_minor, i->reserved_info};
        return 0;
      },
      nullptr, nullptr);
}

// Like the Adobe hosts, ours never unloads an effect module: what the module
// keeps for the life of the process (its bundle registry among them) stays
// reachable.
Bundle::~Bundle() = default;

Host::Host(Bundle& bundle, App app) : _bundle(bundle), _app(app) {
  gHost = this;
  _utils = PF_UtilCallbacks{&newHandle, &lockHandle, &unlockHandle, &disposeHandle, &handleSize, &hostSprintf};
  _basic = SPBasicSuite{&acquireSuite, &releaseSuite};
  in.inter = PF_InteractCallbacks{&checkoutParam, &checkinParam, &addParam};
  // The effect is given the addresses of members here and below, which is one reason a Host must
  // not be copied or moved.
  in.utils = &_utils;
  // The callbacks in these tables ignore this reference and use the current host instead.
  in.effect_ref = this;
  in.appl_id = app == App::PremierePro || app == App::MediaEncoder ? kAppIdPremiere : kAppInfoAfterEffects;
  // One time unit is a frame at 24 per second: time 12 is half a second, and the total of 10 lasts
  // 10/24 of a second.
  in.time_step = 1;
  in.local_time_step = 1;
  in.time_scale = 24;
  in.total_time = 10;
  in.pica_basicP = &_basic;
  _plugUtils.getSPBasicSuite = &hostBasicSuite;
  _piSuites = piSuites{1, &_plugUtils};
  PF_ParamDef layer{};
  layer.param_type = PF_Param_LAYER;
  // Takes index 0 before the effect adds anything, so that its own parameters start at 1.
  _params.push_back(layer);
}

Host::~Host() {
  // Like Premiere, the GPU entry is shut down before the host's devices go.
  if (gpuInstance.ioPrivatePluginData) gpuDisposeInstance();
  // Runs after the instance is disposed of and before the members are destroyed, so the simulated
  // devices still exist while the effect cleans up.
  if (_gpuStarted) gpuEntry(false);
  // If another host has become current in the meantime, it keeps its place.
  if (gHost == this) gHost = nullptr;
}

Host* Host::current() { return gHost; }

const char* Host::keep(const char* text) {
  if (!text) return nullptr;
  // A deque does not move its elements when it grows at the end, so pointers returned earlier stay
  // valid until the host is destroyed. In a vector, short strings would move together with their
  // characters.
  _texts.emplace_back(text);
  return _texts.back().c_str();
}

Frame* Host::frameAt(A_long time) { return clip ? clip(time) : nullptr; }

void Host::_refreshPointers() {
  _pointers.clear();
  for (auto& p : _params) _pointers.push_back(&p);
  in.num_params = static_cast<A_long>(_params.size());
}

// Writes the shared in record and pointer array, so it must not run beside other commands;
// parallel renders go through _call.
PF_Err Host::command(PF_Cmd cmd, void* extra, PF_LayerDef* output) {
  gHost = this;
  _refreshPointers();
  in.global_data = out.global_data;
  in.sequence_data = out.sequence_data;
  return _bundle.effectMain(cmd, &in, &out, _pointers.data(), output, extra);
}

PF_Err Host::globalSetup() { return command(PF_Cmd_GLOBAL_SETUP); }
PF_Err Host::paramsSetup() { return command(PF_Cmd_PARAMS_SETUP); }
PF_Err Host::sequenceSetup() {
  // A new sequence replaces the host's record of the old one.
  PF_Handle old = out.sequence_data;
  const PF_Err err = command(PF_Cmd_SEQUENCE_SETUP);
  // The old handle is freed only if the effect put another in its place. If the effect already
  // disposed of it, disposeHandle finds it unknown and does nothing.
  if (old && old != out.sequence_data) disposeHandle(old);
  return err;
}

std::vector<unsigned char> Host::flatten() {
  command(PF_Cmd_SEQUENCE_FLATTEN);
  std::vector<unsigned char> bytes;
  if (out.sequence_data && *out.sequence_data && out.flat_sdata_size > 0) {
    const auto* p = static_cast<const unsigned char*>(*out.sequence_data);
    // Never reads past the handle: if the effect claims 100 bytes but the handle holds 64, 64 are
    // taken. The check for a positive size above keeps a negative one from turning huge in the
    // cast.
    const std::size_t n =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(out.flat_sdata_size), handleSize(out.sequence_data));
    bytes.assign(p, p + n);
  }
  return bytes;
}

PF_Err Host::sequenceResetup(const std::optional<std::vector<unsigned char>>& restored) {
  if (out.sequence_data) disposeHandle(out.sequence_data);
  out.sequence_data = nullptr;
  if (restored) {
    // Empty restored data still yields a handle, of size 0, which the effect can tell from the
    // null it gets when nothing was restored.
    out.sequence_data = newHandle(restored->size());
    if (!restored->empty()) std::memcpy(*out.sequence_data, restored->data(), restored->size());
  }
  return command(PF_Cmd_SEQUENCE_RESETUP);
}

PF_Err Host::sequenceSetdown() {
  const PF_Err err = command(PF_Cmd_SEQUENCE_SETDOWN);
  // The host only forgets the handle here. Disposing of it during setdown is up to the effect, and
  // if it does not, liveHandles still counts it.
  out.sequence_data = nullptr;
  return err;
}

PF_Err Host::globalSetdown() {
  const PF_Err err = command(PF_Cmd_GLOBAL_SETDOWN);
  out.global_data = nullptr;
  return err;
}

PF_Err Host::userChanged(int index) {
  // Lives on this stack frame, so the effect may use it only during the command.
  PF_UserChangedParamExtra extra{index};
  return command(PF_Cmd_USER_CHANGED_PARAM, &extra);
}

PF_Err Host::updateParamsUI() { return command(PF_Cmd_UPDATE_PARAMS_UI); }
PF_Err Host::about() { return command(PF_Cmd_ABOUT); }

PF_Err Host::_call(PF_Cmd cmd, PF_InData& data, void* extra, PF_LayerDef* output) {
  // Writes only on a change, so parallel renders of a host that is already current just read the
  // pointer.
  if (gHost != this) gHost = this;
  // A pointer array of its own keeps renders on other threads from clearing it during the call.
  // The records it points to are shared, so no parameter may be added or changed while renders
  // run.
  std::vector<PF_ParamDef*> pointers;
  for (auto& p : _params) pointers.push_back(&p);
  data.num_params = static_cast<A_long>(_params.size());
  data.global_data = out.global_data;
  data.sequence_data = out.sequence_data;
  return _bundle.effectMain(cmd, &data, &out, pointers.data(), output, extra);
}

PF_Err Host::smartRender(A_long time, Frame& output) {
  // The copy gives each render its own current time and leaves the shared in record as it was.
  PF_InData data = in;
  data.current_time = time;
  Frame* input = frameAt(time);
  // Without a source frame the effect is not called at all.
  if (!input) return PF_Err_BAD_CALLBACK_PARAM;
  PF_PreRenderInput preIn{};
  preIn.output_request.rect = PF_LRect{0, 0, output.width, output.height};
  preIn.output_request.channel_mask = 0xF;
  PF_PreRenderOutput preOut{};
  PF_PreRenderCallbacks preCb{&checkoutLayer};
  PF_PreRenderExtra pre{&preIn, &preOut, &preCb};
  PF_Err err = _call(PF_Cmd_SMART_PRE_RENDER, data, &pre, nullptr);
  if (err == PF_Err_NONE) {
    // Whatever the pre-render stored travels to the render through this pointer. A failed
    // pre-render skips the render command altogether.
    PF_SmartRenderInput renderIn{preOut.pre_render_data, 0};
    PF_SmartRenderCallbacks cb{&checkoutPixels, &checkinPixels, &checkoutOutput};
    PF_SmartRenderExtra smart{&renderIn, &cb};
    tSmart.input = input;
    tSmart.output = &output;
    err = _call(PF_Cmd_SMART_RENDER, data, &smart, nullptr);
    // Clears the frames so that a late checkout on this thread fails and does not reach a frame
    // the caller may have released.
    tSmart = SmartFrames{};
  }
  // Runs after a failure as well, since the effect may have allocated its data before it reported
  // the error.
  if (preOut.pre_render_data && preOut.delete_pre_render_data_func)
    preOut.delete_pre_render_data_func(preOut.pre_render_data);
  return err;
}

PF_Err Host::premiereRender(Frame& input, Frame& output) {
  _params[0].u.ld = input.layer();
  PF_LayerDef out = output.layer();
  const PF_Err err = command(PF_Cmd_RENDER, nullptr, &out);
  // Removes the pointer into the caller's frame, which need not outlive this call.
  _params[0].u.ld = PF_LayerDef{};
  return err;
}

mtl::CommandQueue& Host::gpuQueue(std::uint32_t index) {
  static std::mutex m;
  std::lock_guard lock(m);
  // Entries are never removed and a map does not move them, so the returned reference stays good
  // for the life of the host.
  auto& queue = _gpus[index];
  if (!queue) {
    mtl::DeviceTraits traits;
    traits.name = "Simulated GPU " + std::to_string(index);
    queue = mtl::Device::create(traits)->newCommandQueue();
  }
  return *queue;
}

mtl::Device& Host::gpuDevice(std::uint32_t index) { return *gpuQueue(index).device(); }

GpuFrame Host::gpuFrame(PrPixelFormat format, int width, int height, int rowBytes, const void* bytes, bool withMemory) {
  GpuFrame f;
  f.format = format;
  f.width = width;
  f.height = height;
  f.rowBytes = rowBytes;
  const std::size_t size =
      static_cast<std::size_t>(std::max(rowBytes, 0)) * static_cast<std::size_t>(std::max(height, 0));
  // A size of zero leaves the frame without memory even if memory was asked for. Otherwise bytes
  // must hold rowBytes x height, for example 64 x 2 = 128 bytes.
  if (withMemory && size > 0) {
    mtl::Device& device = gpuDevice(gpuDeviceIndex);
    std::vector<unsigned char> zeros;
    if (!bytes) {
      zeros.assign(size, 0);
      bytes = zeros.data();
    }
    f.memory = device.newBuffer(bytes, size, mtl::StorageMode::Private);
  }
  return f;
}

// Reads through the device of the current gpuDeviceIndex, so the index must still be the one the
// frame was made with. An empty result stands both for a frame without memory and for a failed
// copy.
std::vector<unsigned char> Host::gpuBytes(const GpuFrame& frame) {
  std::vector<unsigned char> bytes;
  if (!frame.memory) return bytes;
  // Private memory is read back through a shared buffer, as a host does.
  mtl::Device& device = gpuDevice(gpuDeviceIndex);
  auto shared = device.newBuffer(frame.memory->length(), mtl::StorageMode::Shared);
  auto commands = shared ? gpuQueue(gpuDeviceIndex).commandBuffer() : nullptr;
  auto* blit = commands ? commands->blitCommandEncoder() : nullptr;
  if (!blit) return bytes;
  blit->copyFromBuffer(frame.memory.get(), 0, shared.get(), 0, frame.memory->length());
  blit->endEncoding();
  commands->commit();
  // The copy runs asynchronously after the commit, so the shared buffer may be read only once it
  // has completed.
  commands->waitUntilCompleted();
  if (commands->status() != mtl::CommandBufferStatus::Completed) return bytes;
  const auto* p = static_cast<const unsigned char*>(shared->contents());
  bytes.assign(p, p + shared->length());
  return bytes;
}

prSuiteError Host::gpuEntry(bool startup) {
  gHost = this;
  if (!_bundle.gpuFilterEntry) return suiteError_NotImplemented;
  std::int32_t index = 0;
  const prSuiteError err = _bundle.gpuFilterEntry(1, &index, startup ? 1 : 0, &_piSuites, &gpuFilter, &gpuInfo);
  // Set only by a successful start-up and cleared by any shutdown, so the destructor sends a
  // shutdown only when one is still owed.
  _gpuStarted = startup && err == suiteError_NoError;
  return err;
}

prSuiteError Host::gpuCreateInstance() {
  gHost = this;
  // The function table is filled by gpuEntry, so before a start-up this reports not implemented.
  if (!gpuFilter.CreateInstance) return suiteError_NotImplemented;
  // Starts from a fresh record with null private data. A previous instance must be disposed of
  // first, or its data is lost; the destructor also goes by that pointer.
  gpuInstance = PrGPUFilterInstance{&_piSuites, gpuDeviceIndex, gpuNode, nullptr};
  return gpuFilter.CreateInstance(&gpuInstance);
}

prSuiteError Host::gpuDisposeInstance() {
  gHost = this;
  if (!gpuFilter.DisposeInstance) return suiteError_NotImplemented;
  return gpuFilter.DisposeInstance(&gpuInstance);
}

std::vector<PrGPUFilterFrameDependency> Host::gpuDependencies(const PrGPUFilterRenderParams& params) {
  gHost = this;
  std::vector<PrGPUFilterFrameDependency> found;
  if (!gpuFilter.GetFrameDependencies) return found;
  std::int32_t query = 0;
  for (int asked = 0; asked < 16; ++asked) {
    PrGPUFilterFrameDependency d{};
    const std::int32_t before = query;
    if (gpuFilter.GetFrameDependencies(&gpuInstance, &params, &query, &d) != suiteError_NoError) break;
    if (d.outDependencyType != 0) found.push_back(d);
    // An unchanged query index means the effect has no more to say, but the answer it just gave
    // has already been kept. If the index goes from 0 to 1 and then stays at 1, two questions were
    // asked.
    if (query == before) break;
  }
  return found;
}

prSuiteError Host::gpuRender(const PrGPUFilterRenderParams& params, const std::vector<GpuFrame*>& inputs,
                             GpuFrame& output) {
  gHost = this;
  if (!gpuFilter.Render) return suiteError_NotImplemented;
  std::vector<PPixHand> handles;
  // A missing input is passed on as a null handle in its place, so the positions of the others do
  // not shift. The frames must not move until the render returns.
  for (GpuFrame* f : inputs) handles.push_back(f ? f->handle() : nullptr);
  PPixHand out = output.handle();
  return gpuFilter.Render(&gpuInstance, &params, handles.data(), handles.size(), &out);
}

int Host::indexOf(const std::string& name) const {
  for (std::size_t i = 1; i < _params.size(); ++i) {
    const PF_ParamDef& p = _params[i];
    std::string n(p.name, strnlen(p.name, sizeof p.name));
    // A checkbox named with a single space is looked up by its caption instead. Of several
    // parameters with the same name, the first is found.
    if (p.param_type == PF_Param_CHECKBOX && n == " " && p.u.bd.u_name) n = p.u.bd.u_name;
    if (n == name) return static_cast<int>(i);
  }
  return -1;
}

void Host::setValue(int index, double value) {
  // Also swallows the -1 that indexOf returns for an unknown name, so a misspelt name changes
  // nothing and gives no error.
  if (index <= 0 || index >= static_cast<int>(_params.size())) return;
  PF_ParamDef& p = _params[index];
  switch (p.param_type) {
    case PF_Param_FIX_SLIDER:
      // 1.5 is stored as 98304; anything finer than 1/65536 is cut towards zero.
      p.u.fd.value = static_cast<PF_Fixed>(value * 65536.0);
      break;
    case PF_Param_POPUP:
      // The user's item 2 is stored as 3, the counterpart of the subtraction in segmentParam.
      p.u.pd.value = static_cast<A_long>(value) + 1;
      break;  // value: 0-based item
    default:
      p.u.sd.value = static_cast<A_long>(value);
      break;
  }
  // Only marks the change. The effect hears of it when the caller sends a command such as
  // userChanged.
  p.change_flags = PF_ChangeFlag_CHANGED_VALUE;
}

std::optional<std::uint64_t> Host::instanceId() const {
  if (!out.sequence_data || !*out.sequence_data || handleSize(out.sequence_data) < 8) return std::nullopt;
  std::uint64_t id;
  // Copied bytewise because the effect's memory is untyped; the id is the first eight bytes in the
  // machine's own byte order, which is why shorter data gives none.
  std::memcpy(&id, *out.sequence_data, sizeof id);
  return id;
}

}  // namespace aehost
