// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// A probe bundle written straight on the OpenFX C API (no support layer), the
// way plug-ins built on the public headers and support library drive a host:
// suites fetched by name and version, clip preferences, regions of definition
// and interest, frames needed, time domain, sync private data, persistent
// messages, and the parameter kinds such plug-ins use. It holds four records:
//
//   com.vantrel.test.ProbeFilter (filter and general contexts, float only):
//     out(x, y) = mean over k of Source(t + offsets[k]) at (x - shift.x,
//     y - shift.y), edge-clamped; "luma" mode replaces RGB by
//     mix.x R + mix.y G + mix.z B; then each channel times gain[c], plus
//     lift[c] on RGB. Its region of definition is the Source's inset by
//     "inset" on every side. After each render it asks for its render count
//     to be synced into the custom parameter "state" ("renders=N"); the
//     string "label" is shown as a persistent message.
//     Its string "prefs" makes its clip preferences ask for what a host must
//     refuse: "half" a depth it does not take, "rgb" components its Output
//     does not take.
//   com.vantrel.test.ProbeMatte (general context only, byte and float): takes
//     its Source as Alpha and asks for float clips in its clip preferences;
//     out = (a, a, a, 1).
//   com.vantrel.test.ProbeDissolve (transition context only, float):
//     out = (1 - Transition) SourceFrom + Transition SourceTo.
//   a record of another API, and a generator-only effect: neither can be
//   hosted here.
//
// Every action it receives is logged through the message suite with the id
// "action"; faults it finds in what the host hands it fail the action.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/openfx/ofx_gpu_render.h"
#include "platform/openfx/ofx_image_effect.h"
#include "platform/openfx/ofx_memory.h"
#include "platform/openfx/ofx_message.h"
#include "platform/openfx/ofx_multithread.h"
#include "platform/openfx/ofx_param.h"
#include "platform/openfx/ofx_property.h"

// Exercises a host through the raw C interface with five plug-in records that share one set of
// suite pointers. The host finds the records through the two exported functions, gives them its
// OfxHost through setHost, then sends actions to an entry point. Four of these add their Probe
// kind and forward to mainEntry, which picks the handler. The load action must come first, because
// it fills the suite pointers that all other handlers use. A counter hangs on each effect's
// instance data from creation to destruction. Default visibility keeps the two functions exported
// even when the build hides symbols.
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Shared by all records, since every one of them uses the same setHost; it must be set before the
// load action arrives.
OfxHost* gHost = nullptr;
const OfxPropertySuiteV1* gProps = nullptr;
const OfxImageEffectSuiteV1* gEffects = nullptr;
const OfxParameterSuiteV1* gParams = nullptr;
const OfxMessageSuiteV2* gMessages = nullptr;
std::string gSuites;  // what fetching the suites gave, for the log

// Dereferences the host, so gHost must be set; mainEntry checks that before loading.
const void* fetch(const char* name, int version) { return gHost->fetchSuite(gHost->host, name, version); }

// Keeps the four suites the probe works with; the remaining ones are fetched just to record
// whether the host has them. The result reads like "property1=yes effect1=yes ..." and is logged
// when an instance is created.
void loadSuites() {
  gProps = static_cast<const OfxPropertySuiteV1*>(fetch(kOfxPropertySuite, 1));
  gEffects = static_cast<const OfxImageEffectSuiteV1*>(fetch(kOfxImageEffectSuite, 1));
  gParams = static_cast<const OfxParameterSuiteV1*>(fetch(kOfxParameterSuite, 1));
  gMessages = static_cast<const OfxMessageSuiteV2*>(fetch(kOfxMessageSuite, 2));
  auto has = [](const void* s) { return s ? "yes" : "no"; };
  gSuites = std::string("property1=") + has(gProps) + " effect1=" + has(gEffects) + " param1=" + has(gParams) +
            " message2=" + has(gMessages) + " message1=" + has(fetch(kOfxMessageSuite, 1)) +
            " memory1=" + has(fetch(kOfxMemorySuite, 1)) + " thread1=" + has(fetch(kOfxMultiThreadSuite, 1)) +
            " property2=" + has(fetch(kOfxPropertySuite, 2)) + " message3=" + has(fetch(kOfxMessageSuite, 3));
}

// Text goes through a "%s" format, so a percent sign in it is not taken as a conversion. Does
// nothing without a message suite.
void log(OfxImageEffectHandle effect, const char* id, std::string const& text) {
  if (gMessages) gMessages->message(effect, kOfxMessageLog, id, "%s", text.c_str());
}

OfxPropertySetHandle effectProps(OfxImageEffectHandle effect) {
  OfxPropertySetHandle p = nullptr;
  gEffects->getPropertySet(effect, &p);
  return p;
}

