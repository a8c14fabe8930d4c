// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The CPU render paths: the smart pre-render and render of After Effects,
// and the classic render of Premiere Pro and Media Encoder.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "app/video_application.h"
#include "foundation/tracer.h"
#include "parallelsdk/cpu_device.h"
#include "pluginroot/adobe/effect.h"
#include "pluginroot/adobe/suites.h"
#include "pluginroot/process_data.h"

// Renders frames on the CPU for After Effects and for Premiere Pro and Media Encoder. In After
// Effects, smartPreRender reads the parameters and leaves them with the host, and SmartRender
// later picks them up, gathers neighbour frames and calls the product. premiereRender does
// everything in one call on a single frame and copes with rows stored upwards. Both renders fill a
// ProcessDataDescriptor, set the product's switches and pass on any message the product left.
// Checkouts in SmartRender are undone by scope guards, so early returns and exceptions release
// them too.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace video {

namespace {

// A message the product left for the user, shown through the command's
// message text (the host displays it after the command).
void showHostMessage(const vBase& product, PF_OutData* out_data) {
  const auto message = product.takeHostMessage();
  if (!message || !out_data) return;
  out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
  // One byte of the host's buffer is held back for the terminator, so a longer message is cut to
  // fit.
  const std::size_t n = std::min(message->size(), sizeof out_data->return_msg - 1);
  std::memcpy(out_data->return_msg, message->data(), n);
  out_data->return_msg[n] = '\0';
}

using VT_NS::CVideoApplication;

struct Format {
  int pixelBytes;
  common::ImagePixelType layout;
};

// The 8-bit and float formats share one layout value, so pixelBytes, 4 against 16, is what tells
// them apart.
std::optional<Format> aeFormat(PF_PixelFormat f) {
  switch (f) {
    case PF_PixelFormat_ARGB32:
      return Format{4, common::kPixelARGB};
    case PF_PixelFormat_ARGB64:
      return Format{8, common::kPixelARGB15};
    case PF_PixelFormat_ARGB128:
      return Format{16, common::kPixelARGB};
    default:
      return std::nullopt;
  }
}

// As in aeFormat, depth shows only in pixelBytes: BGRA is the layout for both the 4-byte and the
// 16-byte pixel. An unlisted format gives nullopt and fails the render.
std::optional<Format> premiereFormat(PF_PixelFormat f) {
  switch (f) {
    case PrPixelFormat_BGRA_4444_8u:
      return Format{4, common::kPixelBGRA};
    case PrPixelFormat_VUYA_4444_8u:
      return Format{4, common::kPixelVUYA};
    case PrPixelFormat_BGRA_4444_32f:
      return Format{16, common::kPixelBGRA};
    case PrPixelFormat_VUYA_4444_32f:
      return Format{16, common::kPixelVUYA};
    default:
      return std::nullopt;
  }
}

bool emptyRect(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// An empty target is replaced, not united, since its coordinates carry no area. Uniting 0,0,0,0
// with 100,50,300,200 would stretch the result to the origin; here it becomes exactly the added
// rectangle.
void mergeRect(PF_LRect& into, const PF_LRect& add) {
  if (emptyRect(into)) {
    into = add;
  } else if (!emptyRect(add)) {
    into.left = std::min(into.left, add.left);
    into.top = std::min(into.top, add.top);
    into.right = std::max(into.right, add.right);
    into.bottom = std::max(into.bottom, add.bottom);
  }
}

void setSwitches(vBase& product) {
  product.silentMode = CVideoApplication::IsSilentMode();
  product.previewOff = CVideoApplication::TurnOffPreview() && product.silentMode;
  product.enableCache = CVideoApplication::EnableCache();
  product.enableDC = CVideoApplication::EnableDC();
}

// Copies the row bytes as they are and sets neither flip nor totalRows; layers that may run
// upwards go through premiereLayer instead.
common::Dimensions worldDims(const PF_EffectWorld& w, const Format& f) {
  common::Dimensions d;
  d.width = w.width;
  d.rows = w.height;
  d.rowBytes = w.rowbytes;
  d.pixelBytes = f.pixelBytes;
  d.planes = 1;
  d.pixelType = f.layout;
  return d;
}

// A Premiere layer with its own geometry: negative row bytes store the rows
// upwards, so the view starts at the lowest-addressed row and flips.
struct FlippedLayer {
  void* data = nullptr;
  common::Dimensions dims;
};

// With height 1080 and row bytes -7680, the start moves back 1079 * 7680 = 8286720 bytes to the
// lowest address, and the view has row bytes 7680 with flip 1. Data and dims belong together:
// using one without the other reads the wrong rows.
FlippedLayer premiereLayer(const PF_LayerDef& layer, const Format& f) {
  FlippedLayer out;
  // Widened to 64 bits so that negating the smallest 32-bit value does not overflow.
  std::int64_t r = layer.rowbytes;
  unsigned char* p = static_cast<unsigned char*>(layer.data);
  bool upward = false;
  if (r < 0) {
    if (p && layer.height > 0) p += std::int64_t{layer.height - 1} * r;
    r = -r;
    upward = true;
  }
  out.data = p;
  out.dims.flip = upward ? 1 : 0;
  out.dims.width = layer.width;
  out.dims.rows = layer.height;
  // Only a magnitude of 2147483648 fails to fit, and it is reported as 0.
  out.dims.rowBytes = r > INT32_MAX ? 0 : static_cast<std::int32_t>(r);
  out.dims.pixelBytes = f.pixelBytes;
  out.dims.planes = 1;
  out.dims.totalRows = layer.height;
  out.dims.pixelType = f.layout;
  return out;
}

// Uses the vertical downsample ratio alone, so half resolution, 1/2, becomes the pair 1, 2.
std::pair<int, int> scaleOf(const PF_InData* in_data) {
  return {in_data->downsample_y.num, static_cast<int>(in_data->downsample_y.den)};
}

}  // namespace

PF_Err smartPreRender(const AERegistration& reg, PF_InData* in_data, PF_OutData* out_data, PF_PreRenderExtra* extra) {
  if (!in_data || !extra || !extra->input || !extra->output || !extra->cb || !extra->cb->checkout_layer)
    return PF_Err_BAD_CALLBACK_PARAM;
  const PF_RenderRequest request = extra->input->output_request;
  extra->output->flags |= PF_RenderOutputFlag_GPU_RENDER_POSSIBLE;
  auto adapter = vAEX::make(reg.factory, reg.settingsId);
  auto values = adapter->readParams(in_data);
  if (!values) return PF_Err_OUT_OF_MEMORY;
  // Ownership passes to the host here, which frees the values through the delete function set on
  // the next line. That holds even if the checkout below fails, so they must not be freed in this
  // function.
  extra->output->pre_render_data = values.release();
  extra->output->delete_pre_render_data_func = &DisposePreRenderData;

  PF_CheckoutResult checkout{};
  // The input is requested with the same area as the output. The checkout id, the second 0, is the
  // one SmartRender uses to fetch and check in the pixels.
  const PF_Err err = extra->cb->checkout_layer(in_data->effect_ref, 0, 0, &request, in_data->current_time,
                                               in_data->time_step, in_data->time_scale, &checkout);
  // The checkout result starts zeroed, so if a failed checkout writes nothing, the empty rectangle
  // adds no area.
  mergeRect(extra->output->result_rect, checkout.result_rect);
  mergeRect(extra->output->max_result_rect, checkout.max_result_rect);
  return err;
}

PF_Err SmartRender(const AERegistration& reg, PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra,
                   bool gpu) {
  if (!in_data || !extra || !extra->input || !extra->cb) return PF_Err_BAD_CALLBACK_PARAM;
  auto* data = static_cast<InternalData*>(extra->input->pre_render_data);
  if (!data) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  // The GPU command is never asked for: no GPU render is announced.
  if (gpu) return PF_Err_UNRECOGNIZED_PARAM_TYPE;
  PF_SmartRenderCallbacks& cb = *extra->cb;

  PF_EffectWorld* input = nullptr;
  PF_Err err = cb.checkout_layer_pixels(in_data->effect_ref, 0, &input);
  // Checks the input layer in on every way out of the block, including a thrown MissingSuite. An
  // error from the check-in is stored only when the render itself had none, so the first failure
  // is kept.
  struct CheckIn {
    PF_SmartRenderCallbacks& cb;
    PF_ProgPtr ref;
    PF_Err* err;
    ~CheckIn() {
      const PF_Err e = cb.checkin_layer_pixels(ref, 0);
      if (*err == PF_Err_NONE) *err = e;
    }
  };
  PF_Err result = PF_Err_NONE;
  {
    CheckIn checkIn{cb, in_data->effect_ref, &result};
    HostSuite<PF_WorldSuite2> worlds(in_data, kPFWorldSuite, kPFWorldSuiteVersion);
    if (!worlds) throw MissingSuite{PF_Err_MISSING_SUITE};
    PF_PixelFormat format = 0;
    PF_EffectWorld* output = nullptr;
    if (err == PF_Err_NONE && input) err = worlds->PF_GetPixelFormat(input, &format);
    if (err == PF_Err_NONE && input) err = cb.checkout_output(in_data->effect_ref, &output);
    // Each step above runs only if the one before succeeded, so a failed checkout or format query
    // leaves a pointer null and ends here.
    if (!output || !input) {
      result = PF_Err_UNRECOGNIZED_PARAM_TYPE;
      return result;
    }
    const std::optional<Format> f = aeFormat(format);
    if (!f) {
      VT_NS::helper::Tracer::println("+++++++ AE WxHxBppxRowBytes PF_Err_UNRECOGNIZED_PARAM_TYPE");
      // Nothing can be rendered in a format we do not know.
      result = err != PF_Err_NONE ? err : PF_Err_UNRECOGNIZED_PARAM_TYPE;
      return result;
    }

    auto adapter = vAEX::make(reg.factory, reg.settingsId);
    vBase& product = adapter->base();
    const int n = product.temporalSize(data->values);
    const A_long t = in_data->current_time;
    const A_long s = in_data->time_step;
    const A_long e = in_data->total_time;
    std::map<std::int64_t, void*> frames{{t, input->data}};
    std::vector<std::int64_t> candidates{t};
    for (int k = 1; k <= 3; ++k) {
      // Times are computed in 64 bits, since adding three steps to a 32-bit time could overflow.
      candidates.push_back(std::int64_t{t} - std::int64_t{k} * s);
      candidates.push_back(std::int64_t{t} + std::int64_t{k} * s);
    }
    // Neighbours stay checked out until the render is done.
    std::vector<PF_ParamDef> checkedOut;
    // At most six neighbours are taken, so this reservation is enough and recording a checkout
    // does not have to allocate.
    checkedOut.reserve(6);
    PF_Err neighbourErr = PF_Err_NONE;
    if (n >= 2) {
      const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n - 1), 6);
      // The nearest neighbours are chosen first and then visited in time order. A temporal size of
      // 4 takes t - s, t + s and t - 2s, and the set visits t - 2s, t - s, t + s.
      const std::set<std::int64_t> wanted(candidates.begin() + 1, candidates.begin() + 1 + take);
      bool failed = false;
      for (const std::int64_t c : wanted) {
        if (frames.count(c)) continue;
        // Times outside the clip are fetched from its nearest end but stay listed under their own
        // time. With t = 1 and s = 1, the candidate -1 fetches time 0; with t = 0 it fetches t
        // itself, so the input is reused without a checkout.
        const std::int64_t fetch = c < 0 ? 0 : std::min<std::int64_t>(c, std::int64_t{e} - s);
        if (fetch == t || failed || !in_data->inter.checkout_param) {
          frames[c] = input->data;
          continue;
        }
        PF_ParamDef def{};
        neighbourErr = in_data->inter.checkout_param(in_data->effect_ref, 0, static_cast<A_long>(fetch), s,
                                                     in_data->time_scale, &def);
        if (neighbourErr != PF_Err_NONE) {
          // After one failure the remaining neighbours use the input frame as well. The render
          // still goes ahead, and neighbourErr is reported at its end.
          failed = true;
          frames[c] = input->data;
          continue;
        }
        // Recorded before the geometry test, so a frame that turns out not to match is checked in
        // as well.
        checkedOut.push_back(def);
        const PF_LayerDef& world = checkedOut.back().u.ld;
        // A frame of other geometry would be read with the input's rows.
        const bool same = world.data && world.width == input->width && world.height == input->height &&
                          world.rowbytes == input->rowbytes;
        frames[c] = same ? world.data : input->data;
      }
    }
    // Being declared after CheckIn, this guard runs before it: the neighbours go back first, then
    // the input layer. Both run after process has finished with the pixels.
    struct CheckInNeighbours {
      PF_InData* in_data;
      std::vector<PF_ParamDef>& defs;
      ~CheckInNeighbours() {
        if (!in_data->inter.checkin_param) return;
        for (auto& d : defs) in_data->inter.checkin_param(in_data->effect_ref, &d);
      }
    } checkInNeighbours{in_data, checkedOut};

