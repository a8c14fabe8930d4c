// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// What each object the host makes carries: the standard's properties, their
// types, dimensions, defaults and who may write them.
#include <cfloat>
#include <climits>

#include "objects.h"
#include "platform/openfx/ofx_gpu_render.h"
#include "platform/openfx/ofx_image_effect.h"

namespace ofxhost {

namespace {

// Builds the property sets that the host hands to plug-ins: for the host itself, effect
// descriptors, effect instances, clips and parameters. Each builder names its set, then chains
// define calls that give a property's name, type, default values, whether the plug-in may write it
// and whether its count may vary. The sets are linked by copying: describeIn in host.cpp starts a
// context's descriptor from the effect's set, and createInstance carries descriptor values into
// the instance's clips and parameters. What hostProperties announces has to agree with what
// host.cpp does, because a plug-in reads it to learn what it may use.
constexpr bool RO = false;
// RO and RW fill define's fourth argument. RO does not bind the host: renderFrame sets the project
// size and clipPreferences the clip depth, both defined RO here.
constexpr bool RW = true;
// VAR fills the fifth argument, for lists without a fixed length. The supported contexts of a
// descriptor, for example, start with no value and the plug-in adds its own.
constexpr bool VAR = true;

// Turns a literal into a std::string before it becomes a PropValue, so the value holds its own
// text and not a pointer. v must not be null.
PropValue s(const char* v) { return std::string(v); }

}  // namespace

// Takes the name, label, version numbers and Metal flag from the identity; the rest is fixed. Host
// keeps the returned set for its whole life and passes its address to plug-ins through the OfxHost
// record.
PropertySet hostProperties(HostIdentity const& id) {
  PropertySet p("the host");
  using T = PropType;
  // Three lists here are repeated as code in host.cpp: the contexts in kHostContexts, the pixel
  // depths in kHostDepths and the components in takenComponents. Adding a value here alone would
  // announce something that describe or clipPreferences may then refuse.
  p.define(kOfxPropAPIVersion, T::Int, {1, 4}, RO, VAR)
      .define(kOfxPropType, T::String, {s(kOfxTypeImageEffectHost)}, RO)
      .define(kOfxPropName, T::String, {id.name}, RO)
      .define(kOfxPropLabel, T::String, {id.label}, RO)
      .define(kOfxPropVersion, T::Int, {id.version[0], id.version[1], id.version[2]}, RO, VAR)
      .define(kOfxPropVersionLabel, T::String, {id.versionLabel}, RO)
      .define(kOfxImageEffectHostPropIsBackground, T::Int, {1}, RO)
      .define(kOfxImageEffectHostPropNativeOrigin, T::String, {s(kOfxHostNativeOriginBottomLeft)}, RO)
      .define(kOfxImageEffectPropRenderQualityDraft, T::Int, {0}, RO)
      .define(kOfxImageEffectPropSupportsOverlays, T::Int, {0}, RO)
      .define(kOfxImageEffectPropSupportsMultiResolution, T::Int, {0}, RO)
      .define(kOfxImageEffectPropSupportsTiles, T::Int, {0}, RO)
      .define(kOfxImageEffectPropTemporalClipAccess, T::Int, {1}, RO)
      .define(kOfxImageEffectPropSupportedComponents, T::String,
              {s(kOfxImageComponentRGBA), s(kOfxImageComponentAlpha)}, RO, VAR)
      .define(kOfxImageEffectPropSupportedContexts, T::String,
              {s(kOfxImageEffectContextFilter), s(kOfxImageEffectContextGeneral), s(kOfxImageEffectContextTransition)},
              RO, VAR)
      .define(kOfxImageEffectPropSupportedPixelDepths, T::String,
              {s(kOfxBitDepthByte), s(kOfxBitDepthShort), s(kOfxBitDepthFloat)}, RO, VAR)
      .define(kOfxImageEffectPropSupportsMultipleClipDepths, T::Int, {0}, RO)
      .define(kOfxImageEffectPropSupportsMultipleClipPARs, T::Int, {0}, RO)
      .define(kOfxImageEffectPropSetableFrameRate, T::Int, {0}, RO)
      .define(kOfxImageEffectPropSetableFielding, T::Int, {0}, RO)
      .define(kOfxImageEffectInstancePropSequentialRender, T::Int, {0}, RO)
      .define(kOfxParamHostPropSupportsCustomInteract, T::Int, {0}, RO)
      .define(kOfxParamHostPropSupportsStringAnimation, T::Int, {0}, RO)
      .define(kOfxParamHostPropSupportsChoiceAnimation, T::Int, {1}, RO)
      .define(kOfxParamHostPropSupportsBooleanAnimation, T::Int, {1}, RO)
      .define(kOfxParamHostPropSupportsCustomAnimation, T::Int, {0}, RO)
      .define(kOfxParamHostPropSupportsStrChoice, T::Int, {1}, RO)
      .define(kOfxParamHostPropSupportsStrChoiceAnimation, T::Int, {0}, RO)
      .define(kOfxParamHostPropSupportsParametricAnimation, T::Int, {0}, RO)
      .define(kOfxParamHostPropMaxParameters, T::Int, {-1}, RO)
      .define(kOfxParamHostPropMaxPages, T::Int, {1}, RO)
      .define(kOfxParamHostPropPageRowColumnCount, T::Int, {0, 0}, RO)
      .define(kOfxPropHostOSHandle, T::Pointer, {static_cast<void*>(nullptr)}, RO)
      .define(kOfxImageEffectPropOpenGLRenderSupported, T::String, {s("false")}, RO)
      .define(kOfxImageEffectPropOpenCLRenderSupported, T::String, {s("false")}, RO)
      .define(kOfxImageEffectPropCudaRenderSupported, T::String, {s("false")}, RO)
      .define(kOfxImageEffectPropCudaStreamSupported, T::String, {s("false")}, RO)
      .define(kOfxImageEffectPropMetalRenderSupported, T::String, {s(id.metal ? "true" : "false")}, RO);
  return p;
}

// Builds the set a plug-in fills in during its describe action. bundlePath is stored read-only, so
// the plug-in can read where it was loaded from but not change it. describeIn copies the filled
// set for each context, so values set in describe are the starting point there.
PropertySet effectDescriptorProperties(std::string const& bundlePath) {
  PropertySet p("image effect descriptor");
  using T = PropType;
  // The supported contexts and pixel depths start empty, and empty counts as none: describe
  // refuses a plug-in that offers no context of this host, and clipPreferences one that takes no
  // depth of it. Metal support starts as "false", so rendersOnMetal stays false until the plug-in
  // writes "true" or "needed".
  p.define(kOfxPropType, T::String, {s(kOfxTypeImageEffect)}, RO)
      .define(kOfxPropLabel, T::String, {s("")}, RW)
      .define(kOfxPropShortLabel, T::String, {s("")}, RW)
      .define(kOfxPropLongLabel, T::String, {s("")}, RW)
      .define(kOfxPropVersion, T::Int, {0}, RW, VAR)
      .define(kOfxPropVersionLabel, T::String, {s("")}, RW)
      .define(kOfxPropPluginDescription, T::String, {s("")}, RW)
      .define(kOfxImageEffectPropSupportedContexts, T::String, {}, RW, VAR)
      .define(kOfxImageEffectPluginPropGrouping, T::String, {s("")}, RW)
      .define(kOfxImageEffectPluginPropSingleInstance, T::Int, {0}, RW)
      .define(kOfxImageEffectPluginRenderThreadSafety, T::String, {s(kOfxImageEffectRenderInstanceSafe)}, RW)
      .define(kOfxImageEffectPluginPropHostFrameThreading, T::Int, {1}, RW)
      .define(kOfxImageEffectPluginPropOverlayInteractV1, T::Pointer, {static_cast<void*>(nullptr)}, RW)
      .define(kOfxImageEffectPropSupportsMultiResolution, T::Int, {1}, RW)
      .define(kOfxImageEffectPropSupportsTiles, T::Int, {1}, RW)
      .define(kOfxImageEffectPropTemporalClipAccess, T::Int, {0}, RW)
      .define(kOfxImageEffectPropSupportedPixelDepths, T::String, {}, RW, VAR)
      .define(kOfxImageEffectPluginPropFieldRenderTwiceAlways, T::Int, {1}, RW)
      .define(kOfxImageEffectPropSupportsMultipleClipDepths, T::Int, {0}, RW)
      .define(kOfxImageEffectPropSupportsMultipleClipPARs, T::Int, {0}, RW)
      .define(kOfxImageEffectInstancePropSequentialRender, T::Int, {0}, RW)
      .define(kOfxImageEffectPropClipPreferencesSlaveParam, T::String, {}, RW, VAR)
      .define(kOfxPluginPropFilePath, T::String, {bundlePath}, RO)
      .define(kOfxImageEffectPropOpenGLRenderSupported, T::String, {s("false")}, RW)
      .define(kOfxImageEffectPropOpenCLRenderSupported, T::String, {s("false")}, RW)
      .define(kOfxImageEffectPropCudaRenderSupported, T::String, {s("false")}, RW)
      .define(kOfxImageEffectPropCudaStreamSupported, T::String, {s("false")}, RW)
      .define(kOfxImageEffectPropMetalRenderSupported, T::String, {s("false")}, RW)
      .define(kOfxImageEffectPropNoSpatialAwareness, T::String, {s("false")}, RW);
  return p;
}

// Builds the set of a live effect. createInstance takes context from the chosen descriptor, so an
// empty request for the default context has already been resolved to a name.
PropertySet instanceProperties(std::string const& context) {
  PropertySet p("image effect instance");
  using T = PropType;
  // The project size and extent hold zeros until renderFrame writes the Source frame's size, and
  // the duration is 1 until prepareSequence computes it from the time domain. The Metal flag is
  // rewritten before a render action.
  p.define(kOfxPropType, T::String, {s(kOfxTypeImageEffectInstance)}, RO)
      .define(kOfxImageEffectPropContext, T::String, {context}, RO)
      .define(kOfxPropInstanceData, T::Pointer, {static_cast<void*>(nullptr)}, RW)
      .define(kOfxImageEffectPropProjectSize, T::Double, {0.0, 0.0}, RO)
      .define(kOfxImageEffectPropProjectOffset, T::Double, {0.0, 0.0}, RO)
      .define(kOfxImageEffectPropProjectExtent, T::Double, {0.0, 0.0}, RO)
      .define(kOfxImageEffectPropProjectPixelAspectRatio, T::Double, {1.0}, RO)
      .define(kOfxImageEffectInstancePropEffectDuration, T::Double, {1.0}, RO)
      .define(kOfxImageEffectInstancePropSequentialRender, T::Int, {0}, RW)
      .define(kOfxImageEffectPropSupportsTiles, T::Int, {0}, RW)
      .define(kOfxImageEffectPropFrameRate, T::Double, {25.0}, RO)
      .define(kOfxPropIsInteractive, T::Int, {0}, RO)
      .define(kOfxImageEffectPropOpenGLEnabled, T::Int, {0}, RW)
      .define(kOfxImageEffectPropOpenCLEnabled, T::Int, {0}, RW)
      .define(kOfxImageEffectPropCudaEnabled, T::Int, {0}, RW)
      .define(kOfxImageEffectPropMetalEnabled, T::Int, {0}, RW);
  return p;
}

// Builds the set for a clip of a descriptor or, when instance is true, of a live effect. The
// instance form is the descriptor form plus the state of the connected frames, so createInstance
// can copy the shared properties by name.
PropertySet clipProperties(std::string const& name, bool instance) {
  PropertySet p(std::string(instance ? "clip '" : "clip descriptor '") + name + "'");
  using T = PropType;
  p.define(kOfxPropType, T::String, {s(kOfxTypeClip)}, RO)
      .define(kOfxPropName, T::String, {name}, RO)
      .define(kOfxPropLabel, T::String, {name}, RW)
      .define(kOfxPropShortLabel, T::String, {name}, RW)
      .define(kOfxPropLongLabel, T::String, {name}, RW)
      .define(kOfxImageEffectPropSupportedComponents, T::String, {}, RW, VAR)
      .define(kOfxImageEffectPropTemporalClipAccess, T::Int, {0}, RW)
      .define(kOfxImageClipPropOptional, T::Int, {0}, RW)
      .define(kOfxImageClipPropFieldExtraction, T::String, {s(kOfxImageFieldDoubled)}, RW)
      .define(kOfxImageClipPropIsMask, T::Int, {0}, RW)
      .define(kOfxImageEffectPropSupportsTiles, T::Int, {1}, RW);
  if (instance) {
    // Depth and components start as None, which clipFormat reads as not settled yet;
    // clipPreferences writes the real values. Connected starts as 1 here, but createInstance
    // resets it to 0 for inputs.
    p.define(kOfxImageEffectPropPixelDepth, T::String, {s(kOfxBitDepthNone)}, RO)
        .define(kOfxImageEffectPropComponents, T::String, {s(kOfxImageComponentNone)}, RO)
        .define(kOfxImageClipPropUnmappedPixelDepth, T::String, {s(kOfxBitDepthNone)}, RO)
        .define(kOfxImageClipPropUnmappedComponents, T::String, {s(kOfxImageComponentNone)}, RO)
        .define(kOfxImageEffectPropPreMultiplication, T::String, {s(kOfxImageUnPreMultiplied)}, RO)
        .define(kOfxImagePropPixelAspectRatio, T::Double, {1.0}, RO)
        .define(kOfxImageEffectPropFrameRate, T::Double, {25.0}, RO)
        .define(kOfxImageEffectPropFrameRange, T::Double, {0.0, 0.0}, RO)
        .define(kOfxImageEffectPropUnmappedFrameRate, T::Double, {25.0}, RO)
        .define(kOfxImageEffectPropUnmappedFrameRange, T::Double, {0.0, 0.0}, RO)
        .define(kOfxImageClipPropFieldOrder, T::String, {s(kOfxImageFieldNone)}, RO)
        .define(kOfxImageClipPropConnected, T::Int, {1}, RO)
        .define(kOfxImageClipPropContinuousSamples, T::Int, {0}, RO);
  }
  return p;
}

// Builds the set for a parameter, or returns null for a type it does not know, so the caller has
// to check before use. The type decides which properties exist: groups, pages and push buttons get
// no default, text gets a default but no range, and numbers get both except for booleans and
// choices, which have no range.
std::unique_ptr<PropertySet> paramProperties(std::string const& type, std::string const& name, bool instance) {
  using T = PropType;
  // Numeric kinds: how many components, and whether they are doubles.
  struct Numeric {
    const char* type;
    int n;
    bool real;
  };
  // This table has to agree with ParamObject::dimension and isDouble. createInstance reads the
  // default with std::get<double> or std::get<int> according to isDouble, and a disagreement would
  // throw there.
  static const Numeric numeric[] = {
      {kOfxParamTypeInteger, 1, false},   {kOfxParamTypeDouble, 1, true},     {kOfxParamTypeBoolean, 1, false},
      {kOfxParamTypeChoice, 1, false},    {kOfxParamTypeInteger2D, 2, false}, {kOfxParamTypeDouble2D, 2, true},
      {kOfxParamTypeInteger3D, 3, false}, {kOfxParamTypeDouble3D, 3, true},   {kOfxParamTypeRGB, 3, true},
      {kOfxParamTypeRGBA, 4, true},
  };
  Numeric const* num = nullptr;
  for (auto const& k : numeric)
    if (type == k.type) num = &k;
  const bool isString = type == kOfxParamTypeString, isCustom = type == kOfxParamTypeCustom;
  const bool isStrChoice = type == kOfxParamTypeStrChoice;
  const bool isText = isString || isCustom || isStrChoice;
  const bool isGroup = type == kOfxParamTypeGroup, isPage = type == kOfxParamTypePage;
  const bool isButton = type == kOfxParamTypePushButton;
  if (!(num || isText || isGroup || isPage || isButton)) return nullptr;

  auto p = std::make_unique<PropertySet>(std::string(instance ? "parameter '" : "parameter descriptor '") + name + "'");
  p->define(kOfxPropType, T::String, {s(instance ? kOfxTypeParameterInstance : kOfxTypeParameter)}, RO)
      .define(kOfxPropName, T::String, {name}, RO)
      .define(kOfxPropLabel, T::String, {name}, RW)
      .define(kOfxPropShortLabel, T::String, {name}, RW)
      .define(kOfxPropLongLabel, T::String, {name}, RW)
      .define(kOfxParamPropType, T::String, {type}, RO)
      .define(kOfxParamPropScriptName, T::String, {name}, RW)
      .define(kOfxParamPropHint, T::String, {s("")}, RW)
      .define(kOfxParamPropDataPtr, T::Pointer, {static_cast<void*>(nullptr)}, RW)
      .define(kOfxParamPropEnabled, T::Int, {1}, RW)
      .define(kOfxParamPropSecret, T::Int, {0}, RW)
      .define(kOfxParamPropParent, T::String, {s("")}, RW);
  if (num || isText) {
    if (num) {
      // One entry per component. For a Double2D, n is 2, so zero becomes {0.0, 0.0} and lo becomes
      // {-DBL_MAX, -DBL_MAX}.
      std::vector<PropValue> zero, lo, hi;
      for (int i = 0; i < num->n; ++i) {
        if (num->real) {
          zero.emplace_back(0.0);
          lo.emplace_back(-DBL_MAX);
          hi.emplace_back(DBL_MAX);
        } else {
          // An int literal, so the PropValue holds an int and matches the T::Int given to define
          // below; 0.0 would make it a double.
          zero.emplace_back(0);
          lo.emplace_back(INT_MIN);
          hi.emplace_back(INT_MAX);
        }
      }
      const T t = num->real ? T::Double : T::Int;
      p->define(kOfxParamPropDefault, t, zero, RW);
      // Booleans and choices get no range. setParam checks them by their words or by the option
      // list and does not read a minimum for them.
      if (type != kOfxParamTypeBoolean && type != kOfxParamTypeChoice) {
        p->define(kOfxParamPropMin, t, lo, RW)
            .define(kOfxParamPropMax, t, hi, RW)
            .define(kOfxParamPropDisplayMin, t, lo, RW)
            .define(kOfxParamPropDisplayMax, t, hi, RW);
      }
      // Colours have no axis labels: RGB is excluded by name and RGBA by having 4 components.
      // Cutting the list to n leaves "x" and "y" for a 2D kind and all three for a 3D one.
      if (num->n == 2 || (num->n == 3 && type != kOfxParamTypeRGB)) {
        std::vector<PropValue> labels = {s("x"), s("y"), s("z")};
        labels.resize(static_cast<size_t>(num->n));
        p->define(kOfxParamPropDimensionLabel, T::String, labels, RW);
      }
      if (num->real && type != kOfxParamTypeRGB && type != kOfxParamTypeRGBA) {
        p->define(kOfxParamPropIncrement, T::Double, {1.0}, RW)
            .define(kOfxParamPropDigits, T::Int, {2}, RW)
            .define(kOfxParamPropDoubleType, T::String, {s(kOfxParamDoubleTypePlain)}, RW);
        if (num->n < 3)
          p->define(kOfxParamPropDefaultCoordinateSystem, T::String, {s(kOfxParamCoordinatesCanonical)}, RW);
      }
    } else {
      p->define(kOfxParamPropDefault, T::String, {s("")}, RW);
    }
    // The host animates no text (it says so in its string animation flag).
    p->define(kOfxParamPropAnimates, T::Int, {isText ? 0 : 1}, RW)
        .define(kOfxParamPropIsAnimating, T::Int, {0}, RO)
        .define(kOfxParamPropIsAutoKeying, T::Int, {0}, RO)
        .define(kOfxParamPropPersistant, T::Int, {1}, RW)
        .define(kOfxParamPropEvaluateOnChange, T::Int, {1}, RW)
        .define(kOfxParamPropPluginMayWrite, T::Int, {0}, RW)
        .define(kOfxParamPropCacheInvalidation, T::String, {s(kOfxParamInvalidateValueChange)}, RW)
        .define(kOfxParamPropCanUndo, T::Int, {1}, RW);
  }
  // The choice lists start empty for the plug-in to fill. A plain choice stores an index into its
  // options, while a string choice stores one of its enum values, matched to the options by
  // position.
  if (type == kOfxParamTypeChoice || isStrChoice) p->define(kOfxParamPropChoiceOption, T::String, {}, RW, VAR);
  if (type == kOfxParamTypeChoice) p->define(kOfxParamPropChoiceOrder, T::Int, {}, RW, VAR);
  if (isStrChoice) p->define(kOfxParamPropChoiceEnum, T::String, {}, RW, VAR);
  if (isString) {
    p->define(kOfxParamPropStringMode, T::String, {s(kOfxParamStringIsSingleLine)}, RW)
        .define(kOfxParamPropStringFilePathExists, T::Int, {1}, RW);
  }
  if (isCustom) p->define(kOfxParamPropCustomInterpCallbackV1, T::Pointer, {static_cast<void*>(nullptr)}, RW);
  if (isGroup) p->define(kOfxParamPropGroupOpen, T::Int, {1}, RW);
  if (isPage) p->define(kOfxParamPropPageChild, T::String, {}, RW, VAR);
  return p;
}

}  // namespace ofxhost
