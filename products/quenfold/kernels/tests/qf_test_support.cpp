// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "qf_test_support.h"

#include <random>

namespace qt {

// Makes seeded pixels, maps and tables for the noise-kernel tests and starts kernels by name in
// two ways. Each of the three data functions seeds a generator of its own, so what one draws does
// not depend on earlier calls. run queues the call on a device's kernel, while callCancelled looks
// up the CPU function and calls it directly with the cancel flag already raised.
std::vector<Ycc> randomYcc(std::size_t n, std::uint32_t seed, bool near) {
  std::mt19937 gen(seed);
  std::vector<Ycc> v(n);
  for (auto& p : v) {
    if (near) {
      // Luma lands in 19600..20400, and about one pixel in 17 becomes a small negative instead,
      // such as -500 from 20000.
      const std::int32_t luma = 20000 + static_cast<std::int32_t>(gen() % 801) - 400;
      p = ycc(gen() % 17 == 0 ? -luma / 40 : luma, static_cast<std::int32_t>(gen() % 401) - 200,
              static_cast<std::int32_t>(gen() % 401) - 200, static_cast<std::int32_t>(gen() & 0x7fff));
    } else {
      p.y = static_cast<std::uint16_t>(gen());
      p.a = static_cast<std::uint16_t>(gen());
      p.cr = static_cast<std::int16_t>(gen());
      p.cb = static_cast<std::int16_t>(gen());
    }
  }
  return v;
}

std::vector<Map> randomMaps(std::size_t n, std::uint32_t seed, int limit) {
  std::mt19937 gen(seed);
  std::vector<Map> v(n);
  for (auto& m : v) {
    for (auto& b : m.b) b = static_cast<std::uint8_t>(gen() % (limit + 1));
  }
  return v;
}

Table randomTable(std::uint32_t seed, std::int32_t maxValue) {
  std::mt19937 gen(seed);
  Table t(230);
  for (auto& e : t) {
    for (auto& f : e) {
      const auto r = gen() % 16;
      // About one value in 16 is zero and one in 16 lies in -49..0; the rest fall in 0..maxValue,
      // so maxValue + 1 must fit an int32.
      f = r == 0   ? 0
          : r == 1 ? -static_cast<std::int32_t>(gen() % 50)
                   : static_cast<std::int32_t>(gen() % (maxValue + 1));
    }
  }
  return t;
}

bool run(const psdk::xDevice& device, const std::string& name, const std::vector<Arg>& args,
         std::pair<std::uint32_t, std::uint32_t> work, bool cancelled) {
  auto kernel = device.createKernel();
  std::atomic<bool> abort{cancelled};
  // A kernel that is not a CPU kernel fails this cast and runs without a cancel flag.
  if (auto* cpu = dynamic_cast<psdk::xCPUKernel*>(kernel.get())) cpu->setAbortFlag(&abort);
  queue(*kernel, name, args, work);
  return kernel->run();
}

}  // namespace qt

namespace qt {

void callCancelled(const std::string& name, const std::vector<psdk::CPUArgument>& args,
                   std::pair<std::uint32_t, std::uint32_t> work) {
  // The lookups below use at, which throws on a missing key, so the map is filled first.
  psdk::xCPUDevice::buildKernelMap();
  const std::string& registered = psdk::xKernel::_names.at(psdk::func::fnv1a64(name));
  std::atomic<bool> abort{true};
  std::atomic<bool> failed{false};
  const psdk::CPUKernelInfo info{&abort, &failed};
  psdk::xCPUDevice::_kernels.at(registered)(args, 0, static_cast<int>(work.first), work, info);
}

}  // namespace qt