// Gives an empty string when the property cannot be read or is null. The text is copied, so the
// result does not depend on how long the host keeps its own.
std::string getString(OfxPropertySetHandle p, const char* name, int index = 0) {
  char* v = nullptr;
  return gProps->propGetString(p, name, index, &v) == kOfxStatOK && v ? v : "";
}

// Starts from 0, so a read that writes nothing gives 0, the same as a real zero; use the suite
// directly where the two must be told apart. getInt works the same way.
double getDouble(OfxPropertySetHandle p, const char* name, int index = 0) {
  double v = 0;
  gProps->propGetDouble(p, name, index, &v);
  return v;
}

int getInt(OfxPropertySetHandle p, const char* name, int index = 0) {
  int v = 0;
  gProps->propGetInt(p, name, index, &v);
  return v;
}

// Goes through the effect's parameter set on every call, so no handle has to be kept between
// actions.
OfxParamHandle param(OfxImageEffectHandle effect, const char* name) {
  OfxParamSetHandle set = nullptr;
  OfxParamHandle h = nullptr;
  gEffects->getParamSet(effect, &set);
  gParams->paramGetHandle(set, name, &h, nullptr);
  return h;
}

// ---- description ----

enum class Probe { Filter, Matte, Dissolve, Generator };

// Collects the statuses of a series of calls and keeps the first failure. Later calls still run,
// but cannot overwrite it: OK, failure A, failure B leaves A.
struct Checked {
  OfxStatus status = kOfxStatOK;
  void operator()(OfxStatus st) {
    if (st != kOfxStatOK && status == kOfxStatOK) status = st;
  }
};

OfxStatus describe(Probe which, OfxImageEffectHandle effect) {
  Checked ok;
  OfxPropertySetHandle p = effectProps(effect);
  const char* label = which == Probe::Filter     ? "Probe Filter"
                      : which == Probe::Matte    ? "Probe Matte"
                      : which == Probe::Dissolve ? "Probe Dissolve"
                                                 : "Probe Generator";
  ok(gProps->propSetString(p, kOfxPropLabel, 0, label));
  ok(gProps->propSetString(p, kOfxImageEffectPluginPropGrouping, 0, "Vantrel/Test"));
  // What a plug-in of the standard's latest version asks of any host.
  char* cudaStreams = nullptr;
  int strChoiceAnimation = 0;
  // The values are not used. What counts is that the host answers both properties, since a failed
  // read fails the describe action.
  ok(gProps->propGetString(gHost->host, kOfxImageEffectPropCudaStreamSupported, 0, &cudaStreams));
  ok(gProps->propGetInt(gHost->host, kOfxParamHostPropSupportsStrChoiceAnimation, 0, &strChoiceAnimation));
  if (which == Probe::Filter) {
    // Contexts and depths are lists, filled one index at a time from 0.
    ok(gProps->propSetString(p, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter));
    ok(gProps->propSetString(p, kOfxImageEffectPropSupportedContexts, 1, kOfxImageEffectContextGeneral));
    ok(gProps->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat));
  } else if (which == Probe::Dissolve) {
    ok(gProps->propSetString(p, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextTransition));
    ok(gProps->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat));
  } else if (which == Probe::Matte) {
    ok(gProps->propSetString(p, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextGeneral));
    ok(gProps->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthByte));
    ok(gProps->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 1, kOfxBitDepthFloat));
  } else {
    ok(gProps->propSetString(p, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextGenerator));
    ok(gProps->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat));
  }
  ok(gProps->propSetInt(p, kOfxImageEffectPropSupportsMultipleClipDepths, 0, 0));
  ok(gProps->propSetInt(p, kOfxImageEffectPropSupportsTiles, 0, 0));
  ok(gProps->propSetInt(p, kOfxImageEffectPropSupportsMultiResolution, 0, 0));
  // Lets the filter read the Source at t plus its offsets.
  ok(gProps->propSetInt(p, kOfxImageEffectPropTemporalClipAccess, 0, 1));
  ok(gProps->propSetString(p, kOfxImageEffectPluginRenderThreadSafety, 0, kOfxImageEffectRenderFullySafe));
  return ok.status;
}

// Uses the name as label as well. Returns null when the host refuses the definition, and the
// refusal is already noted in ok.
OfxPropertySetHandle defineParam(OfxParamSetHandle set, const char* type, const char* name, Checked& ok) {
  OfxPropertySetHandle p = nullptr;
  ok(gParams->paramDefine(set, type, name, &p));
  if (p) ok(gProps->propSetString(p, kOfxPropLabel, 0, name));
  return p;
}

