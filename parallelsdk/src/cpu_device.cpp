// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "parallelsdk/cpu_device.h"

#include <fmt/format.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstring>
#include <system_error>
#include <type_traits>

#include "parallelsdk/cpu_kernel.h"

namespace VT_PSDK_NS {

// Runs the CPU side of the SDK: it sizes the worker count, hands out kernels and host buffers,
// starts worker threads on pooled stacks, and fills the kernel registry. Constructing a device
// fixes its worker count and then makes sure the registry is filled. A Worker takes a stack from
// the shared pool in start() and gives it back in join(), so each successful start needs a join
// before its stack can be used again.
xCPUDevice::xCPUDevice(ExecutionMode mode) : xCPUDevice(mode, std::thread::hardware_concurrency()) {}

xCPUDevice::xCPUDevice(ExecutionMode mode, unsigned hardwareThreads)
    : _threads(workerCount(mode, hardwareThreads)), _mode(mode) {
  buildKernelMap();
}

// Signed 64-bit arithmetic lets a reported count of 0 become -1 rather than wrap, and the final
// clamp gives 1. With 8 hardware threads, kExecutionAllButOne gives 7 and kExecutionHalf gives 4;
// other modes give 1.
std::int32_t xCPUDevice::workerCount(ExecutionMode mode, unsigned hw) noexcept {
  std::int64_t n = 1;
  if (mode == kExecutionHalf)
    n = hw / 2;
  else if (mode == kExecutionAllButOne)
    n = std::int64_t{hw} - 1;
  return n < 1 ? 1 : static_cast<std::int32_t>(n);
}

std::unique_ptr<xKernel> xCPUDevice::createKernel() const {
  try {
    // weak_from_this() gives a pointer that can be locked only if a shared_ptr owns the device.
    return std::make_unique<xCPUKernel>(weak_from_this());
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<xBuffer> xCPUDevice::useBuffer(void* data, std::size_t size) const {
  if (data == nullptr) return nullptr;
  try {
    return std::make_unique<xWrapperBuffer>(data, size);
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<xBuffer> xCPUDevice::wrapBuffer(void* data, std::size_t size, bool) const {
  return useBuffer(data, size);
}

std::unique_ptr<xBuffer> xCPUDevice::createBuffer(const void* data, std::size_t size, bool) const {
  if (data == nullptr || size == 0) return nullptr;
  auto out = xDataBuffer::allocate(size);
  if (out) std::memcpy(out->data(), data, size);
  return out;
}

std::unique_ptr<xBuffer> xCPUDevice::createBuffer(std::size_t size, bool) const {
  if (size == 0) return nullptr;
  return xDataBuffer::allocate(size);
}

bool xCPUDevice::copyBuffer(void* dst, void* src, std::size_t size) const {
  if (dst == nullptr || src == nullptr || size == 0) return false;
  // memmove allows the ranges to overlap; identical pointers need no copy and still count as
  // success.
  if (dst != src) std::memmove(dst, src, size);
  return true;
}

bool xCPUDevice::copyBufferToHost(void* buffer, std::uint8_t* host, std::size_t size) const {
  return copyBuffer(host, buffer, size);
}

bool xCPUDevice::copyBufferToDevice(std::uint8_t* host, void* buffer, std::size_t size) const {
  return copyBuffer(buffer, host, size);
}

static_assert(std::is_same_v<pthread_t, unsigned long>, "Worker keeps the thread as unsigned long");

namespace {

// Worker stacks: as large as the system's default thread stack, reserved
// without backing until touched, with a guard region at the low end.
constexpr std::size_t kStackBytes = std::size_t{8} << 20;
constexpr std::size_t kGuardBytes = std::size_t{64} << 10;
// Stacks kept for later runs beyond which returned ones are unmapped.
constexpr std::size_t kKeptStacks = 256;

// Recycles worker stacks, last returned first. The mutex guards only the list; mapping and
// unmapping happen outside it.
class StackPool {
 public:
  ~StackPool() {
    for (void* stack : _free) munmap(stack, kStackBytes);
  }

  void* take() noexcept {
    {
      std::lock_guard lock(_mutex);
      if (!_free.empty()) {
        void* stack = _free.back();
        _free.pop_back();
        return stack;
      }
    }
    void* stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return nullptr;
    // The stack grows downwards, so an overflow hits this region and faults instead of writing
    // into neighbouring memory. It comes out of the 8 MiB, and it stays protected while the stack
    // is pooled, so reused stacks need no second mprotect.
    if (mprotect(stack, kGuardBytes, PROT_NONE) != 0) {
      munmap(stack, kStackBytes);
      return nullptr;
    }
    return stack;
  }

  // The thread that used the stack must have ended. If the list is full or push_back throws,
  // control falls through to munmap, so the stack is not leaked.
  void give(void* stack) noexcept {
    try {
      std::lock_guard lock(_mutex);
      if (_free.size() < kKeptStacks) {
        _free.push_back(stack);
        return;
      }
    } catch (...) {
    }
    munmap(stack, kStackBytes);
  }

 private:
  std::mutex _mutex;
  std::vector<void*> _free;
};

StackPool& stackPool() {
  static StackPool pool;
  return pool;
}

void* workerEntry(void* body) {
  try {
    (*static_cast<const std::function<void()>*>(body))();
  } catch (...) {
    // The worker loop catches what kernels throw; nothing leaves the thread.
  }
  return nullptr;
}

}  // namespace

// The source loses its stack and running flag, so only the new object joins the thread and returns
// the stack.
xCPUDevice::Worker::Worker(Worker&& other) noexcept
    : _stack(other._stack), _thread(other._thread), _running(other._running) {
  other._stack = nullptr;
  other._running = false;
}

// Only the address of body reaches the thread, so the caller must keep that function object alive
// until join() returns. False means no thread was started by this call.
bool xCPUDevice::Worker::start(const std::function<void()>& body) {
  if (_running) return false;
  void* stack = stackPool().take();
  if (stack == nullptr) return false;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    stackPool().give(stack);
    return false;
  }
  pthread_t thread{};
  const bool made =
      pthread_attr_setstack(&attributes, stack, kStackBytes) == 0 &&
      pthread_create(&thread, &attributes, workerEntry, const_cast<void*>(static_cast<const void*>(&body))) == 0;
  pthread_attr_destroy(&attributes);
  if (!made) {
    // No thread came into being, so the stack can go back at once.
    stackPool().give(stack);
    return false;
  }
  _stack = stack;
  _thread = thread;
  _running = true;
  return true;
}

void xCPUDevice::Worker::join() noexcept {
  if (!_running) return;
  pthread_join(static_cast<pthread_t>(_thread), nullptr);
  _running = false;
  // This has to follow pthread_join: until then the thread still runs on the stack, and another
  // start() could take it.
  stackPool().give(_stack);
  _stack = nullptr;
}

bool xCPUDevice::_startThread(Worker& out, const std::function<void()>& body) const {
  try {
    // When set, _threadStart can refuse a thread by returning false; an exception from it counts
    // as a refusal too.
    if (_threadStart && !_threadStart()) return false;
    return out.start(body);
  } catch (...) {
    return false;
  }
}

// Weak default with no kernels: a strong definition linked in from elsewhere replaces it.
[[gnu::weak]] std::span<const KernelRegistration> productKernelTail() { return {}; }

bool xCPUDevice::containsFunction(const std::string& registeredName) { return _kernels.count(registeredName) > 0; }

void xCPUDevice::buildKernelMap() {
  std::lock_guard lock(_kernelMapMutex);
  if (!_kernels.empty()) return;
  try {
    std::size_t k = 0;
    // k runs on across the three lists, so list order decides the generated names: after a first
    // list of 3 and an empty second, the tail starts at func_3.
    for (const auto list : {productKernelList(), commonKernelBlock(), productKernelTail()}) {
      for (const KernelRegistration& kernel : list) {
        const std::string name(xKernel::registerName(kernel.hash, fmt::format("func_{}", k)));
        kernel.install(name);
        ++k;
      }
    }
  } catch (...) {
    // Out of memory: leave the registry empty so that a later call fills it.
    _kernels.clear();
    // The tables are cleared together, since leftovers in _kernels would make the emptiness check
    // above skip the refill.
    _kernelSignatures.clear();
    xKernel::_names.clear();
  }
}

}  // namespace VT_PSDK_NS
