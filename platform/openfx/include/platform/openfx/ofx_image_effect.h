// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// The image effect API: its plug-in API name, actions, contexts, properties,
// pixel formats and the image effect suite (member order is the ABI).

#include "platform/openfx/ofx_core.h"
#include "platform/openfx/ofx_param.h"

extern "C" {
// Three differently tagged incomplete structs make the handles distinct types, so the compiler
// rejects a clip handle passed where an effect handle is expected.
typedef struct OfxImageEffectStruct* OfxImageEffectHandle;
typedef struct OfxImageClipStruct* OfxImageClipHandle;
typedef struct OfxImageMemoryStruct* OfxImageMemoryHandle;
}

// Goes into OfxPlugin::pluginApi, with the version below in apiVersion. Hosts compare the text,
// not the address, since each binary has its own copy of these arrays.
inline constexpr char kOfxImageEffectPluginApi[] = "OfxImageEffectPluginAPI";
inline constexpr int kOfxImageEffectPluginApiVersion = 1;
// Passed to fetchSuite together with version 1 to obtain the OfxImageEffectSuiteV1 table declared
// at the end of this header.
inline constexpr char kOfxImageEffectSuite[] = "OfxImageEffectSuite";

// Object types (kOfxPropType values).
inline constexpr char kOfxTypeImageEffectHost[] = "OfxTypeImageEffectHost";
// Marks the descriptor filled in while describing the plug-in; the next value marks a live
// instance created from it.
inline constexpr char kOfxTypeImageEffect[] = "OfxTypeImageEffect";
inline constexpr char kOfxTypeImageEffectInstance[] = "OfxTypeImageEffectInstance";
inline constexpr char kOfxTypeClip[] = "OfxTypeClip";
inline constexpr char kOfxTypeImage[] = "OfxTypeImage";

// Image effect actions.
inline constexpr char kOfxImageEffectActionGetRegionOfDefinition[] = "OfxImageEffectActionGetRegionOfDefinition";
// The answer is written per clip to the out arguments, under kOfxImageClipPropRoIPrefix followed
// by the clip's name.
inline constexpr char kOfxImageEffectActionGetRegionsOfInterest[] = "OfxImageEffectActionGetRegionsOfInterest";
inline constexpr char kOfxImageEffectActionGetTimeDomain[] = "OfxImageEffectActionGetTimeDomain";
// Answered per clip with kOfxImageClipPropFrameRangePrefix; matters to effects that read source
// frames at times other than the one being rendered.
inline constexpr char kOfxImageEffectActionGetFramesNeeded[] = "OfxImageEffectActionGetFramesNeeded";
// Answered with the components, depth and PAR prefixes below, plus effect-wide values such as the
// output frame rate and premultiplication.
inline constexpr char kOfxImageEffectActionGetClipPreferences[] = "OfxImageEffectActionGetClipPreferences";
// Lets the host skip a render: the plug-in names a clip and a time to pass through instead, or
// replies with the default status when it has real work to do.
inline constexpr char kOfxImageEffectActionIsIdentity[] = "OfxImageEffectActionIsIdentity";
inline constexpr char kOfxImageEffectActionRender[] = "OfxImageEffectActionRender";
// The begin and end actions bracket a run of render calls, which makes them the place for
// resources shared by the frames of a sequence.
inline constexpr char kOfxImageEffectActionBeginSequenceRender[] = "OfxImageEffectActionBeginSequenceRender";
inline constexpr char kOfxImageEffectActionEndSequenceRender[] = "OfxImageEffectActionEndSequenceRender";
// Follows the general describe action and is sent for a particular context, given in
// kOfxImageEffectPropContext. Clips and parameters are defined here because they can differ
// between contexts.
inline constexpr char kOfxImageEffectActionDescribeInContext[] = "OfxImageEffectActionDescribeInContext";