// Defines clips and parameters for one context. The dissolve returns early with its own three
// clips, the matte after its clips; the filter alone goes on to the long parameter list, whose
// names and types valuesAt relies on.
OfxStatus describeInContext(Probe which, OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  Checked ok;
  const std::string context = getString(in, kOfxImageEffectPropContext);
  OfxPropertySetHandle clip = nullptr;
  if (which == Probe::Dissolve) {
    for (const char* name : {kOfxImageEffectTransitionSourceFromClipName, kOfxImageEffectTransitionSourceToClipName,
                             kOfxImageEffectOutputClipName}) {
      ok(gEffects->clipDefine(effect, name, &clip));
      ok(gProps->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA));
    }
    OfxParamSetHandle set = nullptr;
    ok(gEffects->getParamSet(effect, &set));
    // The transition's progress, limited to 0..1 so that the two weights in dissolve stay between
    // 0 and 1.
    OfxPropertySetHandle p = defineParam(set, kOfxParamTypeDouble, kOfxImageEffectTransitionParamName, ok);
    ok(gProps->propSetDouble(p, kOfxParamPropMin, 0, 0.0));
    ok(gProps->propSetDouble(p, kOfxParamPropMax, 0, 1.0));
    return ok.status;
  }
  ok(gEffects->clipDefine(effect, kOfxImageEffectSimpleSourceClipName, &clip));
  if (which == Probe::Matte) {
    // Accepting nothing but Alpha makes the host deliver a single component, which render then
    // reads as component 0.
    ok(gProps->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentAlpha));
  } else {
    ok(gProps->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA));
    ok(gProps->propSetString(clip, kOfxImageEffectPropSupportedComponents, 1, kOfxImageComponentAlpha));
  }
  ok(gProps->propSetInt(clip, kOfxImageEffectPropTemporalClipAccess, 0, 1));
  ok(gEffects->clipDefine(effect, kOfxImageEffectOutputClipName, &clip));
  ok(gProps->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA));
  // The filter context gets no such clip; this one is marked optional so that it may stay
  // unconnected.
  if (context == kOfxImageEffectContextGeneral && which == Probe::Filter) {
    // An input the host leaves unconnected.
    ok(gEffects->clipDefine(effect, "Matte", &clip));
    ok(gProps->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentAlpha));
    ok(gProps->propSetInt(clip, kOfxImageClipPropOptional, 0, 1));
  }
  if (which != Probe::Filter) return ok.status;

  OfxParamSetHandle set = nullptr;
  ok(gEffects->getParamSet(effect, &set));
  OfxPropertySetHandle p = defineParam(set, kOfxParamTypeRGBA, "gain", ok);
  // A gain of 1 on all four channels, alpha included, leaves the picture as it is.
  for (int i = 0; i < 4; ++i) ok(gProps->propSetDouble(p, kOfxParamPropDefault, i, 1.0));
  p = defineParam(set, kOfxParamTypeRGB, "lift", ok);
  p = defineParam(set, kOfxParamTypeInteger2D, "shift", ok);
  for (int i = 0; i < 2; ++i) {
    ok(gProps->propSetInt(p, kOfxParamPropMin, i, -64));
    ok(gProps->propSetInt(p, kOfxParamPropMax, i, 64));
  }
  p = defineParam(set, kOfxParamTypeDouble2D, "inset", ok);
  ok(gProps->propSetString(p, kOfxParamPropDoubleType, 0, "OfxParamDoubleTypeXY"));
  for (int i = 0; i < 2; ++i) ok(gProps->propSetDouble(p, kOfxParamPropMin, i, 0.0));
  p = defineParam(set, kOfxParamTypeDouble3D, "mix", ok);
  // The weights add up to 1, so a grey pixel keeps its value in luma mode.
  const double luma[3] = {0.25, 0.5, 0.25};
  ok(gProps->propSetDoubleN(p, kOfxParamPropDefault, 3, luma));
  p = defineParam(set, kOfxParamTypeInteger3D, "offsets", ok);
  // Up to three frames either way; framesNeeded turns the three values into one range.
  for (int i = 0; i < 3; ++i) {
    ok(gProps->propSetInt(p, kOfxParamPropMin, i, -3));
    ok(gProps->propSetInt(p, kOfxParamPropMax, i, 3));
  }
  p = defineParam(set, kOfxParamTypeStrChoice, "mode", ok);
  const char* values[] = {"plain", "luma"};
  const char* labels[] = {"Plain", "Luma"};
  // The enum strings are the values that are stored and compared, the option strings are what is
  // shown. Both lists must have the same order and length, and the default is one of the enum
  // strings.
  ok(gProps->propSetStringN(p, kOfxParamPropChoiceEnum, 2, values));
  ok(gProps->propSetStringN(p, kOfxParamPropChoiceOption, 2, labels));
  ok(gProps->propSetString(p, kOfxParamPropDefault, 0, "plain"));
  p = defineParam(set, kOfxParamTypeString, "label", ok);
  ok(gProps->propSetString(p, kOfxParamPropStringMode, 0, kOfxParamStringIsSingleLine));
  p = defineParam(set, kOfxParamTypeString, "prefs", ok);
  p = defineParam(set, kOfxParamTypeCustom, "state", ok);
  // In the same form as syncPrivateData writes it, for an effect that has rendered nothing.
  ok(gProps->propSetString(p, kOfxParamPropDefault, 0, "renders=0"));
  return ok.status;
}

