// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Queuing side of the recursive (Young-van Vliet) Gaussian blur kernels.
//
// One blur is three kernels over a float plane of the source's size:
// "process_gaussianPixel<Family>_H", "_V_down" and "_V_up".

#include <cstdint>
#include <memory>
#include <vector>

#include "parallelsdk/image.h"
#include "parallelsdk/kernel.h"

namespace VT_PSDK_NS {
namespace kernels {

// Feedback weights and input gain of the recursion, already divided by b0.
struct GaussianCoefficients {
  float b1 = 0;
  float b2 = 0;
  float b3 = 0;
  float B = 0;
};

// Coefficients for a blur strength sigma (the standard deviation in pixels is
// sigma / 4), computed in double precision and stored as float.
GaussianCoefficients gaussianCoefficients(double sigma) noexcept;

// Columns one work row of a vertical pass covers. CPU devices (threads: the
// device's worker count) give 16 up to a power of two growing with
// width / threads; any other device gives 1.
std::int32_t gaussianColumnBlock(bool cpuDevice, std::int32_t threads, std::int32_t width) noexcept;
// The same for the device of a kernel queue.
std::int32_t gaussianColumnBlock(const xKernel& queue, std::int32_t width) noexcept;

// The 32-byte record of the one-float families ("YccY", "Rgba8R").
std::vector<std::uint8_t> gaussianRecord(const GaussianCoefficients& c, std::int32_t amount,
                                         std::int32_t columnBlock);
// The 80-byte record of the four-float families ("Ycc", "Rgba8"): one
// coefficient set per lane.
std::vector<std::uint8_t> gaussianRecord4(const GaussianCoefficients (&lanes)[4], std::int32_t amount,
                                          std::int32_t columnBlock);

enum class GaussianFamily { YccY, Ycc, Rgba8, Rgba8R };

// Queues one blur of image in place: makes the plane (kept with the queue),
// fills the record and queues the three passes. amount >= 1 turns the upward
// pass into an unsharp mask. False when the plane cannot be made or the
// queue has no device.
bool queueGaussianBlur(xKernel& queue, GaussianFamily family, const std::shared_ptr<xImage>& image, double sigma,
                       std::int32_t amount);

}  // namespace kernels
}  // namespace VT_PSDK_NS
