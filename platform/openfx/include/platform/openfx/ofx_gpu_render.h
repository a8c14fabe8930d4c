// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// The GPU render extension: which GPU APIs a plug-in can render with, and
// the per-render flags and queues a host hands over. The "…RenderSupported"
// properties are strings: "false", "true" or "needed".

#include "platform/openfx/ofx_image_effect.h"

inline constexpr char kOfxImageEffectPropOpenGLRenderSupported[] = "OfxImageEffectPropOpenGLRenderSupported";
inline constexpr char kOfxImageEffectPropOpenGLEnabled[] = "OfxImageEffectPropOpenGLEnabled";
inline constexpr char kOfxImageEffectPropMetalRenderSupported[] = "OfxImageEffectPropMetalRenderSupported";
inline constexpr char kOfxImageEffectPropMetalEnabled[] = "OfxImageEffectPropMetalEnabled";
inline constexpr char kOfxImageEffectPropMetalCommandQueue[] = "OfxImageEffectPropMetalCommandQueue";
inline constexpr char kOfxImageEffectPropOpenCLRenderSupported[] = "OfxImageEffectPropOpenCLRenderSupported";
inline constexpr char kOfxImageEffectPropOpenCLEnabled[] = "OfxImageEffectPropOpenCLEnabled";
inline constexpr char kOfxImageEffectPropOpenCLCommandQueue[] = "OfxImageEffectPropOpenCLCommandQueue";
inline constexpr char kOfxImageEffectPropCudaRenderSupported[] = "OfxImageEffectPropCudaRenderSupported";
inline constexpr char kOfxImageEffectPropCudaEnabled[] = "OfxImageEffectPropCudaEnabled";
inline constexpr char kOfxImageEffectPropCudaStream[] = "OfxImageEffectPropCudaStream";
inline constexpr char kOfxImageEffectPropCudaStreamSupported[] = "OfxImageEffectPropCudaStreamSupported";

inline constexpr OfxStatus kOfxStatGPUOutOfMemory = 1001;
inline constexpr OfxStatus kOfxStatGPURenderFailed = 1002;