    // Stays 0 when neither source below yields a record.
    std::uint64_t instance = 0;
    if (in_data->sequence_data && *in_data->sequence_data) {
      // A record too short to hold the instance number reads as none.
      if (const auto record = readSequenceData(in_data, in_data->sequence_data)) instance = record->instanceId;
    } else {
      HostSuite<PF_EffectSequenceDataSuite1> seq(in_data, kPFEffectSequenceDataSuite,
                                                 kPFEffectSequenceDataSuiteVersion);
      if (!seq) throw MissingSuite{PF_Err_MISSING_SUITE};
      const void* sd = nullptr;
      if (seq->PF_GetConstSequenceData(in_data->effect_ref, &sd) == PF_Err_NONE && sd) {
        std::memcpy(&instance, sd, sizeof instance);
      }
    }

    ProcessDataDescriptor desc;
    desc.usePool = false;
    desc.pool = VT_NS::ContextPool(false);
    desc.deviceKey = kCPUDeviceKey;
    desc.device = std::make_shared<VT_PSDK_NS::xCPUDevice>(VT_PSDK_NS::kExecutionHalf);
    // Follows the candidate order, current frame first and then the nearest, and skips times that
    // were not gathered. With s = 0 all candidates equal t, and the duplicate test keeps one.
    for (const std::int64_t c : candidates) {
      if (const auto it = frames.find(c); it != frames.end()) {
        if (std::none_of(desc.frames.begin(), desc.frames.end(), [&](const auto& p) { return p.first == c; }))
          desc.frames.emplace_back(c, it->second);
      }
    }
    desc.dstData = output->data;
    desc.src = worldDims(*input, *f);
    // Source and destination are described separately because the input and output worlds may
    // differ in size or row bytes.
    desc.dst = worldDims(*output, *f);
    desc.instanceKey = static_cast<std::int64_t>(instance);
    desc.frameStep = s;
    desc.mode = kModeCPU;
    setSwitches(product);
    const bool ok = product.process(desc, scaleOf(in_data), data->values);
    // Comes before the result is decided, so a message is shown for a failed render too.
    showHostMessage(product, out_data);
    result = ok ? neighbourErr : PF_Err_UNRECOGNIZED_PARAM_TYPE;
  }
  // Returns from outside the block so that an error stored by the CheckIn guard is part of the
  // result.
  return result;
}

