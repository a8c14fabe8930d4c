// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Premiere Pro's GPU filter interface as the adapter and our Adobe host use
// it: the filter entry, its instance and render records, and the suites a
// GPU render reaches. Only what the adapter calls is declared; both sides
// compile these records, so their layout is ours.

#include <cstddef>
#include <cstdint>

#include "platform/adobe/ae_effect.h"

extern "C" {

using prSuiteError = std::int32_t;
using PrTime = std::int64_t;
using PrPixelFormat = std::int32_t;
using PrGPUNodeID = std::int64_t;
using PrMemoryPtr = char*;

enum : prSuiteError {
  suiteError_NoError = 0,
  suiteError_Fail = static_cast<prSuiteError>(0x80000000u),
  suiteError_InvalidParms = static_cast<prSuiteError>(0x80000001u),
  suiteError_NotImplemented = static_cast<prSuiteError>(0x80000004u),
};

// GPU pixel formats of Premiere frames.
enum : PrPixelFormat {
  PrPixelFormat_GPU_BGRA_4444_32f = 0x41444340,
  PrPixelFormat_GPU_BGRA_4444_16f = 0x61444340,
};

inline constexpr std::uint32_t PrGPUDeviceFramework_Metal = 2;
inline constexpr std::uint32_t kPrGPUDeviceInfoVersion = 2;
inline constexpr std::uint32_t kPrGPUFilterInterfaceVersion = 2;
inline constexpr std::int32_t kPrGPUFilterFrameDependencyType_InputFrame = 1;

struct prRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A Premiere frame, opaque to the effect.
struct PPix;
using PPixHand = PPix**;

struct PlugUtilFuncs {
  const SPBasicSuite* (*getSPBasicSuite)();
};
struct piSuites {
  std::int32_t piInterfaceVer = 0;
  PlugUtilFuncs* utilFuncs = nullptr;
};
using piSuitesPtr = piSuites*;

struct PrGPUFilterRenderParams {
  PrTime inClipTime;       // time of the parameter values
  PrTime inSequenceTime;   // time of the frame the window is built around
  std::int32_t inQuality;  // unused
  std::int32_t inFieldType;
  float inDownsampleFactorX;
  float inDownsampleFactorY;
  std::uint32_t inRenderWidth;
  std::uint32_t inRenderHeight;
  std::uint32_t inRenderPARNum;
  std::uint32_t inRenderPARDen;
  PrTime inRenderTicksPerFrame;  // the frame duration
};
static_assert(offsetof(PrGPUFilterRenderParams, inDownsampleFactorX) == 24);
static_assert(offsetof(PrGPUFilterRenderParams, inRenderTicksPerFrame) == 48);

struct PrGPUFilterInstance {
  piSuitesPtr piSuites;
  std::uint32_t inDeviceIndex;
  PrGPUNodeID inNodeID;
  void* ioPrivatePluginData;
};

struct PrGPUFilterFrameDependency {
  std::int32_t outDependencyType;
  std::int32_t outTrackID;
  PrTime outSequenceTime;
};

struct PrGPUFilterInfo {
  std::uint32_t outInterfaceVersion;
  const char* outMatchName;
};

struct PrGPUFilter {
  prSuiteError (*CreateInstance)(PrGPUFilterInstance* instance);
  prSuiteError (*DisposeInstance)(PrGPUFilterInstance* instance);
  prSuiteError (*GetFrameDependencies)(PrGPUFilterInstance* instance, const PrGPUFilterRenderParams* renderParams,
                                       std::int32_t* ioQueryIndex, PrGPUFilterFrameDependency* outDependency);
  prSuiteError (*Precompute)(PrGPUFilterInstance* instance, const PrGPUFilterRenderParams* renderParams,
                             std::int32_t index, PPixHand frame);
  prSuiteError (*Render)(PrGPUFilterInstance* instance, const PrGPUFilterRenderParams* renderParams,
                         const PPixHand* inFrames, std::size_t inFrameCount, PPixHand* outFrame);
};

using PrGPUFilterEntryFn = prSuiteError (*)(std::uint32_t hostInterfaceVersion, std::int32_t* ioIndex,
                                            A_Boolean startup, piSuitesPtr suites, PrGPUFilter* outFilter,
                                            PrGPUFilterInfo* outFilterInfo);

// The device of a GPU device index: its framework and, for Metal, the
// device and command queue.
struct PrGPUDeviceInfo {
  std::uint32_t outDeviceFramework;
  void* outPlatformHandle;
  void* outDeviceHandle;
  void* outContextHandle;
  void* outCommandQueueHandle;
};

#define kPrSDKGPUDeviceSuite "MediaCore GPU Device Suite"
#define kPrSDKGPUImageProcessingSuite "MediaCore GPU Image Processing Suite"
#define kPrSDKMemoryManagerSuite "Premiere Memory Manager Suite"
#define kPrSDKPPixSuite "Premiere PPix Suite"
#define kPrSDKPPix2Suite "Premiere PPix 2 Suite"
#define kPrSDKTransitionSuite "PF Transition Suite"
#define kPrSDKVideoSegmentSuite "MediaCore Video Segment Suite"

inline constexpr std::int32_t kPrSDKGPUDeviceSuiteVersion = 2;
inline constexpr std::int32_t kPrSDKGPUImageProcessingSuiteVersion = 1;
inline constexpr std::int32_t kPrSDKMemoryManagerSuiteVersion = 4;
inline constexpr std::int32_t kPrSDKPPixSuiteVersion = 1;
inline constexpr std::int32_t kPrSDKPPix2SuiteVersion = 3;
inline constexpr std::int32_t kPrSDKTransitionSuiteVersion = 2;
inline constexpr std::int32_t kPrSDKVideoSegmentSuiteVersion = 9;

struct PrSDKGPUDeviceSuite2 {
  prSuiteError (*GetDeviceInfo)(std::uint32_t version, std::uint32_t deviceIndex, PrGPUDeviceInfo* outInfo);
  // The frame's GPU memory (a buffer handle of the device); null when it has none.
  prSuiteError (*GetGPUPPixData)(PPixHand frame, void** outData);
};
struct PrSDKPPixSuite1 {
  prSuiteError (*GetPixelFormat)(PPixHand frame, PrPixelFormat* outFormat);
  prSuiteError (*GetBounds)(PPixHand frame, prRect* outBounds);
  prSuiteError (*GetRowBytes)(PPixHand frame, std::int32_t* outRowBytes);
};
struct PrSDKMemoryManagerSuite4 {
  PrMemoryPtr (*NewPtr)(std::uint32_t size);
  void (*PrDisposePtr)(PrMemoryPtr ptr);
};
struct PrSDKVideoSegmentSuite9 {
  // Parameter index counts without the input layer.
  prSuiteError (*GetParam)(PrGPUNodeID node, std::int32_t index, PrTime time, PrParam* outParam);
  // The property's text in memory of the memory manager suite, which the
  // caller disposes of; suiteError_Fail when the node has no such property.
  prSuiteError (*GetNodeProperty)(PrGPUNodeID node, const char* key, PrMemoryPtr* outValue);
};
#define kVideoSegmentProperty_Effect_RuntimeInstanceID "EffectNode::RuntimeInstanceID"

}  // extern "C"