// ---- instance ----

struct Instance {
  // Successful renders of the filter, written into "state" by syncPrivateData.
  int renders = 0;
};

// Reads back the pointer stored by the create action; it is valid between that action and the
// destroy action.
Instance* instanceOf(OfxImageEffectHandle effect) {
  void* data = nullptr;
  gProps->propGetPointer(effectProps(effect), kOfxPropInstanceData, 0, &data);
  return static_cast<Instance*>(data);
}

// With props given, the host also hands out the clip's properties, which fetchPicture needs for
// its comparison.
OfxImageClipHandle clipOf(OfxImageEffectHandle effect, const char* name, OfxPropertySetHandle* props = nullptr) {
  OfxImageClipHandle c = nullptr;
  gEffects->clipGetHandle(effect, name, &c, props);
  return c;
}

// The defaults make up a neutral setting: three times the current frame, unmoved, with gain 1 and
// no lift. The matte renders with these, as it has no such parameters.
struct Values {
  double gain[4] = {1, 1, 1, 1};
  double lift[3] = {0, 0, 0};
  int shift[2] = {0, 0};
  double inset[2] = {0, 0};
  double mix[3] = {0, 0, 0};
  int offsets[3] = {0, 0, 0};
  bool luma = false;
};

// The suite call is variadic, so the compiler does not check it: the number and type of the
// pointers must match the kind each parameter was defined with, four doubles for RGBA, two ints
// for Integer2D and so on.
Values valuesAt(OfxImageEffectHandle effect, double t) {
  Values v;
  gParams->paramGetValueAtTime(param(effect, "gain"), t, &v.gain[0], &v.gain[1], &v.gain[2], &v.gain[3]);
  gParams->paramGetValueAtTime(param(effect, "lift"), t, &v.lift[0], &v.lift[1], &v.lift[2]);
  gParams->paramGetValueAtTime(param(effect, "shift"), t, &v.shift[0], &v.shift[1]);
  gParams->paramGetValueAtTime(param(effect, "inset"), t, &v.inset[0], &v.inset[1]);
  gParams->paramGetValueAtTime(param(effect, "mix"), t, &v.mix[0], &v.mix[1], &v.mix[2]);
  gParams->paramGetValueAtTime(param(effect, "offsets"), t, &v.offsets[0], &v.offsets[1], &v.offsets[2]);
  char* mode = nullptr;
  gParams->paramGetValueAtTime(param(effect, "mode"), t, &mode);
  // Compared at once, so the host's string is not held on to; a null mode counts as plain.
  v.luma = mode && std::strcmp(mode, "luma") == 0;
  return v;
}

OfxStatus regionOfDefinition(OfxImageEffectHandle effect, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  const double t = getDouble(in, kOfxPropTime);
  OfxRectD rod{};
  OfxStatus st = gEffects->clipGetRegionOfDefinition(clipOf(effect, kOfxImageEffectSimpleSourceClipName), t, &rod);
  if (st != kOfxStatOK) return st;
  Values v = valuesAt(effect, t);
  // Moves each side inwards: a Source of 0, 0, 100, 50 with an inset of 10, 5 gives 10, 5, 90, 45.
  const double r[4] = {rod.x1 + v.inset[0], rod.y1 + v.inset[1], rod.x2 - v.inset[0], rod.y2 - v.inset[1]};
  return gProps->propSetDoubleN(out, kOfxImageEffectPropRegionOfDefinition, 4, r);
}

OfxStatus regionsOfInterest(OfxImageEffectHandle effect, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  Values v = valuesAt(effect, getDouble(in, kOfxPropTime));
  double r[4];
  // The output at x reads the Source at x - shift, so the region moves by the negative shift.
  // Index i % 2 pairs x1 and x2 with shift[0], y1 and y2 with shift[1]: region 10, 10, 20, 20 with
  // shift 3, -2 becomes 7, 12, 17, 22.
  for (int i = 0; i < 4; ++i) r[i] = getDouble(in, kOfxImageEffectPropRegionOfInterest, i) - v.shift[i % 2];
  return gProps->propSetDoubleN(out, "OfxImageClipPropRoI_Source", 4, r);
}

