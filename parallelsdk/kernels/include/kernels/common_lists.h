// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The families of the common kernel block. Each family exports its
// registrations in its own fixed order; commonKernelBlock() joins them, in the
// order listed here, into the one block every product registers after its own
// kernels (67 kernels).

#include <span>

#include "parallelsdk/registry.h"

namespace VT_PSDK_NS {

// 12: process_gaussianPixel{YccY,Ycc,Rgba8,Rgba8R}{_H,_V_down,_V_up}.
std::span<const KernelRegistration> gaussianKernels();

// 16: process_BGR8_from_RGBA32, process_RGB8_from_YCC, the twelve
// process_YCC_from_<layout> conversions (host-format order, RGBA16 twice),
// process_scaleDown2AverageYCC_stage1 and _stage2.
std::span<const KernelRegistration> conversionKernels();

// 4: process_scaleDown2Average2x_2YCC, process_scaleUp2Bicubic_stage1 and
// _stage2, process_fillHashBuffer.
std::span<const KernelRegistration> pyramidKernels();

// 12: process_scaleBicubicMono_stage1/2, process_scaleDownMono_stage1/2,
// process_scaleBilinearYCC_stage1, process_scaleBilinearFloatRGB8_stage2,
// process_scaleDownYCC_stage1, process_scaleDownFloatRGB8_stage2,
// process_scaleBilinearFloatFace3_stage2, process_scaleDownFloatFace3_stage2,
// process_scaleBilinearFloatHuman_stage2, process_scaleBilinearFloatFeat_stage2.
std::span<const KernelRegistration> resampleKernels();

// 6: process_scale{Bilinear,Down}ModelMask{Basic,Full,Human}_stage1, in the
// order Basic linear, Basic area, Full linear, Full area, Human linear, Human area.
std::span<const KernelRegistration> modelMaskKernels();

// 2: process_scaleDownModelMask_stage2, process_scaleBilinearModelMask_stage2.
std::span<const KernelRegistration> areaKernels();

// 2: process_scaleDownFloatHuman_stage2, process_scaleDownFloatFeat_stage2.
std::span<const KernelRegistration> modelInputAreaKernels();

// process_guassianBlurMask8_stage1, process_guassianBlurMaskMask_stage1,
// process_guassianBlurMask_stage2, process_guassianBlurMask_stage3,
// process_faceMasksCombine, the three-mask mean without record,
// process_combineMasks3, process_combineMasks5.
std::span<const KernelRegistration> maskBlurKernels();

// The box filters, process_boxBlurHorTransposeMask8 second.
std::span<const KernelRegistration> boxKernels();

}  // namespace VT_PSDK_NS
