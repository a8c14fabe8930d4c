// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// Clips and images. A ClipDescriptor is made while describing an effect in a
// context; a Clip is fetched by an effect instance (which owns it). An Image
// is one picture the host lent at a time: deleting it gives it back.

#include <memory>
#include <string>

#include "platform/openfx/support_base.h"

namespace OFX {

class ClipDescriptor {
public:
  ClipDescriptor(std::string name, OfxPropertySetHandle props);
  std::string const& getName() const { return _name; }
  PropertySet& getPropertySet() { return _props; }

  void addSupportedComponent(PixelComponentEnum component);
  void setTemporalClipAccess(bool on);
  void setSupportsTiles(bool on);
  void setIsMask(bool on);
  void setOptional(bool on);

private:
  std::string _name;
  PropertySet _props;
};

class Image {
public:
  // Takes over an image handle from clipGetImage; released on destruction.
  explicit Image(OfxPropertySetHandle handle);
  ~Image();
  Image(Image const&) = delete;
  Image& operator=(Image const&) = delete;

  PropertySet& getPropertySet() { return _props; }
  // The bottom-left pixel (on a GPU render, the buffer object).
  void* getPixelData() const { return _data; }
  OfxRectI getBounds() const { return _bounds; }
  OfxRectI getRegionOfDefinition() const { return _rod; }
  // Bytes from one row to the row above it; negative when the host stores
  // the rows top down.
  int getRowBytes() const { return _rowBytes; }
  BitDepthEnum getPixelDepth() const { return _depth; }
  PixelComponentEnum getPixelComponents() const { return _components; }
  int getPixelComponentCount() const;
  OfxPointD getRenderScale() const { return _renderScale; }
  double getPixelAspectRatio() const { return _par; }
  FieldEnum getField() const { return _field; }
  std::string getUniqueIdentifier() const;
  // Address of pixel (x, y), or null outside the bounds or for an unknown
  // pixel format.
  void* getPixelAddress(int x, int y) const;

private:
  PropertySet _props;
  void* _data = nullptr;
  OfxRectI _bounds{};
  OfxRectI _rod{};
  int _rowBytes = 0;
  BitDepthEnum _depth = eBitDepthNone;
  PixelComponentEnum _components = ePixelComponentNone;
  OfxPointD _renderScale{1.0, 1.0};
  double _par = 1.0;
  FieldEnum _field = eFieldNone;
};

class Clip {
public:
  Clip(std::string name, OfxImageClipHandle handle, OfxPropertySetHandle props);
  std::string const& name() const { return _name; }
  OfxImageClipHandle getHandle() const { return _handle; }
  PropertySet& getPropertySet() { return _props; }

  BitDepthEnum getPixelDepth() const;
  PixelComponentEnum getPixelComponents() const;
  BitDepthEnum getUnmappedPixelDepth() const;
  PixelComponentEnum getUnmappedPixelComponents() const;
  bool isConnected() const;
  double getFrameRate() const;
  // First and last frame the clip can give.
  OfxRangeD getFrameRange() const;
  OfxRectD getRegionOfDefinition(double time) const;
  // The image at `time`, owned by the caller; null when the host has none.
  Image* fetchImage(double time);
  Image* fetchImage(double time, OfxRectD const& region);

private:
  std::string _name;
  OfxImageClipHandle _handle;
  mutable PropertySet _props;
};

}  // namespace OFX