// Announces one range from the smallest to the largest offset, which also covers frames in between
// that are not read. At time 5 with offsets -1, 0 and 2 it asks for 4 to 7.
OfxStatus framesNeeded(OfxImageEffectHandle effect, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  const double t = getDouble(in, kOfxPropTime);
  Values v = valuesAt(effect, t);
  const double range[2] = {t + *std::min_element(v.offsets, v.offsets + 3),
                           t + *std::max_element(v.offsets, v.offsets + 3)};
  return gProps->propSetDoubleN(out, "OfxImageClipPropFrameRange_Source", 2, range);
}

// An image as the probe reads it, checked against its clip.
struct Picture {
  // Kept even when ok ends up false, so that the caller can still release the image.
  OfxPropertySetHandle handle = nullptr;
  unsigned char* data = nullptr;
  OfxRectI bounds{};
  int rowBytes = 0;
  int components = 0;
  bool ok = false;

  // Coordinates outside the bounds repeat the nearest edge pixel, which is what makes a shifted
  // picture edge-clamped. Needs an image whose ok is true and whose bounds are not empty. With one
  // component, any c gives that component.
  float at(int x, int y, int c) const {
    x = std::clamp(x, bounds.x1, bounds.x2 - 1);
    y = std::clamp(y, bounds.y1, bounds.y2 - 1);
    // The row offset is in bytes and must be added before the cast to float; the column offset is
    // added after it and counts floats.
    const float* px = reinterpret_cast<const float*>(data + static_cast<long>(y - bounds.y1) * rowBytes) +
                      static_cast<long>(x - bounds.x1) * components;
    return components == 1 ? px[0] : px[c];
  }
};

// Gets an image and compares it with what its clip announced. It never throws away a fetched
// image: the caller must release the handle whether ok is true or not.
Picture fetchPicture(OfxImageClipHandle clip, OfxPropertySetHandle clipProps, double t) {
  Picture p;
  if (gEffects->clipGetImage(clip, t, nullptr, &p.handle) != kOfxStatOK) return p;
  void* data = nullptr;
  gProps->propGetPointer(p.handle, kOfxImagePropData, 0, &data);
  p.data = static_cast<unsigned char*>(data);
  // Writes four ints starting at x1, relying on x1, y1, x2, y2 lying one after another in
  // OfxRectI.
  gProps->propGetIntN(p.handle, kOfxImagePropBounds, 4, &p.bounds.x1);
  p.rowBytes = getInt(p.handle, kOfxImagePropRowBytes);
  const std::string depth = getString(p.handle, kOfxImageEffectPropPixelDepth);
  const std::string comps = getString(p.handle, kOfxImageEffectPropComponents);
  // Anything but Alpha counts as four components. The check that follows needs rows long enough
  // for that: an RGBA row 10 pixels wide takes at least 160 bytes.
  p.components = comps == kOfxImageComponentAlpha ? 1 : 4;
  // What the image says must be what its clip announced, in float.
  p.ok = p.data && depth == kOfxBitDepthFloat && depth == getString(clipProps, kOfxImageEffectPropPixelDepth) &&
         comps == getString(clipProps, kOfxImageEffectPropComponents) &&
         p.rowBytes >= (p.bounds.x2 - p.bounds.x1) * p.components * 4;
  return p;
}

// Mixes the two inputs by the transition parameter: at 0.25 a sample is 0.75 of SourceFrom plus
// 0.25 of SourceTo. Any picture that does not match its clip fails the render before a pixel is
// written.
OfxStatus dissolve(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  const double t = getDouble(in, kOfxPropTime);
  OfxRectI window{};
  gProps->propGetIntN(in, kOfxImageEffectPropRenderWindow, 4, &window.x1);
  double mix = 0;
  gParams->paramGetValueAtTime(param(effect, kOfxImageEffectTransitionParamName), t, &mix);
  Picture pictures[3];
  // The order fixes the indices used below: 0 is the output, 1 the outgoing picture, 2 the
  // incoming one.
  const char* clips[3] = {kOfxImageEffectOutputClipName, kOfxImageEffectTransitionSourceFromClipName,
                          kOfxImageEffectTransitionSourceToClipName};
  OfxStatus st = kOfxStatOK;
  for (int k = 0; k < 3 && st == kOfxStatOK; ++k) {
    OfxPropertySetHandle props = nullptr;
    OfxImageClipHandle clip = clipOf(effect, clips[k], &props);
    pictures[k] = fetchPicture(clip, props, t);
    if (!pictures[k].ok) st = kOfxStatErrImageFormat;
  }
  Picture const& dst = pictures[0];
  for (int y = window.y1; y < window.y2 && st == kOfxStatOK; ++y)
    for (int x = window.x1; x < window.x2; ++x) {
      float* out = reinterpret_cast<float*>(dst.data + static_cast<long>(y - dst.bounds.y1) * dst.rowBytes) +
                   static_cast<long>(x - dst.bounds.x1) * 4;
      for (int c = 0; c < 4; ++c)
        out[c] = static_cast<float>((1 - mix) * pictures[1].at(x, y, c) + mix * pictures[2].at(x, y, c));
    }
  // Runs after a failure too; pictures that were not reached have a null handle and are skipped.
  for (auto& p : pictures)
    if (p.handle) gEffects->clipReleaseImage(p.handle);
  return st;
}

