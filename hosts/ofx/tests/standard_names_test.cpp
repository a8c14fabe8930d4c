// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Every name and number of our OpenFX headers against the published
// standard's spelling, typed from its reference: a plug-in or host built on
// the public headers meets ours only where these agree byte for byte.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/openfx/ofx_gpu_render.h"
#include "platform/openfx/ofx_image_effect.h"
#include "platform/openfx/ofx_memory.h"
#include "platform/openfx/ofx_message.h"
#include "platform/openfx/ofx_multithread.h"
#include "platform/openfx/ofx_param.h"
#include "platform/openfx/ofx_property.h"

namespace {

// Compares three kinds of fact about the OpenFX headers with values typed by hand: the text of the
// string constants, the numbers of the status codes and API version, and the memory layout of the
// suite tables and plain structs. The two value tests each walk a table of pairs, while the layout
// test checks sizes and offsets counted in pointers. The tests share no state and may run in any
// order. The checks are of the EXPECT kind, so one run reports every mismatch it meets instead of
// stopping at the first.
struct Name {
  // Taken from the header constant, so a changed header reaches the test without an edit here. It
  // comes first in each row; both fields have the same type, so the compiler would accept a
  // swapped pair and the failure text would then name the wrong side.
  const char* ours;
  // Must stay a literal typed out in the row. Built from the header constant, it would compare the
  // header with itself and could never fail.
  const char* standard;
};

// Most rows follow a simple pattern: the value is the constant's name without its leading k. The
// rows that break it need the most care, since tidying them would break the match:
// kOfxImageEffectPluginApi ends in "API", kOfxImageEffectPropSupportsMultipleClipDepths has no
// "Supports" in its value, kOfxImageEffectPropProjectPixelAspectRatio has no "Project", and
// kOfxParamPropCustomInterpCallbackV1 has no "Interp". The field constants likewise drop "Image",
// as in "OfxFieldLower", and the clip names are bare words such as "Output".
TEST(OfxStandardNames, EveryStringIsTheStandardsSpelling) {
  // The array takes its length from the rows, so a new constant needs just one more row and no
  // count to update. A constant that is renamed or removed in the headers stops this table from
  // compiling, which shows up before any test runs. Odd spellings such as "OfxParamPropPersistant"
  // and "Setable" are the standard's own and have to stay.
  const Name names[] = {
      {kOfxActionLoad, "OfxActionLoad"},
      {kOfxActionDescribe, "OfxActionDescribe"},
      {kOfxActionUnload, "OfxActionUnload"},
      {kOfxActionPurgeCaches, "OfxActionPurgeCaches"},
      {kOfxActionSyncPrivateData, "OfxActionSyncPrivateData"},
      {kOfxActionCreateInstance, "OfxActionCreateInstance"},
      {kOfxActionDestroyInstance, "OfxActionDestroyInstance"},
      {kOfxActionInstanceChanged, "OfxActionInstanceChanged"},
      {kOfxActionBeginInstanceChanged, "OfxActionBeginInstanceChanged"},
      {kOfxActionEndInstanceChanged, "OfxActionEndInstanceChanged"},
      {kOfxActionBeginInstanceEdit, "OfxActionBeginInstanceEdit"},
      {kOfxActionEndInstanceEdit, "OfxActionEndInstanceEdit"},
      {kOfxPropAPIVersion, "OfxPropAPIVersion"},
      {kOfxPropTime, "OfxPropTime"},
      {kOfxPropIsInteractive, "OfxPropIsInteractive"},
      {kOfxPluginPropFilePath, "OfxPluginPropFilePath"},
      {kOfxPropInstanceData, "OfxPropInstanceData"},
      {kOfxPropType, "OfxPropType"},
      {kOfxPropName, "OfxPropName"},
      {kOfxPropVersion, "OfxPropVersion"},
      {kOfxPropVersionLabel, "OfxPropVersionLabel"},
      {kOfxPropPluginDescription, "OfxPropPluginDescription"},
      {kOfxPropLabel, "OfxPropLabel"},
      {kOfxPropIcon, "OfxPropIcon"},
      {kOfxPropShortLabel, "OfxPropShortLabel"},
      {kOfxPropLongLabel, "OfxPropLongLabel"},
      {kOfxPropChangeReason, "OfxPropChangeReason"},
      {kOfxPropEffectInstance, "OfxPropEffectInstance"},
      {kOfxPropHostOSHandle, "OfxPropHostOSHandle"},
      {kOfxChangeUserEdited, "OfxChangeUserEdited"},
      {kOfxChangePluginEdited, "OfxChangePluginEdited"},
      {kOfxChangeTime, "OfxChangeTime"},
      {kOfxImageEffectPropOpenGLRenderSupported, "OfxImageEffectPropOpenGLRenderSupported"},
      {kOfxImageEffectPropOpenGLEnabled, "OfxImageEffectPropOpenGLEnabled"},
      {kOfxImageEffectPropMetalRenderSupported, "OfxImageEffectPropMetalRenderSupported"},
      {kOfxImageEffectPropMetalEnabled, "OfxImageEffectPropMetalEnabled"},
      {kOfxImageEffectPropMetalCommandQueue, "OfxImageEffectPropMetalCommandQueue"},
      {kOfxImageEffectPropOpenCLRenderSupported, "OfxImageEffectPropOpenCLRenderSupported"},
      {kOfxImageEffectPropOpenCLEnabled, "OfxImageEffectPropOpenCLEnabled"},
      {kOfxImageEffectPropOpenCLCommandQueue, "OfxImageEffectPropOpenCLCommandQueue"},
      {kOfxImageEffectPropCudaRenderSupported, "OfxImageEffectPropCudaRenderSupported"},
      {kOfxImageEffectPropCudaEnabled, "OfxImageEffectPropCudaEnabled"},
      {kOfxImageEffectPropCudaStream, "OfxImageEffectPropCudaStream"},
      {kOfxImageEffectPropCudaStreamSupported, "OfxImageEffectPropCudaStreamSupported"},
      {kOfxImageEffectPluginApi, "OfxImageEffectPluginAPI"},
      {kOfxImageEffectSuite, "OfxImageEffectSuite"},
      {kOfxTypeImageEffectHost, "OfxTypeImageEffectHost"},
      {kOfxTypeImageEffect, "OfxTypeImageEffect"},
      {kOfxTypeImageEffectInstance, "OfxTypeImageEffectInstance"},
      {kOfxTypeClip, "OfxTypeClip"},
      {kOfxTypeImage, "OfxTypeImage"},
      {kOfxImageEffectActionGetRegionOfDefinition, "OfxImageEffectActionGetRegionOfDefinition"},
      {kOfxImageEffectActionGetRegionsOfInterest, "OfxImageEffectActionGetRegionsOfInterest"},
      {kOfxImageEffectActionGetTimeDomain, "OfxImageEffectActionGetTimeDomain"},
      {kOfxImageEffectActionGetFramesNeeded, "OfxImageEffectActionGetFramesNeeded"},
      {kOfxImageEffectActionGetClipPreferences, "OfxImageEffectActionGetClipPreferences"},
      {kOfxImageEffectActionIsIdentity, "OfxImageEffectActionIsIdentity"},
      {kOfxImageEffectActionRender, "OfxImageEffectActionRender"},
      {kOfxImageEffectActionBeginSequenceRender, "OfxImageEffectActionBeginSequenceRender"},
      {kOfxImageEffectActionEndSequenceRender, "OfxImageEffectActionEndSequenceRender"},
      {kOfxImageEffectActionDescribeInContext, "OfxImageEffectActionDescribeInContext"},
      {kOfxImageEffectContextGenerator, "OfxImageEffectContextGenerator"},
      {kOfxImageEffectContextFilter, "OfxImageEffectContextFilter"},
      {kOfxImageEffectContextTransition, "OfxImageEffectContextTransition"},
      {kOfxImageEffectContextPaint, "OfxImageEffectContextPaint"},
      {kOfxImageEffectContextGeneral, "OfxImageEffectContextGeneral"},
      {kOfxImageEffectContextRetimer, "OfxImageEffectContextRetimer"},
      {kOfxImageEffectOutputClipName, "Output"},
      {kOfxImageEffectSimpleSourceClipName, "Source"},
      {kOfxImageEffectTransitionSourceFromClipName, "SourceFrom"},
      {kOfxImageEffectTransitionSourceToClipName, "SourceTo"},
      {kOfxImageEffectTransitionParamName, "Transition"},
      {kOfxImageEffectPropSupportedContexts, "OfxImageEffectPropSupportedContexts"},
      {kOfxImageEffectPropPluginHandle, "OfxImageEffectPropPluginHandle"},
      {kOfxImageEffectHostPropIsBackground, "OfxImageEffectHostPropIsBackground"},
      {kOfxImageEffectHostPropNativeOrigin, "OfxImageEffectHostPropNativeOrigin"},
      // The standard spells these three values with a leading "k".
      {kOfxHostNativeOriginBottomLeft, "kOfxImageEffectHostPropNativeOriginBottomLeft"},
      {kOfxHostNativeOriginTopLeft, "kOfxImageEffectHostPropNativeOriginTopLeft"},
      {kOfxHostNativeOriginCenter, "kOfxImageEffectHostPropNativeOriginCenter"},
      {kOfxImageEffectPluginPropSingleInstance, "OfxImageEffectPluginPropSingleInstance"},
      {kOfxImageEffectPluginRenderThreadSafety, "OfxImageEffectPluginRenderThreadSafety"},
      {kOfxImageEffectRenderUnsafe, "OfxImageEffectRenderUnsafe"},
      {kOfxImageEffectRenderInstanceSafe, "OfxImageEffectRenderInstanceSafe"},
      {kOfxImageEffectRenderFullySafe, "OfxImageEffectRenderFullySafe"},
      {kOfxImageEffectPluginPropHostFrameThreading, "OfxImageEffectPluginPropHostFrameThreading"},
      {kOfxImageEffectPropSupportsOverlays, "OfxImageEffectPropSupportsOverlays"},
      {kOfxImageEffectPropSupportsMultiResolution, "OfxImageEffectPropSupportsMultiResolution"},
      {kOfxImageEffectPropSupportsTiles, "OfxImageEffectPropSupportsTiles"},
      {kOfxImageEffectPropTemporalClipAccess, "OfxImageEffectPropTemporalClipAccess"},
      {kOfxImageEffectPropSupportedPixelDepths, "OfxImageEffectPropSupportedPixelDepths"},
      {kOfxImageEffectPluginPropFieldRenderTwiceAlways, "OfxImageEffectPluginPropFieldRenderTwiceAlways"},
      {kOfxImageEffectPropSupportsMultipleClipDepths, "OfxImageEffectPropMultipleClipDepths"},
      {kOfxImageEffectPropSupportsMultipleClipPARs, "OfxImageEffectPropSupportsMultipleClipPARs"},
      {kOfxImageEffectPropClipPreferencesSlaveParam, "OfxImageEffectPropClipPreferencesSlaveParam"},
      {kOfxImageEffectPropSetableFrameRate, "OfxImageEffectPropSetableFrameRate"},
      {kOfxImageEffectPropSetableFielding, "OfxImageEffectPropSetableFielding"},
      {kOfxImageEffectPluginPropGrouping, "OfxImageEffectPluginPropGrouping"},
      {kOfxImageEffectPluginPropOverlayInteractV1, "OfxImageEffectPluginPropOverlayInteractV1"},
      {kOfxImageEffectPropSupportedComponents, "OfxImageEffectPropSupportedComponents"},
      {kOfxImageEffectPropContext, "OfxImageEffectPropContext"},
      {kOfxImageEffectPropPixelDepth, "OfxImageEffectPropPixelDepth"},
      {kOfxImageEffectPropComponents, "OfxImageEffectPropComponents"},
      {kOfxImageEffectPropPreMultiplication, "OfxImageEffectPropPreMultiplication"},
      {kOfxImageEffectPropProjectSize, "OfxImageEffectPropProjectSize"},
      {kOfxImageEffectPropProjectOffset, "OfxImageEffectPropProjectOffset"},
      {kOfxImageEffectPropProjectExtent, "OfxImageEffectPropProjectExtent"},
      {kOfxImageEffectPropProjectPixelAspectRatio, "OfxImageEffectPropPixelAspectRatio"},
      {kOfxImageEffectInstancePropEffectDuration, "OfxImageEffectInstancePropEffectDuration"},
      {kOfxImageEffectInstancePropSequentialRender, "OfxImageEffectInstancePropSequentialRender"},
      {kOfxImageEffectPropFrameRate, "OfxImageEffectPropFrameRate"},
      {kOfxImageEffectPropUnmappedFrameRate, "OfxImageEffectPropUnmappedFrameRate"},
      {kOfxImageEffectPropFrameRange, "OfxImageEffectPropFrameRange"},
      {kOfxImageEffectPropUnmappedFrameRange, "OfxImageEffectPropUnmappedFrameRange"},
      {kOfxImageEffectPropFrameStep, "OfxImageEffectPropFrameStep"},
      {kOfxImageEffectPropRenderScale, "OfxImageEffectPropRenderScale"},
      {kOfxImageEffectPropRenderWindow, "OfxImageEffectPropRenderWindow"},
      {kOfxImageEffectPropFieldToRender, "OfxImageEffectPropFieldToRender"},
      {kOfxImageEffectPropRegionOfDefinition, "OfxImageEffectPropRegionOfDefinition"},
      {kOfxImageEffectPropRegionOfInterest, "OfxImageEffectPropRegionOfInterest"},
      {kOfxImageEffectPropSequentialRenderStatus, "OfxImageEffectPropSequentialRenderStatus"},
      {kOfxImageEffectPropInteractiveRenderStatus, "OfxImageEffectPropInteractiveRenderStatus"},
      {kOfxImageEffectPropRenderQualityDraft, "OfxImageEffectPropRenderQualityDraft"},
      {kOfxImageEffectPropNoSpatialAwareness, "OfxImageEffectPropNoSpatialAwareness"},
      {kOfxImageEffectFrameVarying, "OfxImageEffectFrameVarying"},
      {kOfxImageClipPropOptional, "OfxImageClipPropOptional"},
      {kOfxImageClipPropIsMask, "OfxImageClipPropIsMask"},
      {kOfxImageClipPropConnected, "OfxImageClipPropConnected"},
      {kOfxImageClipPropFieldExtraction, "OfxImageClipPropFieldExtraction"},
      {kOfxImageClipPropFieldOrder, "OfxImageClipPropFieldOrder"},
      {kOfxImageClipPropUnmappedPixelDepth, "OfxImageClipPropUnmappedPixelDepth"},
      {kOfxImageClipPropUnmappedComponents, "OfxImageClipPropUnmappedComponents"},
      {kOfxImageClipPropContinuousSamples, "OfxImageClipPropContinuousSamples"},
      {kOfxImagePropPixelAspectRatio, "OfxImagePropPixelAspectRatio"},
      {kOfxImagePropData, "OfxImagePropData"},
      {kOfxImagePropBounds, "OfxImagePropBounds"},
      {kOfxImagePropRegionOfDefinition, "OfxImagePropRegionOfDefinition"},
      {kOfxImagePropRowBytes, "OfxImagePropRowBytes"},
      {kOfxImagePropField, "OfxImagePropField"},
      {kOfxImagePropUniqueIdentifier, "OfxImagePropUniqueIdentifier"},
      {kOfxBitDepthNone, "OfxBitDepthNone"},
      {kOfxBitDepthByte, "OfxBitDepthByte"},
      {kOfxBitDepthShort, "OfxBitDepthShort"},
      {kOfxBitDepthHalf, "OfxBitDepthHalf"},
      {kOfxBitDepthFloat, "OfxBitDepthFloat"},
      {kOfxImageComponentNone, "OfxImageComponentNone"},
      {kOfxImageComponentRGBA, "OfxImageComponentRGBA"},
      {kOfxImageComponentRGB, "OfxImageComponentRGB"},
      {kOfxImageComponentAlpha, "OfxImageComponentAlpha"},
      {kOfxImageOpaque, "OfxImageOpaque"},
      {kOfxImagePreMultiplied, "OfxImageAlphaPremultiplied"},
      {kOfxImageUnPreMultiplied, "OfxImageAlphaUnPremultiplied"},
      {kOfxImageFieldNone, "OfxFieldNone"},
      {kOfxImageFieldBoth, "OfxFieldBoth"},
      {kOfxImageFieldLower, "OfxFieldLower"},
      {kOfxImageFieldUpper, "OfxFieldUpper"},
      {kOfxImageFieldSingle, "OfxFieldSingle"},
      {kOfxImageFieldDoubled, "OfxFieldDoubled"},
      {kOfxImageClipPropComponentsPrefix, "OfxImageClipPropComponents_"},
      {kOfxImageClipPropDepthPrefix, "OfxImageClipPropDepth_"},
      {kOfxImageClipPropParPrefix, "OfxImageClipPropPAR_"},
      {kOfxImageClipPropRoIPrefix, "OfxImageClipPropRoI_"},
      {kOfxImageClipPropFrameRangePrefix, "OfxImageClipPropFrameRange_"},
      {kOfxMemorySuite, "OfxMemorySuite"},
      {kOfxMessageSuite, "OfxMessageSuite"},
      {kOfxMessageFatal, "OfxMessageFatal"},
      {kOfxMessageError, "OfxMessageError"},
      {kOfxMessageWarning, "OfxMessageWarning"},
      {kOfxMessageMessage, "OfxMessageMessage"},
      {kOfxMessageLog, "OfxMessageLog"},
      {kOfxMessageQuestion, "OfxMessageQuestion"},
      {kOfxMultiThreadSuite, "OfxMultiThreadSuite"},
      {kOfxParameterSuite, "OfxParameterSuite"},
      {kOfxTypeParameter, "OfxTypeParameter"},
      {kOfxTypeParameterInstance, "OfxTypeParameterInstance"},
      {kOfxParamTypeInteger, "OfxParamTypeInteger"},
      {kOfxParamTypeDouble, "OfxParamTypeDouble"},
      {kOfxParamTypeBoolean, "OfxParamTypeBoolean"},
      {kOfxParamTypeChoice, "OfxParamTypeChoice"},
      {kOfxParamTypeRGBA, "OfxParamTypeRGBA"},
      {kOfxParamTypeRGB, "OfxParamTypeRGB"},
      {kOfxParamTypeDouble2D, "OfxParamTypeDouble2D"},
      {kOfxParamTypeInteger2D, "OfxParamTypeInteger2D"},
      {kOfxParamTypeDouble3D, "OfxParamTypeDouble3D"},
      {kOfxParamTypeInteger3D, "OfxParamTypeInteger3D"},
      {kOfxParamTypeString, "OfxParamTypeString"},
      {kOfxParamTypeCustom, "OfxParamTypeCustom"},
      {kOfxParamTypeGroup, "OfxParamTypeGroup"},
      {kOfxParamTypePage, "OfxParamTypePage"},
      {kOfxParamTypePushButton, "OfxParamTypePushButton"},
      {kOfxParamTypeStrChoice, "OfxParamTypeStrChoice"},
      {kOfxParamHostPropSupportsCustomAnimation, "OfxParamHostPropSupportsCustomAnimation"},
      {kOfxParamHostPropSupportsStringAnimation, "OfxParamHostPropSupportsStringAnimation"},
      {kOfxParamHostPropSupportsBooleanAnimation, "OfxParamHostPropSupportsBooleanAnimation"},
      {kOfxParamHostPropSupportsChoiceAnimation, "OfxParamHostPropSupportsChoiceAnimation"},
      {kOfxParamHostPropSupportsCustomInteract, "OfxParamHostPropSupportsCustomInteract"},
      {kOfxParamHostPropMaxParameters, "OfxParamHostPropMaxParameters"},
      {kOfxParamHostPropMaxPages, "OfxParamHostPropMaxPages"},
      {kOfxParamHostPropPageRowColumnCount, "OfxParamHostPropPageRowColumnCount"},
      {kOfxParamHostPropSupportsStrChoice, "OfxParamHostPropSupportsStrChoice"},
      {kOfxParamHostPropSupportsStrChoiceAnimation, "OfxParamHostPropSupportsStrChoiceAnimation"},
      {kOfxParamHostPropSupportsParametricAnimation, "OfxParamHostPropSupportsParametricAnimation"},
      {kOfxPropParamSetNeedsSyncing, "OfxPropParamSetNeedsSyncing"},
      {kOfxParamPropType, "OfxParamPropType"},
      {kOfxParamPropScriptName, "OfxParamPropScriptName"},
      {kOfxParamPropHint, "OfxParamPropHint"},
      {kOfxParamPropDefault, "OfxParamPropDefault"},
      {kOfxParamPropAnimates, "OfxParamPropAnimates"},
      {kOfxParamPropIsAnimating, "OfxParamPropIsAnimating"},
      {kOfxParamPropIsAutoKeying, "OfxParamPropIsAutoKeying"},
      {kOfxParamPropPersistant, "OfxParamPropPersistant"},
      {kOfxParamPropEvaluateOnChange, "OfxParamPropEvaluateOnChange"},
      {kOfxParamPropPluginMayWrite, "OfxParamPropPluginMayWrite"},
      {kOfxParamPropCacheInvalidation, "OfxParamPropCacheInvalidation"},
      {kOfxParamPropCanUndo, "OfxParamPropCanUndo"},
      {kOfxParamPropSecret, "OfxParamPropSecret"},
      {kOfxParamPropEnabled, "OfxParamPropEnabled"},
      {kOfxParamPropDataPtr, "OfxParamPropDataPtr"},
      {kOfxParamPropParent, "OfxParamPropParent"},
      {kOfxParamPropGroupOpen, "OfxParamPropGroupOpen"},
      {kOfxParamPropChoiceOption, "OfxParamPropChoiceOption"},
      {kOfxParamPropChoiceOrder, "OfxParamPropChoiceOrder"},
      {kOfxParamPropChoiceEnum, "OfxParamPropChoiceEnum"},
      {kOfxParamPropMin, "OfxParamPropMin"},
      {kOfxParamPropMax, "OfxParamPropMax"},
      {kOfxParamPropDisplayMin, "OfxParamPropDisplayMin"},
      {kOfxParamPropDisplayMax, "OfxParamPropDisplayMax"},
      {kOfxParamPropIncrement, "OfxParamPropIncrement"},
      {kOfxParamPropDigits, "OfxParamPropDigits"},
      {kOfxParamPropDoubleType, "OfxParamPropDoubleType"},
      {kOfxParamPropPageChild, "OfxParamPropPageChild"},
      {kOfxParamPropDimensionLabel, "OfxParamPropDimensionLabel"},
      {kOfxParamPropDefaultCoordinateSystem, "OfxParamPropDefaultCoordinateSystem"},
      {kOfxParamCoordinatesCanonical, "OfxParamCoordinatesCanonical"},
      {kOfxParamCoordinatesNormalised, "OfxParamCoordinatesNormalised"},
      {kOfxParamPropStringMode, "OfxParamPropStringMode"},
      {kOfxParamPropStringFilePathExists, "OfxParamPropStringFilePathExists"},
      {kOfxParamPropCustomInterpCallbackV1, "OfxParamPropCustomCallbackV1"},
      {kOfxParamStringIsSingleLine, "OfxParamStringIsSingleLine"},
      {kOfxParamStringIsMultiLine, "OfxParamStringIsMultiLine"},
      {kOfxParamStringIsFilePath, "OfxParamStringIsFilePath"},
      {kOfxParamStringIsDirectoryPath, "OfxParamStringIsDirectoryPath"},
      {kOfxParamStringIsLabel, "OfxParamStringIsLabel"},
      {kOfxParamStringIsRichTextFormat, "OfxParamStringIsRichTextFormat"},
      {kOfxParamDoubleTypePlain, "OfxParamDoubleTypePlain"},
      {kOfxParamInvalidateValueChange, "OfxParamInvalidateValueChange"},
      {kOfxParamInvalidateValueChangeToEnd, "OfxParamInvalidateValueChangeToEnd"},
      {kOfxParamInvalidateAll, "OfxParamInvalidateAll"},
      {kOfxPropertySuite, "OfxPropertySuite"},
  };
  // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare addresses,
  // which may differ for equal text. Case counts, so "OfxImageEffectPluginApi" would fail against
  // "OfxImageEffectPluginAPI". The failure message prints both strings, so the row can be found
  // without an extra label.
  for (auto const& n : names) EXPECT_STREQ(n.ours, n.standard);
}

// Status codes cross the boundary between host and plug-in as bare integers, so both sides must
// agree on the number and not just on the name. The general codes run without a gap from 0 to 14;
// the image format code and the two GPU codes stand apart at 1000, 1001 and 1002. The plug-in API
// version is checked in the same table because it is a plain integer as well.
TEST(OfxStandardNames, StatusCodesAndVersionsAreTheStandardsNumbers) {
  // Declared together with its array, since no other test needs this type. The rows fill the
  // fields by position: label, header value, expected value.
  struct Number {
    // Repeats the constant's name as text, because the constant itself leaves only its number
    // behind. Keep it in step with the second field of the row, or a failure points to the wrong
    // constant.
    const char* name;
    // Filled inside braces, which forbid narrowing: a header constant too large for an int would
    // fail to compile here rather than be cut down silently.
    int ours;
    // Written as a plain number rather than through another constant or a running count, so that
    // inserting a code in the header cannot shift both sides together.
    int standard;
  } numbers[] = {
      {"kOfxStatOK", kOfxStatOK, 0},
      {"kOfxStatFailed", kOfxStatFailed, 1},
      {"kOfxStatErrFatal", kOfxStatErrFatal, 2},
      {"kOfxStatErrUnknown", kOfxStatErrUnknown, 3},
      {"kOfxStatErrMissingHostFeature", kOfxStatErrMissingHostFeature, 4},
      {"kOfxStatErrUnsupported", kOfxStatErrUnsupported, 5},
      {"kOfxStatErrExists", kOfxStatErrExists, 6},
      {"kOfxStatErrFormat", kOfxStatErrFormat, 7},
      {"kOfxStatErrMemory", kOfxStatErrMemory, 8},
      {"kOfxStatErrBadHandle", kOfxStatErrBadHandle, 9},
      {"kOfxStatErrBadIndex", kOfxStatErrBadIndex, 10},
      {"kOfxStatErrValue", kOfxStatErrValue, 11},
      {"kOfxStatReplyYes", kOfxStatReplyYes, 12},
      {"kOfxStatReplyNo", kOfxStatReplyNo, 13},
      {"kOfxStatReplyDefault", kOfxStatReplyDefault, 14},
      {"kOfxStatGPUOutOfMemory", kOfxStatGPUOutOfMemory, 1001},
      {"kOfxStatGPURenderFailed", kOfxStatGPURenderFailed, 1002},
      {"kOfxImageEffectPluginApiVersion", kOfxImageEffectPluginApiVersion, 1},
      {"kOfxStatErrImageFormat", kOfxStatErrImageFormat, 1000},
  };
  // The label is needed because integers alone don't identify the row. If kOfxStatReplyNo became
  // 12, the message would show 12 against 13 followed by "kOfxStatReplyNo". The loop then goes on
  // to the remaining rows.
  for (auto const& n : numbers) EXPECT_EQ(n.ours, n.standard) << n.name;
}

// The suites are tables of functions: each member sits at its place in the
// standard's order.
TEST(OfxStandardNames, SuiteMembersSitInTheStandardsOrder) {
  // One slot of a suite table. The suite members are function pointers, taken here to be as wide
  // as a void*, so a member's zero-based position times p is its byte offset. With 8-byte
  // pointers, position 7 lies at byte 56. Counting in slots keeps the suite checks independent of
  // the pointer width.
  constexpr std::size_t p = sizeof(void*);
  // The size fixes the number of members: 18 slots, or 144 bytes with 8-byte pointers. One
  // function added or dropped moves it by a whole slot.
  EXPECT_EQ(sizeof(OfxPropertySuiteV1), 18 * p);
  // Last of the eight setters: four for single values take slots 0 to 3, and their four array
  // forms take slots 4 to 7.
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propSetIntN), 7 * p);
  // First of the getters, directly after the setters. Together with the line before, this pins the
  // border between the two groups, so a setter added or lost would move both offsets.
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propGetPointer), 8 * p);
  // The last slot, 18 - 1 = 17. With the size above it shows that nothing follows this member.
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propGetDimension), 17 * p);
  // Thirteen slots, numbered 0 to 12. A caller fetches the table as an untyped pointer and casts
  // it to its own declaration, so a different member count would go unnoticed at run time.
  EXPECT_EQ(sizeof(OfxImageEffectSuiteV1), 13 * p);
  // Two property and parameter lookups and three clip functions come before it, filling slots 0 to
  // 4. A shift here would make a plug-in that asks for an image call a neighbouring function with
  // the wrong arguments.
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, clipGetImage), 5 * p);
  // Stands between the clip functions, which end at slot 7, and the four image memory functions,
  // which begin at slot 9.
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, abort), 8 * p);
  // Closes the table: the four memory functions fill slots 9 to 12, and 12 is the last index of 13
  // members.
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, imageMemoryUnlock), 12 * p);
  // Has the same slot count as the property suite by coincidence only; the two tables are
  // unrelated and their numbers must be kept separately.
  EXPECT_EQ(sizeof(OfxParameterSuiteV1), 18 * p);
  // Marks the change from reading to writing: the lookups and the value readers fill slots 0 to 7,
  // so the first setter is at 8.
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramSetValue), 8 * p);
  // Last slot of 18. It pairs with the begin call one slot earlier, and both come after the
  // keyframe and copy functions.
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramEditEnd), 17 * p);
  // Four threading functions and five mutex functions make nine slots.
  EXPECT_EQ(sizeof(OfxMultiThreadSuiteV1), 9 * p);
  // First of the mutex functions. Slots 0 to 3 hold the threading calls, so this offset checks the
  // split between the two groups, and the size check covers the five slots from here on.
  EXPECT_EQ(offsetof(OfxMultiThreadSuiteV1, mutexCreate), 4 * p);
  // Just an allocate and a free function, so two slots.
  EXPECT_EQ(sizeof(OfxMemorySuiteV1), 2 * p);
  // The first version holds a single function. It must not grow: a caller that asks for version 1
  // knows this layout, and additions belong to a later version's struct.
  EXPECT_EQ(sizeof(OfxMessageSuiteV1), 1 * p);
  // Version 2 keeps the one function of version 1 and adds two for persistent messages, giving
  // three slots.
  EXPECT_EQ(sizeof(OfxMessageSuiteV2), 3 * p);
  // The last of the three slots, so the function that sets a persistent message has to come before
  // the one that clears it.
  EXPECT_EQ(offsetof(OfxMessageSuiteV2, clearPersistentMessage), 2 * p);
  // This struct mixes pointers and integers, so its offsets depend on padding. With 8-byte
  // pointers and 4-byte ints, the API name fills bytes 0 to 7, the API version 8 to 11, and four
  // bytes of padding follow; the identifier then starts at 16, which is 2 * 8.
  EXPECT_EQ(offsetof(OfxPlugin, pluginIdentifier), 2 * p);
  // The identifier ends at byte 24, and the two 4-byte version numbers share the next slot, so
  // this pointer starts at 32, which is 4 * 8. The figure relies on 8-byte pointers: with 4-byte
  // ones each version number would fill a slot of its own and the offset would be 5 * p.
  EXPECT_EQ(offsetof(OfxPlugin, setHost), 4 * p);
  // The host's property set handle and the function that fetches suites, both of pointer width.
  EXPECT_EQ(sizeof(OfxHost), 2 * p);
  // Four ints with no padding, 16 bytes where int has 4. Both sides read the struct directly, so
  // an extra member would change what the other side sees.
  EXPECT_EQ(sizeof(OfxRectI), 4 * sizeof(int));
  // Four doubles, normally 32 bytes. Regions are passed by address in suite calls such as
  // clipGetImage, so the two sides need the same size and element type.
  EXPECT_EQ(sizeof(OfxRectD), 4 * sizeof(double));
}

}  // namespace
