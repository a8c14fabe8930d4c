// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/openfx/support_effect.h"
#include "suites.h"

namespace OFX {

// ---- clips and images ----

ClipDescriptor::ClipDescriptor(std::string name, OfxPropertySetHandle props) : _name(std::move(name)), _props(props) {}

// Appends by writing at the index equal to the current count: the first call writes index 0, the
// next index 1. Repeated values are not filtered out.
void ClipDescriptor::addSupportedComponent(PixelComponentEnum component) {
  int n = _props.propGetDimension(kOfxImageEffectPropSupportedComponents);
  _props.propSetString(kOfxImageEffectPropSupportedComponents, mapPixelComponentEnumToString(component), n);
}
void ClipDescriptor::setTemporalClipAccess(bool on) {
  _props.propSetInt(kOfxImageEffectPropTemporalClipAccess, on ? 1 : 0);
}
void ClipDescriptor::setSupportsTiles(bool on) { _props.propSetInt(kOfxImageEffectPropSupportsTiles, on ? 1 : 0); }
void ClipDescriptor::setIsMask(bool on) { _props.propSetInt(kOfxImageClipPropIsMask, on ? 1 : 0); }
void ClipDescriptor::setOptional(bool on) { _props.propSetInt(kOfxImageClipPropOptional, on ? 1 : 0); }

namespace {

OfxRectI rectProp(PropertySet const& props, const char* name) {
  return {props.propGetInt(name, 0), props.propGetInt(name, 1), props.propGetInt(name, 2), props.propGetInt(name, 3)};
}

// Gives 0 for depths without a known size, which getPixelAddress takes as a sign that it cannot
// compute an address.
int bytesPerComponent(BitDepthEnum d) {
  switch (d) {
    case eBitDepthUByte:
      return 1;
    case eBitDepthUShort:
    case eBitDepthHalf:
      return 2;
    case eBitDepthFloat:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

Image::Image(OfxPropertySetHandle handle) : _props(handle) {
  try {
    // The reads down to the components use the accessor's default failure handling; from the
    // render scale on, throwing is switched off, and a value the host lacks becomes 0 or, for the
    // field, eFieldNone.
    _data = _props.propGetPointer(kOfxImagePropData);
    _bounds = rectProp(_props, kOfxImagePropBounds);
    _rod = rectProp(_props, kOfxImagePropRegionOfDefinition);
    _rowBytes = _props.propGetInt(kOfxImagePropRowBytes);
    _depth = mapBitDepthStringToEnum(_props.propGetString(kOfxImageEffectPropPixelDepth));
    _components = mapPixelComponentStringToEnum(_props.propGetString(kOfxImageEffectPropComponents));
    _renderScale = {_props.propGetDouble(kOfxImageEffectPropRenderScale, 0, false),
                    _props.propGetDouble(kOfxImageEffectPropRenderScale, 1, false)};
    _par = _props.propGetDouble(kOfxImagePropPixelAspectRatio, 0, false);
    _field = mapFieldStringToEnum(_props.propGetString(kOfxImagePropField, 0, false));
  } catch (...) {
    // The image goes back to the host even when its description was unreadable.
    Private::effectSuite().clipReleaseImage(handle);
    throw;
  }
}

Image::~Image() {
  // Tests the raw pointer instead of calling effectSuite(), which would raise in a destructor once
  // the suites are unloaded. Deleting the Image is what returns the picture to the host, so pixel
  // pointers must not be used afterwards.
  if (Private::gEffectSuite) Private::gEffectSuite->clipReleaseImage(_props.propSetHandle());
}

// Returns 0 for none and custom components, and getPixelAddress then returns null.
int Image::getPixelComponentCount() const {
  switch (_components) {
    case ePixelComponentRGBA:
      return 4;
    case ePixelComponentRGB:
      return 3;
    case ePixelComponentAlpha:
      return 1;
    default:
      return 0;
  }
}

std::string Image::getUniqueIdentifier() const { return _props.propGetString(kOfxImagePropUniqueIdentifier, 0, false); }

void* Image::getPixelAddress(int x, int y) const {
  // The bounds are half open: x1 and y1 belong to the image, x2 and y2 do not. With x1 = 0 and x2
  // = 100, x = 99 is the last valid column.
  if (!_data || x < _bounds.x1 || x >= _bounds.x2 || y < _bounds.y1 || y >= _bounds.y2) return nullptr;
  int pixelBytes = bytesPerComponent(_depth) * getPixelComponentCount();
  if (pixelBytes == 0) return nullptr;
  auto* base = static_cast<unsigned char*>(_data);
  // Coordinates are relative to the bounds, not to 0. For RGBA float (16 bytes a pixel), bounds
  // starting at (10, 20) and 1600 bytes a row, pixel (12, 23) lies 3 * 1600 + 2 * 16 = 4832 bytes
  // past the base. Widening to ptrdiff_t before multiplying avoids int overflow on large images
  // and keeps the sign if the row stride is negative.
  return base + static_cast<ptrdiff_t>(y - _bounds.y1) * _rowBytes + static_cast<ptrdiff_t>(x - _bounds.x1) * pixelBytes;
}

Clip::Clip(std::string name, OfxImageClipHandle handle, OfxPropertySetHandle props)
    : _name(std::move(name)), _handle(handle), _props(props) {}

// The clip getters ask the host on every call and cache nothing, so the answer can change between
// calls.
BitDepthEnum Clip::getPixelDepth() const {
  return mapBitDepthStringToEnum(_props.propGetString(kOfxImageEffectPropPixelDepth));
}
PixelComponentEnum Clip::getPixelComponents() const {
  return mapPixelComponentStringToEnum(_props.propGetString(kOfxImageEffectPropComponents));
}
BitDepthEnum Clip::getUnmappedPixelDepth() const {
  return mapBitDepthStringToEnum(_props.propGetString(kOfxImageClipPropUnmappedPixelDepth));
}
PixelComponentEnum Clip::getUnmappedPixelComponents() const {
  return mapPixelComponentStringToEnum(_props.propGetString(kOfxImageClipPropUnmappedComponents));
}
bool Clip::isConnected() const { return _props.propGetInt(kOfxImageClipPropConnected) != 0; }
double Clip::getFrameRate() const { return _props.propGetDouble(kOfxImageEffectPropFrameRate); }
OfxRangeD Clip::getFrameRange() const {
  return {_props.propGetDouble(kOfxImageEffectPropFrameRange, 0), _props.propGetDouble(kOfxImageEffectPropFrameRange, 1)};
}
OfxRectD Clip::getRegionOfDefinition(double time) const {
  // Starts zeroed because a reply code does not raise in throwSuiteStatusException; the rectangle
  // is then returned with whatever the host wrote, or empty.
  OfxRectD r{};
  throwSuiteStatusException(Private::effectSuite().clipGetRegionOfDefinition(_handle, time, &r));
  return r;
}

namespace {

// Null means there is no picture at that time, which callers must expect; other errors raise. The
// new Image takes over the host handle and the caller owns the object, so it has to be deleted to
// release the picture.
Image* fetch(OfxImageClipHandle clip, double time, const OfxRectD* region) {
  OfxPropertySetHandle h = nullptr;
  OfxStatus st = Private::effectSuite().clipGetImage(clip, time, region, &h);
  // Must come before throwSuiteStatusException, which would turn kOfxStatFailed into an exception.
  if (st == kOfxStatFailed || (st == kOfxStatOK && !h)) return nullptr;  // the host has no image there
  throwSuiteStatusException(st);
  return new Image(h);
}

}  // namespace

Image* Clip::fetchImage(double time) { return fetch(_handle, time, nullptr); }
Image* Clip::fetchImage(double time, OfxRectD const& region) { return fetch(_handle, time, &region); }

// ---- descriptor ----

ImageEffectDescriptor::ImageEffectDescriptor(OfxImageEffectHandle handle) : _handle(handle) {
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(Private::effectSuite().getPropertySet(handle, &props));
  _props.propSetHandle(props);
  // The parameter set is a separate handle from the effect's; defineParam needs it to register
  // parameters.
  throwSuiteStatusException(Private::effectSuite().getParamSet(handle, &_paramSet));
}

ImageEffectDescriptor::~ImageEffectDescriptor() = default;

void ImageEffectDescriptor::setLabel(std::string const& label) { _props.propSetString(kOfxPropLabel, label); }
void ImageEffectDescriptor::setLabels(std::string const& label, std::string const& shortLabel,
                                      std::string const& longLabel) {
  _props.propSetString(kOfxPropLabel, label);
  _props.propSetString(kOfxPropShortLabel, shortLabel);
  _props.propSetString(kOfxPropLongLabel, longLabel);
}
void ImageEffectDescriptor::setPluginGrouping(std::string const& grouping) {
  _props.propSetString(kOfxImageEffectPluginPropGrouping, grouping);
}
void ImageEffectDescriptor::setPluginDescription(std::string const& description) {
  // A 1.0 host may not know the description property.
  _props.propSetString(kOfxPropPluginDescription, description, 0, false);
}
void ImageEffectDescriptor::addSupportedContext(ContextEnum context) {
  // The count is the next free index, so every call adds a context to the list instead of
  // replacing the previous one.
  int n = _props.propGetDimension(kOfxImageEffectPropSupportedContexts);
  _props.propSetString(kOfxImageEffectPropSupportedContexts, mapContextEnumToString(context), n);
}
void ImageEffectDescriptor::addSupportedBitDepth(BitDepthEnum depth) {
  int n = _props.propGetDimension(kOfxImageEffectPropSupportedPixelDepths);
  _props.propSetString(kOfxImageEffectPropSupportedPixelDepths, mapBitDepthEnumToString(depth), n);
}
void ImageEffectDescriptor::setSingleInstance(bool on) {
  _props.propSetInt(kOfxImageEffectPluginPropSingleInstance, on ? 1 : 0);
}
void ImageEffectDescriptor::setHostFrameThreading(bool on) {
  _props.propSetInt(kOfxImageEffectPluginPropHostFrameThreading, on ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsMultiResolution(bool on) {
  _props.propSetInt(kOfxImageEffectPropSupportsMultiResolution, on ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsTiles(bool on) { _props.propSetInt(kOfxImageEffectPropSupportsTiles, on ? 1 : 0); }
void ImageEffectDescriptor::setTemporalClipAccess(bool on) {
  _props.propSetInt(kOfxImageEffectPropTemporalClipAccess, on ? 1 : 0);
}
void ImageEffectDescriptor::setRenderTwiceAlways(bool on) {
  _props.propSetInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, on ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsMultipleClipDepths(bool on) {
  _props.propSetInt(kOfxImageEffectPropSupportsMultipleClipDepths, on ? 1 : 0);
}
void ImageEffectDescriptor::setSupportsMultipleClipPARs(bool on) {
  _props.propSetInt(kOfxImageEffectPropSupportsMultipleClipPARs, on ? 1 : 0);
}
// The text goes to the host unchecked, so pass one of the standard's thread safety strings.
void ImageEffectDescriptor::setRenderThreadSafety(const char* safety) {
  _props.propSetString(kOfxImageEffectPluginRenderThreadSafety, safety);
}
// This property and the other GPU ones take the words "true" and "false" instead of an int.
// Failures are ignored, so a plugin can announce GPU support to a host that does not know the
// property.
void ImageEffectDescriptor::setSupportsOpenCLRender(bool on) {
  _props.propSetString(kOfxImageEffectPropOpenCLRenderSupported, on ? "true" : "false", 0, false);
}
void ImageEffectDescriptor::setSupportsCudaRender(bool on) {
  _props.propSetString(kOfxImageEffectPropCudaRenderSupported, on ? "true" : "false", 0, false);
}
void ImageEffectDescriptor::setSupportsMetalRender(bool on) {
  _props.propSetString(kOfxImageEffectPropMetalRenderSupported, on ? "true" : "false", 0, false);
}
void ImageEffectDescriptor::setNoSpatialAwareness(bool on) {
  _props.propSetString(kOfxImageEffectPropNoSpatialAwareness, on ? "true" : "false", 0, false);
}

ClipDescriptor* ImageEffectDescriptor::defineClip(std::string const& name) {
  // The lookup creates an empty entry. If clipDefine then fails, the entry stays null, and the
  // next call with that name tries the host again. Once defined, the same name returns the same
  // object without another host call.
  auto& slot = _clips[name];
  if (!slot) {
    OfxPropertySetHandle props = nullptr;
    throwSuiteStatusException(Private::effectSuite().clipDefine(_handle, name.c_str(), &props));
    slot = std::make_unique<ClipDescriptor>(name, props);
  }
  return slot.get();
}

// Defining a name twice with the same kind returns the first descriptor, with the settings it
// already has. The pointer stays valid as long as this ImageEffectDescriptor, because the map owns
// the object.
template <class D>
D* ImageEffectDescriptor::defineParam(std::string const& name, ParamTypeEnum type) {
  auto it = _params.find(name);
  if (it != _params.end()) {
    auto* existing = dynamic_cast<D*>(it->second.get());
    // Returning the existing descriptor as another class would be wrong, and the host already
    // knows the name, so a change of kind raises; mainEntryStr reports that as kOfxStatErrValue.
    if (!existing) throw Exception::TypeRequest("parameter '" + name + "' is already defined with another type");
    return existing;
  }
  OfxPropertySetHandle props = nullptr;
  // The host is asked first, so a refusal raises before anything is added to _params.
  throwSuiteStatusException(
      Private::paramSuite().paramDefine(_paramSet, mapParamTypeEnumToString(type), name.c_str(), &props));
  auto d = std::make_unique<D>(name, props);
  D* raw = d.get();
  _params.emplace(name, std::move(d));
  return raw;
}

IntParamDescriptor* ImageEffectDescriptor::defineIntParam(std::string const& name) {
  return defineParam<IntParamDescriptor>(name, eIntParam);
}
DoubleParamDescriptor* ImageEffectDescriptor::defineDoubleParam(std::string const& name) {
  return defineParam<DoubleParamDescriptor>(name, eDoubleParam);
}
BooleanParamDescriptor* ImageEffectDescriptor::defineBooleanParam(std::string const& name) {
  return defineParam<BooleanParamDescriptor>(name, eBooleanParam);
}
ChoiceParamDescriptor* ImageEffectDescriptor::defineChoiceParam(std::string const& name) {
  return defineParam<ChoiceParamDescriptor>(name, eChoiceParam);
}
GroupParamDescriptor* ImageEffectDescriptor::defineGroupParam(std::string const& name) {
  return defineParam<GroupParamDescriptor>(name, eGroupParam);
}
PageParamDescriptor* ImageEffectDescriptor::definePageParam(std::string const& name) {
  return defineParam<PageParamDescriptor>(name, ePageParam);
}
PushButtonParamDescriptor* ImageEffectDescriptor::definePushButtonParam(std::string const& name) {
  return defineParam<PushButtonParamDescriptor>(name, ePushButtonParam);
}

// ---- instance ----

ImageEffect::ImageEffect(OfxImageEffectHandle handle) : _handle(handle) {
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(Private::effectSuite().getPropertySet(handle, &props));
  _props.propSetHandle(props);
  throwSuiteStatusException(Private::effectSuite().getParamSet(handle, &_paramSet));
  _context = mapContextStringToEnum(_props.propGetString(kOfxImageEffectPropContext));
  // Comes last, so the host gets the pointer only after the steps that can fail here. From then on
  // dispatch finds this object for every action on the handle. If a derived constructor throws
  // later, this class's destructor still runs and clears the pointer.
  _props.propSetPointer(kOfxPropInstanceData, this);
}

ImageEffect::~ImageEffect() {
  // The host may already have let go of the instance's properties.
  if (Private::gPropSuite) Private::gPropSuite->propSetPointer(_props.propSetHandle(), kOfxPropInstanceData, 0, nullptr);
}

Clip* ImageEffect::fetchClip(std::string const& name) {
  // Guards _clips and _params together, so threads can fetch at the same time and still share one
  // object per name. std::mutex is not recursive: nothing called under the lock may fetch again.
  std::lock_guard<std::mutex> lock(_fetchMutex);
  auto& slot = _clips[name];
  if (!slot) {
    OfxImageClipHandle clip = nullptr;
    OfxPropertySetHandle props = nullptr;
    OfxStatus st = Private::effectSuite().clipGetHandle(_handle, name.c_str(), &clip, &props);
    if (st != kOfxStatOK) {
      // Removes the empty entry that the lookup created, so a failed fetch leaves no null clip
      // behind; slot must not be used after this.
      _clips.erase(name);
      // kOfxStatReplyDefault would pass throwSuiteStatusException without raising and let the code
      // run on with the erased slot, so it is turned into an error first.
      throwSuiteStatusException(st == kOfxStatReplyDefault ? kOfxStatErrUnknown : st);
    }
    slot = std::make_unique<Clip>(name, clip, props);
  }
  return slot.get();
}

// Unlike fetchClip, this returns null for an unknown name or a different kind, so callers have to
// test the result.
template <class P>
P* ImageEffect::fetchParam(std::string const& name, ParamTypeEnum type) {
  std::lock_guard<std::mutex> lock(_fetchMutex);
  auto it = _params.find(name);
  // The tag comparison is what makes the static_cast valid, since each tag is paired with one
  // class in the switch below.
  if (it != _params.end()) return it->second->getType() == type ? static_cast<P*>(it->second.get()) : nullptr;
  OfxParamHandle param = nullptr;
  OfxPropertySetHandle props = nullptr;
  if (Private::paramSuite().paramGetHandle(_paramSet, name.c_str(), &param, &props) != kOfxStatOK) return nullptr;
  PropertySet ps(props);
  // The object is built from the type the host reports, not the one asked for, so the cache holds
  // the right class whatever the first caller expected.
  ParamTypeEnum actual = mapParamTypeStringToEnum(ps.propGetString(kOfxParamPropType));
  std::unique_ptr<Param> made;
  switch (actual) {
    case eIntParam: made = std::make_unique<IntParam>(name, param, props); break;
    case eDoubleParam: made = std::make_unique<DoubleParam>(name, param, props); break;
    case eBooleanParam: made = std::make_unique<BooleanParam>(name, param, props); break;
    case eChoiceParam: made = std::make_unique<ChoiceParam>(name, param, props); break;
    case eGroupParam: made = std::make_unique<GroupParam>(name, param, props); break;
    case ePageParam: made = std::make_unique<PageParam>(name, param, props); break;
    case ePushButtonParam: made = std::make_unique<PushButtonParam>(name, param, props); break;
    // Kinds the layer does not model are not cached, so each further fetch asks the host again.
    default: return nullptr;
  }
  Param* raw = made.get();
  _params.emplace(name, std::move(made));
  // The object stays cached even on a mismatch. If "mix" is a double and is first fetched as an
  // int, this returns null, but a later fetchDoubleParam("mix") finds the DoubleParam in the map.
  return actual == type ? static_cast<P*>(raw) : nullptr;
}

IntParam* ImageEffect::fetchIntParam(std::string const& name) { return fetchParam<IntParam>(name, eIntParam); }
DoubleParam* ImageEffect::fetchDoubleParam(std::string const& name) {
  return fetchParam<DoubleParam>(name, eDoubleParam);
}
BooleanParam* ImageEffect::fetchBooleanParam(std::string const& name) {
  return fetchParam<BooleanParam>(name, eBooleanParam);
}
ChoiceParam* ImageEffect::fetchChoiceParam(std::string const& name) {
  return fetchParam<ChoiceParam>(name, eChoiceParam);
}
GroupParam* ImageEffect::fetchGroupParam(std::string const& name) { return fetchParam<GroupParam>(name, eGroupParam); }
PageParam* ImageEffect::fetchPageParam(std::string const& name) { return fetchParam<PageParam>(name, ePageParam); }
PushButtonParam* ImageEffect::fetchPushButtonParam(std::string const& name) {
  return fetchParam<PushButtonParam>(name, ePushButtonParam);
}

bool ImageEffect::paramExists(std::string const& name) const {
  {
    // Held only for the map lookup; the host call below touches no shared member and runs
    // unlocked.
    std::lock_guard<std::mutex> lock(_fetchMutex);
    if (_params.count(name)) return true;
  }
  OfxParamHandle param = nullptr;
  OfxPropertySetHandle props = nullptr;
  // Creates and caches nothing. It can be true for a parameter whose kind the layer does not
  // model, for which the fetch methods return null.
  return Private::paramSuite().paramGetHandle(_paramSet, name.c_str(), &param, &props) == kOfxStatOK;
}

void ImageEffect::sendMessage(MessageTypeEnum type, std::string const& id, std::string const& message) {
  // The message suite is optional, so without it the message is dropped silently.
  if (!Private::gMessageSuite) return;
  // Indexed directly by the enum value, so the order here must follow MessageTypeEnum.
  static constexpr const char* kTypes[] = {kOfxMessageFatal,   kOfxMessageError, kOfxMessageWarning,
                                           kOfxMessageMessage, kOfxMessageLog,   kOfxMessageQuestion};
  // The text goes through "%s" so that a '%' in it is never read as a format.
  Private::gMessageSuite->message(_handle, kTypes[type], id.c_str(), "%s", message.c_str());
}

// Asks the host on each call; a long render can poll this and stop early once it is true.
bool ImageEffect::abort() const { return Private::effectSuite().abort(_handle) != 0; }

// With false, dispatch answers kOfxStatReplyDefault and leaves the output arguments untouched. An
// override that returns true must also set the clip.
bool ImageEffect::isIdentity(IsIdentityArguments const&, Clip*&, double&) { return false; }
// These defaults do nothing, yet dispatch still answers kOfxStatOK for the actions, so an effect
// overrides only the ones it cares about.
void ImageEffect::purgeCaches() {}
void ImageEffect::syncPrivateData() {}
void ImageEffect::beginEdit() {}
void ImageEffect::endEdit() {}
void ImageEffect::changedParam(InstanceChangedArgs const&, std::string const&) {}
void ImageEffect::changedClip(InstanceChangedArgs const&, std::string const&) {}

}  // namespace OFX
