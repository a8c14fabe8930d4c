// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// What a product's runner works with: working contexts with their named
// temporary images, the description of one image, the runner base and the
// result kept from one frame to the next.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "parallelsdk/device.h"
#include "parallelsdk/image.h"

VT_PLUGINROOT_NAMESPACE_BEGIN

namespace common = VT_PSDK_NS::common;
using VT_PSDK_NS::xDevice;
using VT_PSDK_NS::xImage;

namespace filter {

// Base of every working context: temporary images by name, on the device
// the context was made for.
class vContext {
 public:
  virtual ~vContext() = default;
  // Allocates the context's working images; false when it cannot.
  virtual bool init(std::shared_ptr<const xDevice> device, const common::Dimensions& src,
                    const common::Dimensions& dst) {
    return true;
  }

  // The image "temp_<n>": the one kept under that name when it holds at least
  // the bytes dims addresses, else a new image of dims on the device, kept
  // from then on. Empty (and kept empty) when creation fails.
  std::shared_ptr<xImage> makeTempImage(std::shared_ptr<const xDevice> device, int n, common::Dimensions dims);
  // A view of the kept image "temp_<n>" under dims; the view's image is empty
  // when the image is missing or dims addresses bytes beyond it.
  xImage::Descr getTempImage(int n, const common::Dimensions& dims) const;

  std::map<std::string, std::shared_ptr<xImage>> _images;
};

// Whether every byte the view addresses lies inside size bytes.
bool viewFits(const common::Dimensions& view, std::size_t size) noexcept;

// One image as a runner sees it.
struct ImageDataDesc {
  struct Source {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t instanceKey = 0;
    std::int64_t time = 0;
  };
  std::optional<Source> source;  // absent for the destination
  common::Dimensions dims;
  void* data = nullptr;
  bool deviceBuffers = false;
  std::shared_ptr<vContext> context;
  std::shared_ptr<vContext> runContext;
  std::int64_t frameStep = 0;
};

// Base of a product's runner.
template <typename InputData, typename ResultData>
class Runner {
 public:
  using Input = InputData;
  using Result = ResultData;

  virtual ~Runner() = default;

  // Renders the frame; a null cancel pointer means no cancelling. An empty
  // result means nothing was rendered.
  virtual std::optional<ResultData> Filter(std::shared_ptr<const xDevice> device, const InputData& input,
                                           const std::optional<ResultData>& previous,
                                           const std::vector<ImageDataDesc>& sources, const ImageDataDesc& dst,
                                           const std::atomic<bool>* cancel) = 0;

  void SetDstImage(const ImageDataDesc& dst) { _dst = dst; }

  std::optional<ResultData> RunFilter(std::shared_ptr<const xDevice> device,
                                      const std::optional<ResultData>& previous) {
    return Filter(std::move(device), _input, previous, _sources, _dst, nullptr);
  }

  std::vector<ImageDataDesc> _sources;
  ImageDataDesc _dst;
  InputData _input{};
};

// The result a product keeps from one frame to the next; one per product and
// process, shared by every instance.
template <typename ResultData>
class ResultManager {
 public:
  std::optional<ResultData> Get() const {
    std::lock_guard lock(_mutex);
    return _result;
  }
  void Set(const std::optional<ResultData>& result) {
    std::lock_guard lock(_mutex);
    _result = result;
  }

 private:
  mutable std::mutex _mutex;
  std::optional<ResultData> _result;
};

}  // namespace filter

VT_PLUGINROOT_NAMESPACE_END