// Renders the filter and the matte, and passes the dissolve on. All pictures are fetched and
// checked first, then the window is filled, then every fetched image is released, with a single
// exit so that a failure releases them as well.
OfxStatus render(Probe which, OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  if (which == Probe::Dissolve) return dissolve(effect, in);
  const double t = getDouble(in, kOfxPropTime);
  OfxRectI window{};
  gProps->propGetIntN(in, kOfxImageEffectPropRenderWindow, 4, &window.x1);
  OfxPropertySetHandle srcProps = nullptr, dstProps = nullptr;
  OfxImageClipHandle srcClip = clipOf(effect, kOfxImageEffectSimpleSourceClipName, &srcProps);
  OfxImageClipHandle dstClip = clipOf(effect, kOfxImageEffectOutputClipName, &dstProps);
  Values v = which == Probe::Filter ? valuesAt(effect, t) : Values{};
  // The Source's first and last frame, used to hold the offset times within the clip.
  const double first = getDouble(srcProps, kOfxImageEffectPropFrameRange, 0);
  const double last = getDouble(srcProps, kOfxImageEffectPropFrameRange, 1);

  Picture dst = fetchPicture(dstClip, dstProps, t);
  Picture src[3];
  const int n = which == Probe::Filter ? 3 : 1;
  OfxStatus st = dst.ok ? kOfxStatOK : kOfxStatErrImageFormat;
  for (int k = 0; k < n && st == kOfxStatOK; ++k) {
    // At time 0 with an offset of -1 and a clip from 0 to 2, frame 0 is fetched. Offsets that lead
    // to the same time still fetch one image each, and each is released separately below.
    src[k] = fetchPicture(srcClip, srcProps, std::clamp(t + v.offsets[k], first, last));
    if (!src[k].ok) st = kOfxStatErrImageFormat;
  }
  for (int y = window.y1; y < window.y2 && st == kOfxStatOK; ++y)
    for (int x = window.x1; x < window.x2; ++x) {
      float* out = reinterpret_cast<float*>(dst.data + static_cast<long>(y - dst.bounds.y1) * dst.rowBytes) +
                   static_cast<long>(x - dst.bounds.x1) * 4;
      if (which == Probe::Matte) {
        // The Source of the matte is Alpha alone, so component 0 is the alpha value.
        const float a = src[0].at(x, y, 0);
        out[0] = out[1] = out[2] = a;
        out[3] = 1;
        continue;
      }
      float px[4] = {0, 0, 0, 0};
      // Each of the n frames adds its share, so px holds the mean when the loops end.
      for (int k = 0; k < n; ++k)
        for (int c = 0; c < 4; ++c) px[c] += src[k].at(x - v.shift[0], y - v.shift[1], c) / static_cast<float>(n);
      // Luma replaces RGB before gain and lift are applied, so these can still tint the grey;
      // alpha is left alone.
      if (v.luma) {
        const float l = static_cast<float>(v.mix[0] * px[0] + v.mix[1] * px[1] + v.mix[2] * px[2]);
        px[0] = px[1] = px[2] = l;
      }
      // Gain first, then lift, and no lift on alpha: 0.5 with gain 2 and lift 0.1 gives 1.1, which
      // float output keeps without clamping.
      for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(px[c] * v.gain[c] + (c < 3 ? v.lift[c] : 0.0));
    }
  for (auto& p : src)
    if (p.handle) gEffects->clipReleaseImage(p.handle);
  if (dst.handle) gEffects->clipReleaseImage(dst.handle);
  // A failed render is not counted and asks for no sync.
  if (st == kOfxStatOK && which == Probe::Filter) {
    // Ask the host to have the render count written into "state".
    ++instanceOf(effect)->renders;
    OfxParamSetHandle set = nullptr;
    OfxPropertySetHandle setProps = nullptr;
    gEffects->getParamSet(effect, &set);
    gParams->paramSetGetPropertySet(set, &setProps);
    // Only raises the flag; the parameter is written later, when the host answers with the sync
    // action and syncPrivateData runs.
    gProps->propSetInt(setProps, kOfxPropParamSetNeedsSyncing, 0, 1);
  }
  return st;
}