// Contexts.
inline constexpr char kOfxImageEffectContextGenerator[] = "OfxImageEffectContextGenerator";
// One input: the clips must use the standard names "Source" and "Output" below.
inline constexpr char kOfxImageEffectContextFilter[] = "OfxImageEffectContextFilter";
// Two inputs, "SourceFrom" and "SourceTo", mixed according to the "Transition" parameter.
inline constexpr char kOfxImageEffectContextTransition[] = "OfxImageEffectContextTransition";
inline constexpr char kOfxImageEffectContextPaint[] = "OfxImageEffectContextPaint";
inline constexpr char kOfxImageEffectContextGeneral[] = "OfxImageEffectContextGeneral";
inline constexpr char kOfxImageEffectContextRetimer[] = "OfxImageEffectContextRetimer";

// Standard clip names.
inline constexpr char kOfxImageEffectOutputClipName[] = "Output";
inline constexpr char kOfxImageEffectSimpleSourceClipName[] = "Source";
inline constexpr char kOfxImageEffectTransitionSourceFromClipName[] = "SourceFrom";
inline constexpr char kOfxImageEffectTransitionSourceToClipName[] = "SourceTo";
// Names a parameter rather than a clip, so it is looked up in the parameter set.
inline constexpr char kOfxImageEffectTransitionParamName[] = "Transition";

