// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "test_kernels.h"

#include <algorithm>

namespace testkernels {

// Registers six small CPU kernels through productKernelList and keeps evidence of their calls for
// tests to read. The install functions pass through counted, which bumps installs before the
// kernel is put in place. The recorder is stored directly as a kernel function and logs into a
// mutex-guarded list that takeCalls drains and peekCalls copies, while the other kernels are typed
// bodies wrapped by installKernel. argsSeen and the abortToSet pointer have no lock, so set or
// read them only while no kernel using them runs.
std::atomic<int> installs{0};
std::atomic<int> abortAtRow{-1};
std::atomic<bool>* abortToSet = nullptr;
ArgsSeen argsSeen;

namespace {

using psdk::Range;
using ImageIn = psdk::common::TImageInfo<1, const unsigned char*>;
using ImageOut = psdk::common::TImageInfo<1, unsigned char*>;
using BufferOut = psdk::common::TBufferInfo<unsigned char*>;

std::mutex callsMutex;
std::vector<Call> calls;
// One counter numbers both starts and ends, so two calls overlapped exactly when each began below
// the other's finish.
std::atomic<std::int64_t> sequence{0};

void recordCall(const std::vector<psdk::CPUArgument>& args, int first, int end,
                std::pair<std::uint32_t, std::uint32_t>, const psdk::CPUKernelInfo&) {
  Call call{-1, first, end, sequence.fetch_add(1), 0, std::this_thread::get_id()};
  for (const auto& a : args) {
    // Only a 4-byte record counts as a tag; with several, the last one wins.
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&a); bytes && bytes->size() == 4) {
      std::memcpy(&call.tag, bytes->data(), 4);
    }
  }
  // Yielding between the two numbers gives other workers a chance to start, so overlap shows up.
  // The finish number is drawn before locking, which keeps the wait for the mutex out of the
  // interval.
  std::this_thread::yield();
  call.finish = sequence.fetch_add(1);
  std::lock_guard lock(callsMutex);
  calls.push_back(call);
}

struct Seed {
  std::uint32_t seed;
};

void patternBody(Range r, ImageOut out, Seed s) {
  auto* row = out.row<std::uint32_t>(r.row);
  for (std::int32_t c = r.first; c < r.end; ++c) row[c] = pattern(s.seed, r.row, c);
}

void vsumBody(Range r, ImageIn a, ImageOut b) {
  const std::int32_t last = a.dims.rows - 1;
  // Neighbour rows clamp at the edges: with 4 rows, row 0 sums rows 0, 0 and 1, and row 3 sums
  // rows 2, 3 and 3.
  const auto* up = a.row<std::uint32_t>(std::max(r.row - 1, 0));
  const auto* mid = a.row<std::uint32_t>(r.row);
  const auto* down = a.row<std::uint32_t>(std::min(r.row + 1, last));
  auto* out = b.row<std::uint32_t>(r.row);
  for (std::int32_t c = r.first; c < r.end; ++c) out[c] = up[c] + mid[c] + down[c];
}

void mirrorBody(Range r, ImageIn b, ImageOut c) {
  // Rows are read bottom up: with 4 rows, output row 0 takes input row 3.
  const auto* in = b.row<std::uint32_t>(b.dims.rows - 1 - r.row);
  auto* out = c.row<std::uint32_t>(r.row);
  for (std::int32_t x = r.first; x < r.end; ++x) out[x] = in[x] * 3u + static_cast<std::uint32_t>(x);
}

void markBody(Range r, BufferOut marks) {
  if (static_cast<std::size_t>(r.row) < marks.size) marks.data[r.row] = 1;
  // Comes after the mark, so the row that raises the abort is itself marked if it lies inside the
  // buffer.
  if (r.row == abortAtRow.load() && abortToSet != nullptr) abortToSet->store(true);
}

struct ArgsRecord {
  std::int32_t a;
  float b;
};

void argsBody(Range, ImageIn in, ImageOut, ArgsRecord record, const std::vector<std::uint8_t>& bytes, float f,
              std::int32_t i) {
  argsSeen = {in.dims.rows, record.a, record.b, bytes.size(), f, i};
}

template <void (*Install)(const std::string&)>
void counted(const std::string& name) {
  installs.fetch_add(1);
  Install(name);
}

void installRecorder(const std::string& name) { psdk::xCPUDevice::_kernels[name] = recordCall; }

}  // namespace

std::vector<Call> takeCalls() {
  std::lock_guard lock(callsMutex);
  std::vector<Call> out;
  // Swapping under the lock empties the list in one step, so no call is lost or handed out twice.
  out.swap(calls);
  return out;
}

std::vector<Call> peekCalls() {
  std::lock_guard lock(callsMutex);
  return calls;
}

}  // namespace testkernels

std::span<const psdk::KernelRegistration> psdk::productKernelList() {
  using namespace testkernels;
  // Static because the returned span only points into the vector, which must outlive the call.
  static const std::vector<KernelRegistration> list = [] {
    std::vector<KernelRegistration> l = {
        {func::fnv1a64("test_record"), &counted<&installRecorder>},
        {func::fnv1a64("test_pattern"), &counted<&installKernel<&patternBody>>},
        {func::fnv1a64("test_vsum"), &counted<&installKernel<&vsumBody>>},
        {func::fnv1a64("test_mirror"), &counted<&installKernel<&mirrorBody>>},
        {func::fnv1a64("test_mark"), &counted<&installKernel<&markBody>>},
        {func::fnv1a64("test_args"), &counted<&installKernel<&argsBody>>},
    };
    return l;
  }();
  return list;
}