// The filter answers OK even if "prefs" asks for nothing, the matte sets float on both its clips,
// and the remaining kinds leave the matter to the host's defaults.
OfxStatus clipPreferences(Probe which, OfxImageEffectHandle effect, OfxPropertySetHandle out) {
  Checked ok;
  if (which == Probe::Filter) {
    char* prefs = nullptr;
    gParams->paramGetValue(param(effect, "prefs"), &prefs);
    const std::string asked = prefs ? prefs : "";
    if (asked == "half") ok(gProps->propSetString(out, "OfxImageClipPropDepth_Source", 0, kOfxBitDepthHalf));
    if (asked == "rgb") ok(gProps->propSetString(out, "OfxImageClipPropComponents_Output", 0, kOfxImageComponentRGB));
    return ok.status;
  }
  if (which != Probe::Matte) return kOfxStatReplyDefault;
  // The property's name is a fixed prefix followed by the clip's name, so it has to be put
  // together for each clip.
  for (const char* clip : {"Source", "Output"})
    ok(gProps->propSetString(out, (std::string("OfxImageClipPropDepth_") + clip).c_str(), 0, kOfxBitDepthFloat));
  return ok.status;
}

// Reacts to "label" alone: a text is shown as a persistent message, an empty one takes the message
// away again.
OfxStatus instanceChanged(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  const std::string name = getString(in, kOfxPropName);
  if (name != "label") return kOfxStatOK;
  char* text = nullptr;
  gParams->paramGetValue(param(effect, "label"), &text);
  if (!text || !*text) return gMessages->clearPersistentMessage(effect);
  return gMessages->setPersistentMessage(effect, kOfxMessageMessage, "label", "label: %s", text);
}

// The begin and end of a sequence render carry the standard's whole set of
// arguments, GPU queues included; a filter logs how its "inset" changes over
// the frames (derivative at the first, integral over the range).
OfxStatus sequenceRender(Probe which, OfxImageEffectHandle effect, OfxPropertySetHandle in, bool begin) {
  Checked ok;
  void* queue = nullptr;
  // Only the status of each read matters. A host must carry all three pointer properties, even
  // where their value is null, or the action fails.
  for (const char* name :
       {kOfxImageEffectPropOpenCLCommandQueue, kOfxImageEffectPropCudaStream, kOfxImageEffectPropMetalCommandQueue})
    ok(gProps->propGetPointer(in, name, 0, &queue));
  // The end action and the other kinds need nothing beyond that check.
  if (!begin || which != Probe::Filter) return ok.status;
  double range[2] = {0, 0};
  // The frames of the sequence, first and last; the derivative is taken at the first, the integral
  // between the two.
  ok(gProps->propGetDoubleN(in, kOfxImageEffectPropFrameRange, 2, range));
  double d[2] = {0, 0}, i[2] = {0, 0};
  ok(gParams->paramGetDerivative(param(effect, "inset"), range[0], &d[0], &d[1]));
  ok(gParams->paramGetIntegral(param(effect, "inset"), range[0], range[1], &i[0], &i[1]));
  char text[128];
  std::snprintf(text, sizeof text, "d/dt %g %g, integral %g %g", d[0], d[1], i[0], i[1]);
  log(effect, "inset", text);
  return ok.status;
}

// After three successful renders the custom parameter reads "renders=3".
OfxStatus syncPrivateData(OfxImageEffectHandle effect) {
  const std::string state = "renders=" + std::to_string(instanceOf(effect)->renders);
  return gParams->paramSetValue(param(effect, "state"), state.c_str());
}

// Shortens an action's name for the log: "OfxActionCreateInstance" becomes "CreateInstance". The
// result points into the string passed in, and a name with neither prefix comes back whole.
const char* actionName(const char* action) {
  const char* prefixes[] = {"OfxImageEffectAction", "OfxAction"};
  for (const char* p : prefixes)
    if (std::strncmp(action, p, std::strlen(p)) == 0) return action + std::strlen(p);
  return action;
}

