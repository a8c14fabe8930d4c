// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "models/segmentation.h"

#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "foundation/tracer.h"
#include "models/shape_editor.h"

namespace model {

namespace {

// Both shipped networks compute their class scores themselves: feature k of
// the face-parsing network (k < 11) and of the person network (k < 4) is the
// score of class k. The heads therefore pick features; features the heads do
// not name are zero.
constexpr std::array<float, 11 * 16 * 4> faceParsingWeights() {
  std::array<float, 11 * 16 * 4> w{};
  // The index is (class * 16 + feature) * 4 + s with feature equal to class, so each one is stored
  // four times in a row. Class 2, for instance, fills entries 136 to 139.
  for (int c = 0; c < 11; ++c)
    for (int s = 0; s < 4; ++s) w[(c * 16 + c) * 4 + s] = 1.0f;
  return w;
}

// Class 0 background, 1 the person's skin, 2 the person's hair, 3 the rest
// of the person (which the shipped network leaves to the background).
constexpr std::array<float, 4 * 16 * 4> personWeights() {
  std::array<float, 4 * 16 * 4> w{};
  // Class 3 fills entries (3 * 16 + 3) * 4 = 204 to 207. Features 4 to 15 keep weight zero in
  // every class row.
  for (int c = 0; c < 4; ++c)
    for (int s = 0; s < 4; ++s) w[(c * 16 + c) * 4 + s] = 1.0f;
  return w;
}

VtModeDescr segmentationDescr(int classes, int width, int height) {
  VtModeDescr d;
  d.classes = classes;
  d.width = width;
  d.height = height;
  d.channels = 3;
  // The cast comes first so that the whole product is computed in 64 bits. A 384 x 384 input gives
  // 384 * 384 * 3 * 4 = 1769472 bytes, at four bytes per value.
  d.inputBytes = static_cast<uint64_t>(width) * height * 3 * 4;
  d.inputName = "input";
  d.outputNames[0] = "output";
  d.inputShape = {1, 3, height, width};
  // Shapes list height before width, and the output grid has half the input's resolution: 384 x
  // 384 in gives {1, 16, 192, 192} out.
  d.outputShapes[0] = {1, 16, height / 2, width / 2};
  return d;
}

template <class C>
Features decodeResult(const ModelRunner* runner, VtModel const* model, void* input, const char* label,
                      DecodeFunction decode) {
  // Runs the network first and decodes second. A run without planes ends in an empty record, so
  // callers have a single failure form to test for.
  auto [planes, ms] = runner->Run(model, input);
  if (!planes) return {};
  VT_NS::helper::Profiler timer(std::string(label) + ": ");
  const uint64_t mapBytes = static_cast<uint64_t>(4) * C::kWidth * C::kHeight;
  Features f;
  // The nothrow form turns a failed array allocation into a null pointer, which the next line
  // answers with an empty record.
  f.bytes = std::shared_ptr<uint8_t[]>(new (std::nothrow) uint8_t[mapBytes]);
  if (!f.bytes) return {};
  f.rawLength = mapBytes;
  // The raw pointers stay valid because this call returns after its threads are joined, while
  // planes and f still own the buffers.
  detail::decodeRowsLocal(decode, planes.get(), f.bytes.get(), C::kHeight, std::thread::hardware_concurrency());
  f.runMilliseconds = ms;
  return f;
}

}  // namespace

// constinit makes the compiler reject a table it cannot compute at compile time, so no other
// static initialiser can see it unfilled.
constinit const std::array<float, 11 * 16 * 4> FaceParsingConstants::headWeights = faceParsingWeights();
const std::array<float, 11> FaceParsingConstants::headBias{};
constinit const std::array<float, 4 * 16 * 4> PersonHead::headWeights = personWeights();
const std::array<float, 4> PersonHead::headBias{};

namespace detail {

// Splits the rows into at most four contiguous slices and decodes them in parallel. Slice i runs
// from r * i / parts to r * (i + 1) / parts, so neighbours meet without gap or overlap: 10 rows in
// 4 parts give 0-2, 2-5, 5-7 and 7-10, ends excluded.
void decodeRowsLocal(DecodeFunction decode, const float* planes, uint8_t* map, int rows, unsigned threads) {
  const unsigned parts = std::min(threads, 4u);
  const unsigned r = static_cast<unsigned>(rows);
  // A thread count of 0, which hardware_concurrency may report, also ends here, before parts is
  // used as a divisor or in parts - 1.
  if (threads < 2 || r < parts) {
    decode(planes, map, 0, rows);
    return;
  }
  std::vector<std::thread> workers;
  workers.reserve(parts - 1);
  for (unsigned i = 1; i < parts; ++i)
    workers.emplace_back(decode, planes, map, static_cast<int>(r * i / parts), static_cast<int>(r * (i + 1) / parts));
  // The calling thread decodes the first slice itself, so parts slices need parts - 1 extra
  // threads.
  decode(planes, map, 0, static_cast<int>(r / parts));
  // The map is complete once these joins are done. They are also required because destroying a
  // joinable std::thread terminates the program.
  for (auto& t : workers) t.join();
}

}  // namespace detail

VtModeDescr VtFaceFeaturesDetector::descr() const { return segmentationDescr(11, 384, 384); }

Features VtFaceFeaturesDetector::process(const ModelRunner* runner, void* input, int size) const {
  // The size is compared with the fixed input width before the buffer is handed to the runner.
  if (!runner || !input || size != 384) return {};
  return decodeResult<Constants>(
      runner, this, input, "[_L_D_[Features Decode Features]",
      &decodeRows<Constants, FaceParsingConstants::headWeights, FaceParsingConstants::headBias>);
}

template <Orientation O>
VtModeDescr VtHumanDetector<O>::descr() const {
  return segmentationDescr(4, kInputWidth, kInputHeight);
}

template <Orientation O>
Features VtHumanDetector<O>::process(const ModelRunner* runner, void* input, int size) const {
  if (!runner || !input || size != kInputWidth) return {};
  return decodeResult<Constants>(runner, this, input, "[_L_D_[Human Decode Features]",
                                 &decodeRows<Constants, PersonHead::headWeights, PersonHead::headBias>);
}

// Derives the bytes for this orientation from one square model by rewriting its declared shapes. A
// model the editor rejects gives an empty vector; other exceptions, such as a failed allocation,
// pass through.
template <Orientation O>
std::vector<uint8_t> VtHumanDetector<O>::CreateModelData(std::span<const uint8_t> bytes) {
  const HumanShapeEditor editor(kInputWidth, kInputHeight);
  try {
    // Role None and dimension -1 are the neutral start values; rewrite fills in real ones as it
    // descends to inputs, outputs and dimensions.
    return editor.rewrite(bytes, ShapeMessage::Model, ShapeRole::None, -1);
  } catch (std::invalid_argument const&) {
    return {};
  }
}

// The member definitions live in this source file, so the three orientations must be instantiated
// here for other units to link against them.
template class VtHumanDetector<Orientation::Square>;
template class VtHumanDetector<Orientation::Landscape>;
template class VtHumanDetector<Orientation::Portrait>;

}  // namespace model