// Host, descriptor and instance properties.
inline constexpr char kOfxImageEffectPropSupportedContexts[] = "OfxImageEffectPropSupportedContexts";
inline constexpr char kOfxImageEffectPropPluginHandle[] = "OfxImageEffectPropPluginHandle";
inline constexpr char kOfxImageEffectHostPropIsBackground[] = "OfxImageEffectHostPropIsBackground";
inline constexpr char kOfxImageEffectHostPropNativeOrigin[] = "OfxImageEffectHostPropNativeOrigin";
// The values of the three origin constants begin with a "k", unlike the other strings in this
// header. That matches the standard; dropping it would break comparison with what hosts report.
inline constexpr char kOfxHostNativeOriginBottomLeft[] = "kOfxImageEffectHostPropNativeOriginBottomLeft";
inline constexpr char kOfxHostNativeOriginTopLeft[] = "kOfxImageEffectHostPropNativeOriginTopLeft";
inline constexpr char kOfxHostNativeOriginCenter[] = "kOfxImageEffectHostPropNativeOriginCenter";
inline constexpr char kOfxImageEffectPluginPropSingleInstance[] = "OfxImageEffectPluginPropSingleInstance";
inline constexpr char kOfxImageEffectPluginRenderThreadSafety[] = "OfxImageEffectPluginRenderThreadSafety";
// The three values of the thread-safety property, from strictest to freest: one render at a time
// across all instances, one at a time per instance, or no restriction.
inline constexpr char kOfxImageEffectRenderUnsafe[] = "OfxImageEffectRenderUnsafe";
inline constexpr char kOfxImageEffectRenderInstanceSafe[] = "OfxImageEffectRenderInstanceSafe";
inline constexpr char kOfxImageEffectRenderFullySafe[] = "OfxImageEffectRenderFullySafe";
// Asks the host to split a frame into windows rendered in parallel, which requires the fully safe
// setting above.
inline constexpr char kOfxImageEffectPluginPropHostFrameThreading[] = "OfxImageEffectPluginPropHostFrameThreading";
inline constexpr char kOfxImageEffectPropSupportsOverlays[] = "OfxImageEffectPropSupportsOverlays";
inline constexpr char kOfxImageEffectPropSupportsMultiResolution[] = "OfxImageEffectPropSupportsMultiResolution";
inline constexpr char kOfxImageEffectPropSupportsTiles[] = "OfxImageEffectPropSupportsTiles";
// Declares that frames at times other than the current one may be fetched; it is set on the effect
// and on the clips concerned.
inline constexpr char kOfxImageEffectPropTemporalClipAccess[] = "OfxImageEffectPropTemporalClipAccess";
inline constexpr char kOfxImageEffectPropSupportedPixelDepths[] = "OfxImageEffectPropSupportedPixelDepths";
inline constexpr char kOfxImageEffectPluginPropFieldRenderTwiceAlways[] = "OfxImageEffectPluginPropFieldRenderTwiceAlways";
// The string lacks the "Supports" of the constant's name. It is the standard's spelling, so it
// must not be brought into line with the name.
inline constexpr char kOfxImageEffectPropSupportsMultipleClipDepths[] = "OfxImageEffectPropMultipleClipDepths";
inline constexpr char kOfxImageEffectPropSupportsMultipleClipPARs[] = "OfxImageEffectPropSupportsMultipleClipPARs";
// Holds parameter names; a change to one of those parameters makes the host ask for clip
// preferences again.
inline constexpr char kOfxImageEffectPropClipPreferencesSlaveParam[] = "OfxImageEffectPropClipPreferencesSlaveParam";
inline constexpr char kOfxImageEffectPropSetableFrameRate[] = "OfxImageEffectPropSetableFrameRate";
inline constexpr char kOfxImageEffectPropSetableFielding[] = "OfxImageEffectPropSetableFielding";
inline constexpr char kOfxImageEffectPluginPropGrouping[] = "OfxImageEffectPluginPropGrouping";
inline constexpr char kOfxImageEffectPluginPropOverlayInteractV1[] = "OfxImageEffectPluginPropOverlayInteractV1";
// The list of what a clip or host accepts; kOfxImageEffectPropComponents below is the one value
// actually in use on a clip or image. The pixel depth properties are split in the same way.
inline constexpr char kOfxImageEffectPropSupportedComponents[] = "OfxImageEffectPropSupportedComponents";
inline constexpr char kOfxImageEffectPropContext[] = "OfxImageEffectPropContext";
inline constexpr char kOfxImageEffectPropPixelDepth[] = "OfxImageEffectPropPixelDepth";
inline constexpr char kOfxImageEffectPropComponents[] = "OfxImageEffectPropComponents";
inline constexpr char kOfxImageEffectPropPreMultiplication[] = "OfxImageEffectPropPreMultiplication";
inline constexpr char kOfxImageEffectPropProjectSize[] = "OfxImageEffectPropProjectSize";
inline constexpr char kOfxImageEffectPropProjectOffset[] = "OfxImageEffectPropProjectOffset";
inline constexpr char kOfxImageEffectPropProjectExtent[] = "OfxImageEffectPropProjectExtent";
// Here too the string is shorter than the name: "Project" does not appear in it.
inline constexpr char kOfxImageEffectPropProjectPixelAspectRatio[] = "OfxImageEffectPropPixelAspectRatio";
inline constexpr char kOfxImageEffectInstancePropEffectDuration[] = "OfxImageEffectInstancePropEffectDuration";
inline constexpr char kOfxImageEffectInstancePropSequentialRender[] = "OfxImageEffectInstancePropSequentialRender";
inline constexpr char kOfxImageEffectPropFrameRate[] = "OfxImageEffectPropFrameRate";
// The unmapped variants describe the source material as it was before clip preferences changed its
// rate, range or format.
inline constexpr char kOfxImageEffectPropUnmappedFrameRate[] = "OfxImageEffectPropUnmappedFrameRate";
inline constexpr char kOfxImageEffectPropFrameRange[] = "OfxImageEffectPropFrameRange";
inline constexpr char kOfxImageEffectPropUnmappedFrameRange[] = "OfxImageEffectPropUnmappedFrameRange";
inline constexpr char kOfxImageEffectPropFrameStep[] = "OfxImageEffectPropFrameStep";
// Two factors, for x and y, from canonical to pixel coordinates. At 0.5 and square pixels,
// canonical x = 100 lies at pixel x = 50, so sizes given in canonical units must be scaled before
// rendering.
inline constexpr char kOfxImageEffectPropRenderScale[] = "OfxImageEffectPropRenderScale";
// Four integers in pixel coordinates, already scaled, laid out like OfxRectI. A render call must
// fill this area and may receive just one tile of the frame.
inline constexpr char kOfxImageEffectPropRenderWindow[] = "OfxImageEffectPropRenderWindow";
inline constexpr char kOfxImageEffectPropFieldToRender[] = "OfxImageEffectPropFieldToRender";
inline constexpr char kOfxImageEffectPropRegionOfDefinition[] = "OfxImageEffectPropRegionOfDefinition";
inline constexpr char kOfxImageEffectPropRegionOfInterest[] = "OfxImageEffectPropRegionOfInterest";
inline constexpr char kOfxImageEffectPropSequentialRenderStatus[] = "OfxImageEffectPropSequentialRenderStatus";
inline constexpr char kOfxImageEffectPropInteractiveRenderStatus[] = "OfxImageEffectPropInteractiveRenderStatus";
inline constexpr char kOfxImageEffectPropRenderQualityDraft[] = "OfxImageEffectPropRenderQualityDraft";
inline constexpr char kOfxImageEffectPropNoSpatialAwareness[] = "OfxImageEffectPropNoSpatialAwareness";
// Neither the name nor the string contains "Prop". Set in clip preferences when the output changes
// over time even with constant inputs, so that the host does not reuse one frame for all times.
inline constexpr char kOfxImageEffectFrameVarying[] = "OfxImageEffectFrameVarying";

