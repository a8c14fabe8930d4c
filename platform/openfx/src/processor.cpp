// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <exception>
#include <mutex>

#include "platform/openfx/support_processor.h"
#include "suites.h"

namespace OFX {

namespace MultiThread {

namespace {

// What one multiThread call shares with the host's worker threads. An
// exception of a worker must not unwind through the host's thread code: the
// first one is kept and raised again on the calling thread.
struct Run {
  // Borrowed from the caller of multiThread, which stays inside that call until the workers are
  // done.
  Processor* processor;
  std::mutex mutex;
  // Null until a worker throws. Workers read and write it under the mutex.
  std::exception_ptr error;
};

// Plain function in the form the host's thread suite calls; arg is the Run on the calling thread's
// stack.
void runThread(unsigned int threadIndex, unsigned int threadMax, void* arg) {
  auto* run = static_cast<Run*>(arg);
  try {
    run->processor->multiThreadFunction(threadIndex, threadMax);
  } catch (...) {
    std::lock_guard<std::mutex> lock(run->mutex);
    if (!run->error) run->error = std::current_exception();
  }
}

}  // namespace

Processor::~Processor() = default;

// Zero asks the host for the count. With no thread suite or a single thread, the work runs right
// here as thread 0 of 1, and an exception reaches the caller directly.
void Processor::multiThread(unsigned int nCPUs) {
  if (nCPUs == 0) nCPUs = getNumCPUs();
  if (!Private::gThreadSuite || nCPUs <= 1) {
    multiThreadFunction(0, 1);
    return;
  }
  Run run{this, {}, {}};
  // The suite returns after its threads have finished, so Run may live on the stack and error can
  // then be read without the mutex.
  throwSuiteStatusException(Private::gThreadSuite->multiThread(&runThread, nCPUs, &run));
  if (run.error) std::rethrow_exception(run.error);
}

// Falls back to 1 without a suite, on a failing status or on a count of zero.
unsigned int getNumCPUs() {
  unsigned int n = 1;
  if (!Private::gThreadSuite || Private::gThreadSuite->multiThreadNumCPUs(&n) != kOfxStatOK || n == 0) return 1;
  return n;
}

}  // namespace MultiThread

ImageProcessor::ImageProcessor(ImageEffect& effect) : _effect(effect) {}
ImageProcessor::~ImageProcessor() = default;

// A queue or stream is kept only for an enabled interface; the others become null, so no handle of
// an earlier render stays behind.
void ImageProcessor::setGPURenderArgs(RenderArguments const& args) {
  _isEnabledOpenCLRender = args.isEnabledOpenCLRender;
  _isEnabledCudaRender = args.isEnabledCudaRender;
  _isEnabledMetalRender = args.isEnabledMetalRender;
  _pOpenCLCmdQ = args.isEnabledOpenCLRender ? args.pOpenCLCmdQ : nullptr;
  _pCudaStream = args.isEnabledCudaRender ? args.pCudaStream : nullptr;
  _pMetalCmdQ = args.isEnabledMetalRender ? args.pMetalCmdQ : nullptr;
}

// Gives each thread one band of rows. Ten rows from 0 over three threads give 0-3, 3-6 and 6-10:
// each end equals the next start, so no row is lost or done twice. The product is 64-bit, so it
// does not overflow int.
void ImageProcessor::multiThreadFunction(unsigned int threadId, unsigned int nThreads) {
  if (nThreads == 0 || threadId >= nThreads) return;
  long long rows = static_cast<long long>(_renderWindow.y2) - _renderWindow.y1;
  if (rows <= 0) return;
  OfxRectI band = _renderWindow;
  band.y1 = static_cast<int>(_renderWindow.y1 + rows * threadId / nThreads);
  band.y2 = static_cast<int>(_renderWindow.y1 + rows * (threadId + 1) / nThreads);
  if (band.y2 > band.y1) multiThreadProcessImages(band);
}

// An empty window skips preProcess and postProcess too. If several GPU interfaces are enabled,
// OpenCL wins, then CUDA, then Metal. An exception from processing leaves postProcess uncalled.
void ImageProcessor::process() {
  if (_renderWindow.x2 <= _renderWindow.x1 || _renderWindow.y2 <= _renderWindow.y1) return;
  preProcess();
  if (_isEnabledOpenCLRender) {
    processImagesOpenCL();
  } else if (_isEnabledCudaRender) {
    processImagesCUDA();
  } else if (_isEnabledMetalRender) {
    processImagesMetal();
  } else {
    multiThreadProcessImages(_renderWindow);
  }
  postProcess();
}

}  // namespace OFX