PF_Err premiereRender(const AERegistration& reg, PF_InData* in_data, PF_OutData* out_data, PF_ParamList params,
                      PF_LayerDef* output) {
  if (!in_data || !params || !params[0] || !output) return PF_Err_BAD_CALLBACK_PARAM;
  const PF_LayerDef& input = params[0]->u.ld;
  HostSuite<PF_PixelFormatSuite1> formats(in_data, kPFPixelFormatSuite, kPFPixelFormatSuiteVersion);
  if (!formats) throw MissingSuite{PF_Err_MISSING_SUITE};
  PF_PixelFormat format = 0;
  // The output's format describes the input layer as well. An error here does not stop the render
  // if the format is recognised; it is returned at the end, unless the product fails.
  const PF_Err err = formats->GetPixelFormat(output, &format);
  const std::optional<Format> f = premiereFormat(format);
  if (!f) return PF_Err_UNRECOGNIZED_PARAM_TYPE;

  auto adapter = vAEX::make(reg.factory, reg.settingsId);
  vBase& product = adapter->base();
  auto values = adapter->readParams(in_data, params);
  setSwitches(product);

  const FlippedLayer src = premiereLayer(input, *f);
  const FlippedLayer dst = premiereLayer(*output, *f);
  ProcessDataDescriptor desc;
  desc.usePool = true;
  desc.pool = VT_NS::ContextPool(false);
  desc.deviceKey = kCPUDeviceKey;
  desc.device = std::make_shared<VT_PSDK_NS::xCPUDevice>(VT_PSDK_NS::kExecutionHalf);
  // Only the current frame is supplied, whatever temporal size the effect has. The pointer is the
  // adjusted one from premiereLayer, matching src.dims below.
  desc.frames.emplace_back(in_data->current_time, src.data);
  desc.dstData = dst.data;
  desc.src = src.dims;
  desc.dst = dst.dims;
  desc.instanceKey = 0;
  desc.frameStep = in_data->time_step;
  desc.mode = kModeCPU;
  // Unlike SmartRender, which gets its values from the pre-render, this path reads them itself and
  // passes null if that failed.
  const bool ok = product.process(desc, scaleOf(in_data), values ? values->values : nullptr);
  showHostMessage(product, out_data);
  return ok ? err : PF_Err_UNRECOGNIZED_PARAM_TYPE;
}

}  // namespace video
VT_PLUGINROOT_NAMESPACE_END
