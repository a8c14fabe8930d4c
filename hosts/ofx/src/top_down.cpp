// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "top_down.h"

#include <cstring>

#include "platform/openfx/ofx_image_effect.h"

namespace ofxhost {

namespace {

// The rows of a picture's bytes in the opposite order.
ImageBytes reversedRows(unsigned char const* bytes, std::size_t rowBytes, int rows) {
  // Row y lands at rows - 1 - y, so three rows go 0 to 2, 1 to 1 and 2 to 0. The result is a
  // separate buffer, and the input stays as it was.
  ImageBytes out(rowBytes * static_cast<std::size_t>(rows));
  for (int y = 0; y < rows; ++y)
    std::memcpy(out.data() + static_cast<std::size_t>(rows - 1 - y) * rowBytes,
                bytes + static_cast<std::size_t>(y) * rowBytes, rowBytes);
  return out;
}

// The bottom row of top-down bytes: the last one stored.
void* bottomRow(ImageBytes& bytes, ImageBuffer const& picture) {
  // Without this check a height of 0 would turn height - 1 into a huge unsigned offset.
  if (picture.height <= 0) return bytes.data();
  return bytes.data() + static_cast<std::size_t>(picture.height - 1) * picture.rowBytes;
}

}  // namespace

OfxStatus lendTopDown(ImageObject& img, EffectObject& e) {
  ImageBuffer const* picture = img.keep ? img.keep.get() : e.output;
  if (!picture) return kOfxStatFailed;
  void* data = nullptr;
  if (img.keep) {
    img.topDown = reversedRows(picture->data.data(), picture->rowBytes, picture->height);
    if (img.device) {
      img.device = e.host.metalDevice()->newBuffer(img.topDown.data(), img.topDown.size(),
                                                   vtplatform::metal::StorageMode::Private);
      img.topDown = ImageBytes();
      if (!img.device) return kOfxStatErrMemory;
      data = vtplatform::metal::BufferHandle(*img.device);
    } else {
      data = bottomRow(img.topDown, *picture);
    }
  } else {
    // The Output is not copied here: prepareTopDownOutput must already have sized e.topDownOutput,
    // since bottomRow points into its last row.
    data = img.device ? vtplatform::metal::BufferHandle(*img.device) : bottomRow(e.topDownOutput, *picture);
  }
  img.props.set(kOfxImagePropData, 0, data);
  // Negative because the data pointer is at the last stored row: the row y steps up lies y *
  // rowBytes earlier in memory.
  img.props.set(kOfxImagePropRowBytes, 0, -static_cast<int>(picture->rowBytes));
  return kOfxStatOK;
}

void prepareTopDownOutput(EffectObject& e, ImageBuffer const& out, bool metal) {
  // Left empty on a Metal render, which is how takeTopDownOutput knows to read `out` itself.
  e.topDownOutput = metal ? ImageBytes() : ImageBytes(out.data.size());
}

void takeTopDownOutput(EffectObject& e, ImageBuffer& out) {
  unsigned char const* rendered = e.topDownOutput.empty() ? out.data.data() : e.topDownOutput.data();
  // reversedRows fills a new buffer before the assignment, so `rendered` may point into out.data.
  out.data = reversedRows(rendered, out.rowBytes, out.height);
  e.topDownOutput = ImageBytes();
}

}  // namespace ofxhost