// Clip properties.
inline constexpr char kOfxImageClipPropOptional[] = "OfxImageClipPropOptional";
inline constexpr char kOfxImageClipPropIsMask[] = "OfxImageClipPropIsMask";
// An optional clip may have no input, so this is checked before an image is fetched from it.
inline constexpr char kOfxImageClipPropConnected[] = "OfxImageClipPropConnected";
inline constexpr char kOfxImageClipPropFieldExtraction[] = "OfxImageClipPropFieldExtraction";
inline constexpr char kOfxImageClipPropFieldOrder[] = "OfxImageClipPropFieldOrder";
inline constexpr char kOfxImageClipPropUnmappedPixelDepth[] = "OfxImageClipPropUnmappedPixelDepth";
inline constexpr char kOfxImageClipPropUnmappedComponents[] = "OfxImageClipPropUnmappedComponents";
inline constexpr char kOfxImageClipPropContinuousSamples[] = "OfxImageClipPropContinuousSamples";

// Image properties.
inline constexpr char kOfxImagePropPixelAspectRatio[] = "OfxImagePropPixelAspectRatio";
// Points at the pixel at (x1, y1) of the bounds, not at coordinate (0, 0), so the bounds must be
// subtracted when addressing pixels.
inline constexpr char kOfxImagePropData[] = "OfxImagePropData";
inline constexpr char kOfxImagePropBounds[] = "OfxImagePropBounds";
inline constexpr char kOfxImagePropRegionOfDefinition[] = "OfxImagePropRegionOfDefinition";
// The distance in bytes between rows, which may include padding and may be negative. With bounds
// starting at (10, 20), 1600 bytes per row and 16-byte pixels, pixel (12, 21) lies at 1 x 1600 + 2
// x 16 = 1632 bytes from the data pointer.
inline constexpr char kOfxImagePropRowBytes[] = "OfxImagePropRowBytes";
inline constexpr char kOfxImagePropField[] = "OfxImagePropField";
// Serves as a cache key: the host changes it when the image content changes.
inline constexpr char kOfxImagePropUniqueIdentifier[] = "OfxImagePropUniqueIdentifier";