// The order of the tests matters. Load, unload and the two describe actions return before anything
// is logged or instance data is touched; the remaining actions are logged, then those shared by
// several kinds are answered, and last the ones for the filter alone.
OfxStatus mainEntry(Probe which, const char* action, const void* handle, OfxPropertySetHandle in,
                    OfxPropertySetHandle out) {
  auto effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  auto is = [action](const char* name) { return std::strcmp(action, name) == 0; };
  if (is(kOfxActionLoad)) {
    if (!gHost) return kOfxStatErrMissingHostFeature;
    loadSuites();
    // These four are required; the other suites probed in loadSuites may be absent.
    return gProps && gEffects && gParams && gMessages ? kOfxStatOK : kOfxStatErrMissingHostFeature;
  }
  if (is(kOfxActionUnload)) return kOfxStatOK;
  if (is(kOfxActionDescribe)) return describe(which, effect);
  if (is(kOfxImageEffectActionDescribeInContext)) return describeInContext(which, effect, in);
  std::string text = actionName(action);
  // Adds the parameter's name, so the log shows which one changed.
  if (is(kOfxActionInstanceChanged)) text += " " + getString(in, kOfxPropName);
  log(effect, "action", text);
  if (is(kOfxActionCreateInstance)) {
    // The host holds just the pointer. The object belongs to the probe and is deleted in the
    // destroy action below.
    gProps->propSetPointer(effectProps(effect), kOfxPropInstanceData, 0, new Instance);
    log(effect, "created", getString(effectProps(effect), kOfxImageEffectPropContext) + " " + gSuites);
    return kOfxStatOK;
  }
  if (is(kOfxActionDestroyInstance)) {
    delete instanceOf(effect);
    return kOfxStatOK;
  }
  if (is(kOfxImageEffectActionGetClipPreferences)) return clipPreferences(which, effect, out);
  if (is(kOfxImageEffectActionRender)) return render(which, effect, in);
  if (is(kOfxImageEffectActionBeginSequenceRender) || is(kOfxImageEffectActionEndSequenceRender))
    return sequenceRender(which, effect, in, is(kOfxImageEffectActionBeginSequenceRender));
  // The other kinds leave the actions below to the host's default behaviour.
  if (which != Probe::Filter) return kOfxStatReplyDefault;
  if (is(kOfxImageEffectActionGetRegionOfDefinition)) return regionOfDefinition(effect, in, out);
  if (is(kOfxImageEffectActionGetRegionsOfInterest)) return regionsOfInterest(effect, in, out);
  if (is(kOfxImageEffectActionGetFramesNeeded)) return framesNeeded(effect, in, out);
  if (is(kOfxActionInstanceChanged)) return instanceChanged(effect, in);
  if (is(kOfxActionSyncPrivateData)) return syncPrivateData(effect);
  return kOfxStatReplyDefault;
}

void setHost(OfxHost* host) { gHost = host; }

// The host passes no hint of which record an action is for, so each record has its own entry point
// that adds the kind. The next three work alike.
OfxStatus filterEntry(const char* a, const void* h, OfxPropertySetHandle i, OfxPropertySetHandle o) {
  return mainEntry(Probe::Filter, a, h, i, o);
}
OfxStatus matteEntry(const char* a, const void* h, OfxPropertySetHandle i, OfxPropertySetHandle o) {
  return mainEntry(Probe::Matte, a, h, i, o);
}
OfxStatus dissolveEntry(const char* a, const void* h, OfxPropertySetHandle i, OfxPropertySetHandle o) {
  return mainEntry(Probe::Dissolve, a, h, i, o);
}
OfxStatus generatorEntry(const char* a, const void* h, OfxPropertySetHandle i, OfxPropertySetHandle o) {
  return mainEntry(Probe::Generator, a, h, i, o);
}
// Fails whatever it is asked, since a host of image effects has no reason to call a record of
// another API.
OfxStatus otherEntry(const char*, const void*, OfxPropertySetHandle, OfxPropertySetHandle) { return kOfxStatFailed; }

// The position in this table is the number OfxGetPlugin takes, and the count is derived from its
// size, so a new record needs no change elsewhere.
OfxPlugin gPlugins[] = {
    {kOfxImageEffectPluginApi, 1, "com.vantrel.test.ProbeFilter", 1, 0, setHost, filterEntry},
    {kOfxImageEffectPluginApi, 1, "com.vantrel.test.ProbeMatte", 1, 0, setHost, matteEntry},
    {kOfxImageEffectPluginApi, 1, "com.vantrel.test.ProbeDissolve", 1, 0, setHost, dissolveEntry},
    {"VtProbeOtherAPI", 1, "com.vantrel.test.ProbeOther", 1, 0, setHost, otherEntry},
    {kOfxImageEffectPluginApi, 1, "com.vantrel.test.ProbeGenerator", 1, 0, setHost, generatorEntry},
};

}  // namespace

PROBE_EXPORT int OfxGetNumberOfPlugins() { return static_cast<int>(sizeof gPlugins / sizeof gPlugins[0]); }

// Gives null for a negative number or one past the end: with five records, 0 to 4 are valid.
PROBE_EXPORT OfxPlugin* OfxGetPlugin(int nth) {
  return nth >= 0 && nth < OfxGetNumberOfPlugins() ? &gPlugins[nth] : nullptr;
}
