// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Automatic noise analysis of a host pyramid and the still-image runner.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "quenfold/runner.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::qf {

struct MathEx {
  // Sorts keys[lo..hi] in descending order, applying every exchange to the
  // two carried arrays as well.
  static void QuicksortW(int* keys, int* first, int* second, int lo, int hi);
};

namespace calculator {
// The statistics of one section: ten level blocks of 99 values; in a block,
// at 3 b + c (bin b, channel c: luma, first and second chroma), the weighted
// value (bin median times section weight), then from 33 on the section
// weight, from 66 on the evidence count.
using SECTIONPROFILE = std::array<std::int32_t, 990>;
}  // namespace calculator

// The statistics of section (row, column) of a host pyramid, level by level;
// all zero for a pyramid with a first-level offset or without level 0.
calculator::SECTIONPROFILE MeasureSection(const xPyramid& pyramid, std::int64_t column, std::int64_t row);

// The profile of levelCount levels (0 to 10) merged from section
// statistics: sums, gap filling, limits against the level below, the
// level-0 trend, weights of at least 1, smoothing and the evidence
// adjustment.
QFNOISEPROFILE01 MergeSections(const std::vector<calculator::SECTIONPROFILE>& sections, int levelCount);

// The noise profile of a host pyramid: one section per 1024 x 1024 tile of
// level 0, each measured on a thread of its own (inline when its thread
// cannot be started), then merged. The empty profile for an empty pyramid,
// one with a first-level offset or without level 0.
QFNOISEPROFILE01 BuildProfile(std::unique_ptr<xPyramid>& pyramid, const ThreadStarter& start = {});

// The level-0 trend blend of the merge on the luma values y with their
// evidence counts w, in place.
void MergeTrend(std::int32_t y[kProfileBins], const std::int32_t w[kProfileBins]);

// The still-image runner: its own context, a measured (or carried) profile,
// the edge, gradient and reconstruction stages without temporal
// combination; the frame passes through whenever a stage cannot run.
class QFFilterRunnerPhoto final : public QFFilterRunner {
 public:
  std::optional<ResultData> Filter(std::shared_ptr<const xDevice> device, const InputData& input,
                                   const std::optional<ResultData>& previous, const std::vector<ImageDataDesc>& sources,
                                   const ImageDataDesc& destination, const std::atomic<bool>* cancel) override;
};

}  // namespace filter::qf
VT_PLUGINROOT_NAMESPACE_END