// Pixel depths, components, premultiplication and fields.
inline constexpr char kOfxBitDepthNone[] = "OfxBitDepthNone";
inline constexpr char kOfxBitDepthByte[] = "OfxBitDepthByte";
// Unsigned 16-bit integers, while the half and float depths below hold floating-point samples that
// can exceed 1.0.
inline constexpr char kOfxBitDepthShort[] = "OfxBitDepthShort";
inline constexpr char kOfxBitDepthHalf[] = "OfxBitDepthHalf";
inline constexpr char kOfxBitDepthFloat[] = "OfxBitDepthFloat";
inline constexpr char kOfxImageComponentNone[] = "OfxImageComponentNone";
inline constexpr char kOfxImageComponentRGBA[] = "OfxImageComponentRGBA";
inline constexpr char kOfxImageComponentRGB[] = "OfxImageComponentRGB";
inline constexpr char kOfxImageComponentAlpha[] = "OfxImageComponentAlpha";
inline constexpr char kOfxImageOpaque[] = "OfxImageOpaque";
// The strings for this and the next constant say "Alpha" and write "Premultiplied" with a small m,
// so they cannot be derived from the constants' names.
inline constexpr char kOfxImagePreMultiplied[] = "OfxImageAlphaPremultiplied";
inline constexpr char kOfxImageUnPreMultiplied[] = "OfxImageAlphaUnPremultiplied";
// The field strings leave out the "Image" of the constants' names.
inline constexpr char kOfxImageFieldNone[] = "OfxFieldNone";
inline constexpr char kOfxImageFieldBoth[] = "OfxFieldBoth";
inline constexpr char kOfxImageFieldLower[] = "OfxFieldLower";
inline constexpr char kOfxImageFieldUpper[] = "OfxFieldUpper";
// This value and the next are used for field extraction: a field fetched as an image of half
// height, or with its lines doubled to full height.
inline constexpr char kOfxImageFieldSingle[] = "OfxFieldSingle";
inline constexpr char kOfxImageFieldDoubled[] = "OfxFieldDoubled";

// Prefixes of the per-clip properties of the clip preferences, regions of
// interest and frames needed out arguments; the clip's name follows.
inline constexpr char kOfxImageClipPropComponentsPrefix[] = "OfxImageClipPropComponents_";
// The clip's name is appended without a separator of its own, since the underscore is already
// there: for the clip "Source" the property is "OfxImageClipPropDepth_Source".
inline constexpr char kOfxImageClipPropDepthPrefix[] = "OfxImageClipPropDepth_";
// The string has "PAR" in capitals although the constant says "Par".
inline constexpr char kOfxImageClipPropParPrefix[] = "OfxImageClipPropPAR_";
inline constexpr char kOfxImageClipPropRoIPrefix[] = "OfxImageClipPropRoI_";
// The property holds pairs of doubles, minimum then maximum, so one clip can ask for several
// separate ranges.
inline constexpr char kOfxImageClipPropFrameRangePrefix[] = "OfxImageClipPropFrameRange_";

// Image effect status codes.
inline constexpr OfxStatus kOfxStatErrImageFormat = 1000;

extern "C" {

// A table of host functions called by position, so inserting, removing or reordering a member
// would make a plug-in call the wrong one. Most members return a status and deliver their result
// through the last pointer, which is to be read only on kOfxStatOK.
typedef struct OfxImageEffectSuiteV1 {
  OfxStatus (*getPropertySet)(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle);
  OfxStatus (*getParamSet)(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet);
  // Creates a clip on a descriptor during describe-in-context, whereas clipGetHandle finds an
  // already defined clip on an instance.
  OfxStatus (*clipDefine)(OfxImageEffectHandle imageEffect, const char* name, OfxPropertySetHandle* propertySet);
  OfxStatus (*clipGetHandle)(OfxImageEffectHandle imageEffect, const char* name, OfxImageClipHandle* clip,
                             OfxPropertySetHandle* propertySet);
  OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle);
  // The image comes back as a property set; its data pointer, bounds and row bytes are read from
  // there. A successful fetch must be matched by one clipReleaseImage, after which the pixels may
  // no longer be used.
  OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                            OfxPropertySetHandle* imageHandle);
  OfxStatus (*clipReleaseImage)(OfxPropertySetHandle imageHandle);
  OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);
  // Returns a plain flag, not an OfxStatus: non-zero means rendering should stop. Long renders
  // poll it, for example once per row.
  int (*abort)(OfxImageEffectHandle imageEffect);
  // Hands out a handle, not an address. The memory is usable only between imageMemoryLock, which
  // supplies the pointer, and the matching unlock, because the host may move it in between.
  OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle instanceHandle, size_t nBytes, OfxImageMemoryHandle* memoryHandle);
  OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memoryHandle);
  OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memoryHandle, void** returnedPtr);
  OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memoryHandle);
} OfxImageEffectSuiteV1;

}  // extern "C"
