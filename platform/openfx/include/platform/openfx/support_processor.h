// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// Processing helpers: a processor that spreads work over the host's threads,
// and the image processor an effect's render runs. ImageProcessor::process
// runs preProcess, then the first enabled GPU path (OpenCL, CUDA, Metal),
// otherwise the CPU case, then postProcess. The CPU case makes exactly one
// call of multiThreadProcessImages with the whole render window; a processor
// that wants the host's threads calls multiThread itself, which hands each
// thread a band of rows through multiThreadFunction.

#include "platform/openfx/support_effect.h"

namespace OFX {

namespace MultiThread {

class Processor {
public:
  virtual ~Processor();
  // Work of thread `threadId` out of `nThreads`.
  virtual void multiThreadFunction(unsigned int threadId, unsigned int nThreads) = 0;
  // Runs multiThreadFunction on `nCPUs` host threads (0: as many as the
  // host has CPUs); on the calling thread when the host has no thread suite.
  virtual void multiThread(unsigned int nCPUs = 0);
};

unsigned int getNumCPUs();

}  // namespace MultiThread

class ImageProcessor : public MultiThread::Processor {
public:
  explicit ImageProcessor(ImageEffect& effect);
  ~ImageProcessor() override;

  void setDstImg(Image* image) { _dstImg = image; }
  void setRenderWindow(OfxRectI window) { _renderWindow = window; }
  // Takes the three GPU flags and, for each flag set, its queue or stream.
  void setGPURenderArgs(RenderArguments const& args);

  // Processes this thread's band of rows of the render window.
  void multiThreadFunction(unsigned int threadId, unsigned int nThreads) override;
  virtual void preProcess() {}
  virtual void processImagesOpenCL() {}
  virtual void processImagesCUDA() {}
  virtual void processImagesMetal() {}
  virtual void multiThreadProcessImages(OfxRectI window) = 0;
  virtual void postProcess() {}
  virtual void process();

protected:
  ImageEffect& _effect;
  Image* _dstImg = nullptr;
  OfxRectI _renderWindow{};
  bool _isEnabledOpenCLRender = false;
  bool _isEnabledCudaRender = false;
  bool _isEnabledMetalRender = false;
  void* _pOpenCLCmdQ = nullptr;
  void* _pCudaStream = nullptr;
  void* _pMetalCmdQ = nullptr;
};

}  // namespace OFX
