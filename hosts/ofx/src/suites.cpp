// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The suites the host hands plug-ins. No exception leaves these functions:
// each answers a status, and each refusal is recorded as a problem.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "objects.h"
#include "platform/openfx/ofx_gpu_render.h"
#include "platform/openfx/ofx_image_effect.h"
#include "platform/openfx/ofx_memory.h"
#include "platform/openfx/ofx_message.h"
#include "platform/openfx/ofx_multithread.h"
#include "platform/openfx/ofx_param.h"
#include "platform/openfx/ofx_property.h"
#include "top_down.h"

namespace ofxhost {

// ---- registry ----

namespace {

// Guards the table of live handles. Each handle a plug-in holds is the address of a host object,
// and it is looked up here before it is followed, so a stale or made-up pointer is refused without
// being read.
std::mutex gRegistryMutex;
std::map<void const*, RegistryEntry>& registry() {
  static std::map<void const*, RegistryEntry> r;
  return r;
}

// Turns a handle into its object if it is registered under the expected kind. The cast goes
// through void*, so the kind is the one thing that ties T to the object: each caller must pass the
// Kind that belongs to T. The lock covers the lookup alone, so the object must not be destroyed by
// another thread while it is in use.
template <class T>
T* handleAs(void const* h, Kind kind, const char* call) {
  RegistryEntry e{};
  if (h && findHandle(h, e) && e.kind == kind) return static_cast<T*>(e.object);
  reportProblem(std::string(call) + ": not a live handle of the right kind");
  return nullptr;
}

// Accepts a handle of any kind that was registered with a property set. Image memory and mutexes
// register none, so their handles are refused here.
PropertySet* propsOf(OfxPropertySetHandle h, const char* call) {
  RegistryEntry e{};
  if (h && findHandle(h, e) && e.props) return e.props;
  reportProblem(std::string(call) + ": not a live property set handle");
  return nullptr;
}

// Answers `status`, catching anything the host side raised.
template <class F>
OfxStatus guarded(const char* call, F&& f) {
  try {
    return f();
  } catch (std::bad_alloc const&) {
    // Answered without recording a problem, since building that text would itself need memory.
    return kOfxStatErrMemory;
  } catch (std::exception const& e) {
    reportProblem(std::string(call) + ": " + e.what());
    return kOfxStatFailed;
  }
}

}  // namespace

// Registers the key for as long as this object lives. An entry already under the same key is
// replaced.
Registration::Registration(void* key, Kind kind, PropertySet* props, void* object) : _key(key) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  registry()[key] = RegistryEntry{kind, props, object};
}

// Fills in a Registration that was made empty, as for images, image memory and mutexes, whose
// address is known only once they exist. A key held before is removed first, so one Registration
// never leaves two entries behind.
void Registration::assign(void* key, Kind kind, PropertySet* props, void* object) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  if (_key) registry().erase(_key);
  _key = key;
  registry()[key] = RegistryEntry{kind, props, object};
}

Registration::~Registration() {
  // An empty Registration has nothing to remove.
  if (!_key) return;
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  registry().erase(_key);
}

// Copies the entry out while the lock is held, so the caller does not hold a reference into the
// map that another thread could erase. On a miss, out is left alone.
bool findHandle(void const* key, RegistryEntry& out) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  auto it = registry().find(key);
  if (it == registry().end()) return false;
  out = it->second;
  return true;
}

// ---- property suite ----

namespace {

// The common path of the single-value setters: look up the set, wrap the value, and let suiteSet
// do the checking and storing. The wrapper's argument type decides V and with it the type stored
// in the PropValue.
template <class V>
OfxStatus setOne(const char* call, OfxPropertySetHandle h, const char* name, int index, V value) {
  return guarded(call, [&] {
    PropertySet* p = propsOf(h, call);
    return p ? p->suiteSet(call, name, index, PropValue(value)) : kOfxStatErrBadHandle;
  });
}

template <class V>
OfxStatus setMany(const char* call, OfxPropertySetHandle h, const char* name, int count, V const* values) {
  return guarded(call, [&] {
    PropertySet* p = propsOf(h, call);
    if (!p) return kOfxStatErrBadHandle;
    if (!values || count <= 0) {
      reportProblem(std::string(call) + ": no values");
      return kOfxStatErrValue;
    }
    // The values are gathered first and handed over in one call, so a null string in the middle of
    // the array refuses the whole call with nothing stored.
    std::vector<PropValue> v;
    for (int i = 0; i < count; ++i) {
      if constexpr (std::is_same_v<V, const char*>) {
        if (!values[i]) return kOfxStatErrValue;
        v.emplace_back(std::string(values[i]));
      } else {
        v.emplace_back(values[i]);
      }
    }
    return p->suiteSetN(call, name, std::move(v));
  });
}

// The common path of the single-value getters. V and type have to name the same type, because
// std::get throws on a mismatch. The plug-in's variable is written only when suiteGet answers OK.
template <class V>
OfxStatus getOne(const char* call, OfxPropertySetHandle h, const char* name, int index, PropType type, V* out) {
  return guarded(call, [&] {
    PropertySet* p = propsOf(h, call);
    if (!p) return kOfxStatErrBadHandle;
    if (!out) {
      reportProblem(std::string(call) + ": no place for the value");
      return kOfxStatErrValue;
    }
    PropValue v;
    if constexpr (std::is_same_v<V, char*>) {
      // Text is lent by pointer, and nothing is allocated here for the plug-in to free. The cast
      // is needed because the suite's signature has char** and not const char**.
      const char* text = nullptr;
      OfxStatus st = p->suiteGet(call, name, index, type, v, &text);
      if (st == kOfxStatOK) *out = const_cast<char*>(text);
      return st;
    } else {
      OfxStatus st = p->suiteGet(call, name, index, type, v);
      if (st == kOfxStatOK) *out = std::get<V>(v);
      return st;
    }
  });
}

// Works like getOne for several values. The plug-in's array must have room for count entries; it
// is filled after suiteGetN has succeeded, so a refused call leaves it untouched.
template <class V>
OfxStatus getMany(const char* call, OfxPropertySetHandle h, const char* name, int count, PropType type, V* out) {
  return guarded(call, [&] {
    PropertySet* p = propsOf(h, call);
    if (!p) return kOfxStatErrBadHandle;
    if (!out) return kOfxStatErrValue;
    std::vector<PropValue> v;
    if constexpr (std::is_same_v<V, char*>) {
      std::vector<const char*> texts;
      OfxStatus st = p->suiteGetN(call, name, count, type, v, &texts);
      if (st == kOfxStatOK)
        for (size_t i = 0; i < texts.size(); ++i) out[i] = const_cast<char*>(texts[i]);
      return st;
    } else {
      OfxStatus st = p->suiteGetN(call, name, count, type, v);
      if (st == kOfxStatOK)
        for (size_t i = 0; i < v.size(); ++i) out[i] = std::get<V>(v[i]);
      return st;
    }
  });
}

OfxStatus propSetPointer(OfxPropertySetHandle h, const char* n, int i, void* v) {
  return setOne("propSetPointer", h, n, i, v);
}
OfxStatus propSetString(OfxPropertySetHandle h, const char* n, int i, const char* v) {
  // Checked before the std::string below is built, as building one from a null pointer is
  // undefined.
  if (!v) {
    reportProblem("propSetString: null string");
    return kOfxStatErrValue;
  }
  return setOne("propSetString", h, n, i, std::string(v));
}
OfxStatus propSetDouble(OfxPropertySetHandle h, const char* n, int i, double v) {
  return setOne("propSetDouble", h, n, i, v);
}
OfxStatus propSetInt(OfxPropertySetHandle h, const char* n, int i, int v) { return setOne("propSetInt", h, n, i, v); }
OfxStatus propSetPointerN(OfxPropertySetHandle h, const char* n, int c, void* const* v) {
  return setMany("propSetPointerN", h, n, c, v);
}
OfxStatus propSetStringN(OfxPropertySetHandle h, const char* n, int c, const char* const* v) {
  return setMany("propSetStringN", h, n, c, v);
}
OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char* n, int c, const double* v) {
  return setMany("propSetDoubleN", h, n, c, v);
}
OfxStatus propSetIntN(OfxPropertySetHandle h, const char* n, int c, const int* v) {
  return setMany("propSetIntN", h, n, c, v);
}
OfxStatus propGetPointer(OfxPropertySetHandle h, const char* n, int i, void** v) {
  return getOne("propGetPointer", h, n, i, PropType::Pointer, v);
}
OfxStatus propGetString(OfxPropertySetHandle h, const char* n, int i, char** v) {
  return getOne("propGetString", h, n, i, PropType::String, v);
}
OfxStatus propGetDouble(OfxPropertySetHandle h, const char* n, int i, double* v) {
  return getOne("propGetDouble", h, n, i, PropType::Double, v);
}
OfxStatus propGetInt(OfxPropertySetHandle h, const char* n, int i, int* v) {
  return getOne("propGetInt", h, n, i, PropType::Int, v);
}
OfxStatus propGetPointerN(OfxPropertySetHandle h, const char* n, int c, void** v) {
  return getMany("propGetPointerN", h, n, c, PropType::Pointer, v);
}
OfxStatus propGetStringN(OfxPropertySetHandle h, const char* n, int c, char** v) {
  return getMany("propGetStringN", h, n, c, PropType::String, v);
}
OfxStatus propGetDoubleN(OfxPropertySetHandle h, const char* n, int c, double* v) {
  return getMany("propGetDoubleN", h, n, c, PropType::Double, v);
}
OfxStatus propGetIntN(OfxPropertySetHandle h, const char* n, int c, int* v) {
  return getMany("propGetIntN", h, n, c, PropType::Int, v);
}
OfxStatus propReset(OfxPropertySetHandle h, const char* n) {
  return guarded("propReset", [&] {
    PropertySet* p = propsOf(h, "propReset");
    return p ? p->suiteReset(n) : kOfxStatErrBadHandle;
  });
}
OfxStatus propGetDimension(OfxPropertySetHandle h, const char* n, int* count) {
  return guarded("propGetDimension", [&] {
    PropertySet* p = propsOf(h, "propGetDimension");
    return p ? p->suiteDimension(n, count) : kOfxStatErrBadHandle;
  });
}

// The entries are matched to the members of OfxPropertySuiteV1 by position, so their order is part
// of the interface.
const OfxPropertySuiteV1 kPropertySuite = {
    propSetPointer,  propSetString,  propSetDouble,  propSetInt,    propSetPointerN, propSetStringN,
    propSetDoubleN,  propSetIntN,    propGetPointer, propGetString, propGetDouble,   propGetInt,
    propGetPointerN, propGetStringN, propGetDoubleN, propGetIntN,   propReset,       propGetDimension,
};

// ---- image effect suite ----

OfxStatus getPropertySet(OfxImageEffectHandle h, OfxPropertySetHandle* out) {
  auto* e = handleAs<EffectObject>(h, Kind::Effect, "getPropertySet");
  if (!e || !out) return kOfxStatErrBadHandle;
  *out = reinterpret_cast<OfxPropertySetHandle>(&e->props);
  return kOfxStatOK;
}

// The parameter set's handle is the address of a small tag inside the effect. paramSetOwner later
// goes back from the tag to the effect.
OfxStatus getParamSet(OfxImageEffectHandle h, OfxParamSetHandle* out) {
  auto* e = handleAs<EffectObject>(h, Kind::Effect, "getParamSet");
  if (!e || !out) return kOfxStatErrBadHandle;
  *out = reinterpret_cast<OfxParamSetHandle>(&e->paramSetTag);
  return kOfxStatOK;
}

OfxStatus clipDefine(OfxImageEffectHandle h, const char* name, OfxPropertySetHandle* out) {
  return guarded("clipDefine", [&] {
    auto* e = handleAs<EffectObject>(h, Kind::Effect, "clipDefine");
    if (!e || !name || !out) return kOfxStatErrBadHandle;
    // Clips are defined while an effect is being described; an instance can look them up but not
    // add any.
    if (e->instance) {
      reportProblem(std::string("clipDefine: '") + name + "' defined on an instance");
      return kOfxStatErrBadHandle;
    }
    // Defining the same name again finds the filled slot and returns the same property set, with
    // whatever was set on it before.
    auto& slot = e->clips[name];
    if (!slot) slot = std::make_unique<ClipObject>(*e, name, clipProperties(name, false));
    *out = reinterpret_cast<OfxPropertySetHandle>(&slot->props);
    return kOfxStatOK;
  });
}

OfxStatus clipGetHandle(OfxImageEffectHandle h, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props) {
  auto* e = handleAs<EffectObject>(h, Kind::Effect, "clipGetHandle");
  if (!e || !name || !clip) return kOfxStatErrBadHandle;
  ClipObject* c = e->clip(name);
  if (!c) {
    reportProblem(std::string("clipGetHandle: no clip '") + name + "'");
    return kOfxStatErrUnknown;
  }
  *clip = reinterpret_cast<OfxImageClipHandle>(c);
  // The property set is optional for the caller, whereas the clip handle is not.
  if (props) *props = reinterpret_cast<OfxPropertySetHandle>(&c->props);
  return kOfxStatOK;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* out) {
  auto* c = handleAs<ClipObject>(clip, Kind::Clip, "clipGetPropertySet");
  if (!c || !out) return kOfxStatErrBadHandle;
  *out = reinterpret_cast<OfxPropertySetHandle>(&c->props);
  return kOfxStatOK;
}

void describeImage(ImageObject& img, ImageBuffer const& buffer, void* data, double time) {
  using T = PropType;
  // Left, bottom, right, top, with the last two exclusive: a 1920x1080 picture has the bounds 0,
  // 0, 1920, 1080.
  std::vector<PropValue> bounds = {0, 0, buffer.width, buffer.height};
  img.props.define(kOfxPropType, T::String, {std::string(kOfxTypeImage)}, false)
      .define(kOfxImageEffectPropPixelDepth, T::String, {std::string(depthName(buffer.depth))}, false)
      .define(kOfxImageEffectPropComponents, T::String, {std::string(componentsName(buffer.components))}, false)
      .define(kOfxImageEffectPropPreMultiplication, T::String, {std::string(kOfxImageUnPreMultiplied)}, false)
      .define(kOfxImageEffectPropRenderScale, T::Double, {1.0, 1.0}, false)
      .define(kOfxImagePropPixelAspectRatio, T::Double, {1.0}, false)
      .define(kOfxImagePropData, T::Pointer, {data}, false)
      .define(kOfxImagePropBounds, T::Int, bounds, false)
      .define(kOfxImagePropRegionOfDefinition, T::Int, bounds, false)
      .define(kOfxImagePropRowBytes, T::Int, {static_cast<int>(buffer.rowBytes)}, false)
      .define(kOfxImagePropField, T::String, {std::string(kOfxImageFieldNone)}, false)
      .define(kOfxImagePropUniqueIdentifier, T::String, {img.clip->name + "@" + std::to_string(time)}, false);
}

// Builds an image for the plug-in, registers it as a handle and keeps it in e.images until
// clipReleaseImage. The region argument is not used, so the whole frame is lent whatever part is
// asked for.
OfxStatus clipGetImage(OfxImageClipHandle clip, OfxTime time, const OfxRectD*, OfxPropertySetHandle* out) {
  return guarded("clipGetImage", [&] {
    auto* c = handleAs<ClipObject>(clip, Kind::Clip, "clipGetImage");
    if (!c || !out) return kOfxStatErrBadHandle;
    EffectObject& e = c->owner;
    if (!e.instance) return kOfxStatErrBadHandle;
    auto img = std::make_unique<ImageObject>();
    img->clip = c;
    img->time = time;
    img->props.setWhat("image of clip '" + c->name + "'");
    if (c->name == kOfxImageEffectOutputClipName) {
      // The output can be had during a render only, and just at the time being rendered, compared
      // exactly and not rounded down as for inputs.
      if (!e.rendering || !e.output || time != e.renderTime) return kOfxStatFailed;
      if (e.metalOutput) {
        img->device = e.metalOutput;
        describeImage(*img, *e.output, vtplatform::metal::BufferHandle(*img->device), time);
      } else {
        describeImage(*img, *e.output, e.output->data.data(), time);
      }
    } else {
      Sequence const* frames = e.framesOf(c->name);
      // NaN has to be refused here: it would pass both range tests below, as every comparison with
      // it is false, and its cast to int is undefined.
      if (c->props.getInt(kOfxImageClipPropConnected) == 0 || !frames || std::isnan(time)) return kOfxStatFailed;
      // A time between frames takes the earlier one: 12.5 gives frame 12 and -0.5 gives frame -1.
      // The range test comes before the cast, so the number fits in an int.
      double frame = std::floor(time);
      if (frame < frames->first || frame > frames->last) return kOfxStatFailed;
      auto buffer = frames->frame(static_cast<int>(frame));
      if (!buffer) return kOfxStatFailed;
      // Every image of the clip has the clip's size, depth and components.
      if (e.sourceWidth && (buffer->width != e.sourceWidth || buffer->height != e.sourceHeight)) {
        reportProblem("clipGetImage: frame " + std::to_string(static_cast<int>(frame)) + " of clip '" + c->name +
                      "' is " + std::to_string(buffer->width) + "x" + std::to_string(buffer->height) +
                      ", the clip is " + std::to_string(e.sourceWidth) + "x" + std::to_string(e.sourceHeight));
        return kOfxStatFailed;
      }
      buffer = inFormat(std::move(buffer), depthOf(c->props.getString(kOfxImageEffectPropPixelDepth)),
                        componentsOf(c->props.getString(kOfxImageEffectPropComponents)));
      // The image shares ownership of the buffer, so the address given to the plug-in stays valid
      // until release, even if the source drops the frame from its own cache.
      img->keep = buffer;
      if (e.metalOutput) {
        // A GPU host lends frames as GPU-only buffers of its device.
        img->device = e.host.metalDevice()->newBuffer(buffer->data.data(), buffer->data.size(),
                                                      vtplatform::metal::StorageMode::Private);
        if (!img->device) return kOfxStatErrMemory;
        describeImage(*img, *buffer, vtplatform::metal::BufferHandle(*img->device), time);
      } else {
        describeImage(*img, *buffer, const_cast<unsigned char*>(buffer->data.data()), time);
      }
    }
    // Runs after the image has been described, since lendTopDown works on the finished image. If
    // it fails, the image has not been registered yet and simply goes away.
    if (e.host.identity().topDownRows) {
      if (OfxStatus st = lendTopDown(*img, e); st != kOfxStatOK) return st;
    }
    ImageObject* raw = img.get();
    // The handle is the address of the image's property set, so the same pointer serves the
    // property suite and clipReleaseImage. raw is taken beforehand because img is moved away
    // below.
    raw->reg.assign(&raw->props, Kind::Image, &raw->props, raw);
    {
      std::lock_guard<std::mutex> lock(e.imagesMutex);
      e.images.emplace(raw, std::move(img));
    }
    *out = reinterpret_cast<OfxPropertySetHandle>(&raw->props);
    return kOfxStatOK;
  });
}

OfxStatus clipReleaseImage(OfxPropertySetHandle h) {
  auto* img = handleAs<ImageObject>(h, Kind::Image, "clipReleaseImage");
  if (!img) return kOfxStatErrBadHandle;
  EffectObject& e = img->clip->owner;
  // Declared outside the locked block, so the image is destroyed after the mutex is released. Its
  // Registration goes with it, and a second release of the same handle is refused by handleAs.
  std::unique_ptr<ImageObject> gone;
  {
    std::lock_guard<std::mutex> lock(e.imagesMutex);
    auto it = e.images.find(img);
    if (it == e.images.end()) return kOfxStatErrBadHandle;
    gone = std::move(it->second);
    e.images.erase(it);
  }
  return kOfxStatOK;
}

OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds) {
  return guarded("clipGetRegionOfDefinition", [&] {
    auto* c = handleAs<ClipObject>(clip, Kind::Clip, "clipGetRegionOfDefinition");
    if (!c || !bounds) return kOfxStatErrBadHandle;
    EffectObject& e = c->owner;
    if (!e.instance) return kOfxStatErrBadHandle;
    if (c->name == kOfxImageEffectOutputClipName) {
      *bounds = e.trace.regionOfDefinition;
      return kOfxStatOK;
    }
    Sequence const* frames = e.framesOf(c->name);
    if (c->props.getInt(kOfxImageClipPropConnected) == 0 || !frames) return kOfxStatFailed;
    if (e.sourceWidth) {
      // During a render every image of the clip has the current frame's size.
      *bounds = OfxRectD{0, 0, static_cast<double>(e.sourceWidth), static_cast<double>(e.sourceHeight)};
      return kOfxStatOK;
    }
    // A time past either end moves to the nearest frame, where clipGetImage would refuse it: with
    // frames 1 to 10, time 12.3 answers with the size of frame 10.
    double frame = std::floor(time);
    if (frame < frames->first) frame = frames->first;
    if (frame > frames->last) frame = frames->last;
    auto buffer = frames->frame(static_cast<int>(frame));
    if (!buffer) return kOfxStatFailed;
    *bounds = OfxRectD{0, 0, static_cast<double>(buffer->width), static_cast<double>(buffer->height)};
    return kOfxStatOK;
  });
}

// Answers 0 every time, so a plug-in that polls it renders its frame to the end.
int abortRender(OfxImageEffectHandle) { return 0; }

// A block of memory a plug-in asked for. Its size is fixed at allocation, so each lock returns the
// same address; locks is a plain count that neither moves nor protects the block.
struct ImageMemory {
  std::vector<unsigned char> bytes;
  int locks = 0;
  // Declared last and therefore destroyed first, so the handle leaves the registry before the
  // bytes are freed.
  Registration reg;
};

OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t n, OfxImageMemoryHandle* out) {
  return guarded("imageMemoryAlloc", [&] {
    if (!out) return kOfxStatErrBadHandle;
    auto* m = new ImageMemory;
    m->bytes.resize(n);
    m->reg.assign(m, Kind::Memory, nullptr, m);
    *out = reinterpret_cast<OfxImageMemoryHandle>(m);
    return kOfxStatOK;
  });
}

OfxStatus imageMemoryFree(OfxImageMemoryHandle h) {
  auto* m = handleAs<ImageMemory>(h, Kind::Memory, "imageMemoryFree");
  if (!m) return kOfxStatErrBadHandle;
  delete m;
  return kOfxStatOK;
}

OfxStatus imageMemoryLock(OfxImageMemoryHandle h, void** out) {
  auto* m = handleAs<ImageMemory>(h, Kind::Memory, "imageMemoryLock");
  if (!m || !out) return kOfxStatErrBadHandle;
  ++m->locks;
  *out = m->bytes.data();
  return kOfxStatOK;
}

OfxStatus imageMemoryUnlock(OfxImageMemoryHandle h) {
  auto* m = handleAs<ImageMemory>(h, Kind::Memory, "imageMemoryUnlock");
  if (!m) return kOfxStatErrBadHandle;
  // An unlock without a matching lock leaves the count at 0 and still answers OK.
  if (m->locks > 0) --m->locks;
  return kOfxStatOK;
}

const OfxImageEffectSuiteV1 kImageEffectSuite = {
    getPropertySet,     getParamSet,      clipDefine,       clipGetHandle,
    clipGetPropertySet, clipGetImage,     clipReleaseImage, clipGetRegionOfDefinition,
    abortRender,        imageMemoryAlloc, imageMemoryFree,  imageMemoryLock,
    imageMemoryUnlock,
};

// ---- parameter suite ----

EffectObject* paramSetOwner(OfxParamSetHandle h, const char* call) {
  auto* tag = handleAs<ParamSetTag>(h, Kind::ParamSet, call);
  return tag ? tag->effect : nullptr;
}

OfxStatus paramDefine(OfxParamSetHandle set, const char* type, const char* name, OfxPropertySetHandle* out) {
  return guarded("paramDefine", [&] {
    EffectObject* e = paramSetOwner(set, "paramDefine");
    if (!e || !type || !name) return kOfxStatErrBadHandle;
    if (e->instance) {
      reportProblem(std::string("paramDefine: '") + name + "' defined on an instance");
      return kOfxStatErrBadHandle;
    }
    // Names are unique within an effect. A second definition is refused with an error, unlike
    // clipDefine, which returns the existing clip.
    if (e->param(name)) {
      reportProblem(std::string("paramDefine: '") + name + "' is already defined");
      return kOfxStatErrExists;
    }
    auto props = paramProperties(type, name, false);
    if (!props) {
      reportProblem(std::string("paramDefine: this host has no parameters of type ") + type);
      return kOfxStatErrUnsupported;
    }
    // Each parameter is allocated by itself, so the handles given to the plug-in keep pointing at
    // it when the vector grows.
    e->params.push_back(std::make_unique<ParamObject>(*e, name, type, std::move(*props)));
    if (out) *out = reinterpret_cast<OfxPropertySetHandle>(&e->params.back()->props);
    return kOfxStatOK;
  });
}

OfxStatus paramGetHandle(OfxParamSetHandle set, const char* name, OfxParamHandle* param, OfxPropertySetHandle* props) {
  EffectObject* e = paramSetOwner(set, "paramGetHandle");
  if (!e || !name) return kOfxStatErrBadHandle;
  ParamObject* p = e->param(name);
  // Probing for a parameter is legitimate, so a miss is not a problem.
  if (!p) return kOfxStatErrUnknown;
  if (param) *param = reinterpret_cast<OfxParamHandle>(p);
  if (props) *props = reinterpret_cast<OfxPropertySetHandle>(&p->props);
  return kOfxStatOK;
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle set, OfxPropertySetHandle* out) {
  EffectObject* e = paramSetOwner(set, "paramSetGetPropertySet");
  if (!e || !out) return kOfxStatErrBadHandle;
  *out = reinterpret_cast<OfxPropertySetHandle>(&e->paramSetProps);
  return kOfxStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle h, OfxPropertySetHandle* out) {
  auto* p = handleAs<ParamObject>(h, Kind::Param, "paramGetPropertySet");
  if (!p || !out) return kOfxStatErrBadHandle;
  *out = reinterpret_cast<OfxPropertySetHandle>(&p->props);
  return kOfxStatOK;
}

// Looks up a parameter that has a value to read or write. The value functions call it before
// va_start, so a refusal returns without touching the variable arguments.
ParamObject* valuedParam(OfxParamHandle h, const char* call) {
  auto* p = handleAs<ParamObject>(h, Kind::Param, call);
  if (!p) return nullptr;
  if (!p->hasValue()) {
    reportProblem(std::string(call) + ": parameter '" + p->name + "' (" + p->type + ") has no value");
    return nullptr;
  }
  return p;
}

// Writes the value through the pointers in ap: one char** for text, otherwise one pointer for each
// number, so a colour of four doubles takes four double*. The pointer type must follow the
// parameter's kind, as va_arg cannot check it.
OfxStatus writeValue(ParamObject& p, double time, va_list ap) {
  if (p.isText()) {
    char** out = va_arg(ap, char**);
    if (!out) return kOfxStatErrValue;
    *out = const_cast<char*>(p.textAt(time).c_str());
    return kOfxStatOK;
  }
  ParamValue v = p.valueAt(time);
  for (double n : v.numbers) {
    if (p.isDouble()) {
      double* out = va_arg(ap, double*);
      if (!out) return kOfxStatErrValue;
      *out = n;
    } else {
      int* out = va_arg(ap, int*);
      // A null pointer stops the writing here; numbers before it have been stored by then.
      if (!out) return kOfxStatErrValue;
      *out = static_cast<int>(n);
    }
  }
  return kOfxStatOK;
}

OfxStatus paramGetValue(OfxParamHandle h, ...) {
  ParamObject* p = valuedParam(h, "paramGetValue");
  if (!p) return kOfxStatErrBadHandle;
  va_list ap;
  va_start(ap, h);
  // guarded turns exceptions into a status, so va_end below is reached on each path. The value is
  // read at the effect's current time.
  OfxStatus st = guarded("paramGetValue", [&] { return writeValue(*p, p->owner.time, ap); });
  va_end(ap);
  return st;
}

OfxStatus paramGetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
  ParamObject* p = valuedParam(h, "paramGetValueAtTime");
  if (!p) return kOfxStatErrBadHandle;
  va_list ap;
  va_start(ap, time);
  OfxStatus st = guarded("paramGetValueAtTime", [&] { return writeValue(*p, time, ap); });
  va_end(ap);
  return st;
}

// Derivatives and integrals are the standard's for the floating kinds only.
ParamObject* floatingParam(OfxParamHandle h, const char* call) {
  auto* p = handleAs<ParamObject>(h, Kind::Param, call);
  if (p && !p->isDouble()) {
    reportProblem(std::string(call) + ": parameter '" + p->name + "' (" + p->type + ") is not a double parameter");
    return nullptr;
  }
  return p;
}

// Writes one double through each pointer in ap, in the order of the numbers. The plug-in must have
// passed as many pointers as there are numbers.
OfxStatus writeNumbers(std::vector<double> const& numbers, va_list ap) {
  for (double n : numbers) {
    double* out = va_arg(ap, double*);
    if (!out) return kOfxStatErrValue;
    *out = n;
  }
  return kOfxStatOK;
}

OfxStatus paramGetDerivative(OfxParamHandle h, OfxTime time, ...) {
  ParamObject* p = floatingParam(h, "paramGetDerivative");
  if (!p) return kOfxStatErrBadHandle;
  if (std::isnan(time)) return kOfxStatErrValue;
  va_list ap;
  va_start(ap, time);
  OfxStatus st = guarded("paramGetDerivative", [&] { return writeNumbers(p->derivativeAt(time), ap); });
  va_end(ap);
  return st;
}

OfxStatus paramGetIntegral(OfxParamHandle h, OfxTime time1, OfxTime time2, ...) {
  ParamObject* p = floatingParam(h, "paramGetIntegral");
  if (!p) return kOfxStatErrBadHandle;
  if (std::isnan(time1) || std::isnan(time2)) return kOfxStatErrValue;
  va_list ap;
  va_start(ap, time2);
  OfxStatus st = guarded("paramGetIntegral", [&] { return writeNumbers(p->integral(time1, time2), ap); });
  va_end(ap);
  return st;
}

// A value a plug-in writes, checked against the parameter's kind and range.
OfxStatus storeValue(ParamObject& p, std::optional<double> time, va_list ap, const char* call) {
  EffectObject& e = p.owner;
  if (!e.instance) {
    reportProblem(std::string(call) + ": '" + p.name + "' is a descriptor");
    return kOfxStatErrBadHandle;
  }
  // Parameter values stay fixed during a render; a write then is refused and the value is kept.
  if (e.rendering) {
    reportProblem(std::string(call) + ": '" + p.name + "' written during a render");
    return kOfxStatFailed;
  }
  ParamValue v;
  if (p.isText()) {
    const char* text = va_arg(ap, const char*);
    if (!text) {
      reportProblem(std::string(call) + ": no text for '" + p.name + "'");
      return kOfxStatErrValue;
    }
    v.text = text;
    if (p.type == kOfxParamTypeStrChoice) {
      auto values = p.props.getStrings(kOfxParamPropChoiceEnum);
      if (std::find(values.begin(), values.end(), v.text) == values.end()) {
        reportProblem(std::string(call) + ": '" + v.text + "' is not an option of '" + p.name + "'");
        return kOfxStatErrValue;
      }
    }
  } else {
    // Each number is read from ap by the parameter's kind, int or double, and kept as a double.
    for (int i = 0; i < p.dimension(); ++i)
      v.numbers.push_back(p.isDouble() ? va_arg(ap, double) : static_cast<double>(va_arg(ap, int)));
  }
  if (p.type == kOfxParamTypeChoice) {
    // A choice outside its options is refused, not moved to the nearest: with 3 options the
    // indices 0 to 2 are accepted and 3 is an error.
    int n = p.props.dimension(kOfxParamPropChoiceOption);
    if (v.numbers[0] < 0 || v.numbers[0] >= n) {
      reportProblem(std::string(call) + ": option " + std::to_string(static_cast<int>(v.numbers[0])) + " of '" +
                    p.name + "', which has " + std::to_string(n));
      return kOfxStatErrValue;
    }
  } else if (p.type == kOfxParamTypeBoolean) {
    v.numbers[0] = v.numbers[0] != 0 ? 1 : 0;
  } else if (!p.isText()) {
    // Other numbers are brought into range one dimension at a time, each with its own limits: 1.5
    // in a range from 0 to 1 is stored as 1. Clamping needs a minimum no greater than the maximum.
    for (size_t i = 0; i < v.numbers.size(); ++i) {
      int at = static_cast<int>(i);
      double lo = p.isDouble() ? p.props.getDouble(kOfxParamPropMin, at) : p.props.getInt(kOfxParamPropMin, at);
      double hi = p.isDouble() ? p.props.getDouble(kOfxParamPropMax, at) : p.props.getInt(kOfxParamPropMax, at);
      v.numbers[i] = std::clamp(v.numbers[i], lo, hi);
    }
  }
  // Without a time, as from paramSetValue, the effect's current time applies.
  const double when = time.value_or(e.time);
  ParamValue before = p.valueAt(when);
  // A write with a time makes or replaces a key. Without a time it does so only if the parameter
  // already has keys: with a key at 0 and current time 5, a second key appears at 5. Text has no
  // keys here, so it replaces the single value even when a time is given.
  if (!p.isText() && (time || !p.keys.empty())) {
    p.keys[when] = v;
  } else {
    p.value = v;
  }
  // The value is compared before and after at the same time, so writing back what was already
  // there, or a number that clamps to it, records no edit.
  if (before != p.valueAt(when)) e.pendingPluginEdits.push_back(p.name);
  return kOfxStatOK;
}

OfxStatus paramSetValue(OfxParamHandle h, ...) {
  ParamObject* p = valuedParam(h, "paramSetValue");
  if (!p) return kOfxStatErrBadHandle;
  va_list ap;
  va_start(ap, h);
  OfxStatus st = guarded("paramSetValue", [&] { return storeValue(*p, std::nullopt, ap, "paramSetValue"); });
  va_end(ap);
  return st;
}

OfxStatus paramSetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
  ParamObject* p = valuedParam(h, "paramSetValueAtTime");
  if (!p) return kOfxStatErrBadHandle;
  va_list ap;
  va_start(ap, time);
  OfxStatus st = guarded("paramSetValueAtTime", [&] { return storeValue(*p, time, ap, "paramSetValueAtTime"); });
  va_end(ap);
  return st;
}

OfxStatus paramGetNumKeys(OfxParamHandle h, unsigned int* n) {
  auto* p = handleAs<ParamObject>(h, Kind::Param, "paramGetNumKeys");
  if (!p || !n) return kOfxStatErrBadHandle;
  *n = static_cast<unsigned int>(p->keys.size());
  return kOfxStatOK;
}

OfxStatus paramGetKeyTime(OfxParamHandle h, unsigned int nth, OfxTime* time) {
  auto* p = handleAs<ParamObject>(h, Kind::Param, "paramGetKeyTime");
  if (!p || !time) return kOfxStatErrBadHandle;
  // Checked before the walk, since std::next past the end of the keys is undefined.
  if (nth >= p->keys.size()) return kOfxStatErrBadIndex;
  *time = std::next(p->keys.begin(), static_cast<long>(nth))->first;
  return kOfxStatOK;
}

// Walks the keys by rising time. Direction 0 wants an exact match, a negative one the last key
// before time, a positive one the first key after it. With keys at 0, 10 and 20, time 15 gives
// index 1 for -1 and index 2 for 1, while time 10 gives 0 for -1. index is written only on a
// match.
OfxStatus paramGetKeyIndex(OfxParamHandle h, OfxTime time, int direction, int* index) {
  auto* p = handleAs<ParamObject>(h, Kind::Param, "paramGetKeyIndex");
  if (!p || !index) return kOfxStatErrBadHandle;
  int i = 0, found = -1;
  for (auto const& [t, v] : p->keys) {
    if (direction == 0 && t == time) found = i;
    if (direction < 0 && t < time) found = i;
    if (direction > 0 && t > time && found < 0) found = i;
    ++i;
  }
  if (found < 0) return kOfxStatFailed;
  *index = found;
  return kOfxStatOK;
}

OfxStatus paramDeleteKey(OfxParamHandle h, OfxTime time) {
  auto* p = handleAs<ParamObject>(h, Kind::Param, "paramDeleteKey");
  if (!p) return kOfxStatErrBadHandle;
  // The time must equal the key's time exactly.
  return p->keys.erase(time) ? kOfxStatOK : kOfxStatErrBadIndex;
}

OfxStatus paramDeleteAllKeys(OfxParamHandle h) {
  auto* p = handleAs<ParamObject>(h, Kind::Param, "paramDeleteAllKeys");
  if (!p) return kOfxStatErrBadHandle;
  // Has to come before the keys are cleared, as valueAt reads them: the value at the current time
  // becomes the constant one, so the parameter does not jump at that time.
  if (!p->keys.empty()) p->value = p->valueAt(p->owner.time);
  p->keys.clear();
  return kOfxStatOK;
}

OfxStatus paramCopy(OfxParamHandle to, OfxParamHandle from, OfxTime offset, const OfxRangeD* range) {
  auto* dst = handleAs<ParamObject>(to, Kind::Param, "paramCopy");
  auto* src = handleAs<ParamObject>(from, Kind::Param, "paramCopy");
  if (!dst || !src) return kOfxStatErrBadHandle;
  if (dst->type != src->type || !dst->hasValue()) {
    reportProblem("paramCopy: '" + src->name + "' and '" + dst->name + "' differ in type");
    return kOfxStatErrValue;
  }
  dst->value = src->value;
  dst->keys.clear();
  // The range is tested against the source's own times, and the offset is added afterwards: keys
  // at 0, 5 and 10 with range 4 to 10 and offset 100 arrive at 105 and 110. Both ends count as
  // inside. The constant value is copied whatever the range.
  for (auto const& [t, v] : src->keys)
    if (!range || (t >= range->min && t <= range->max)) dst->keys[t + offset] = v;
  return kOfxStatOK;
}

// Checks the handle and nothing more; the edit's name is not used and no state is kept between
// begin and end.
OfxStatus paramEditBegin(OfxParamSetHandle set, const char*) {
  return paramSetOwner(set, "paramEditBegin") ? kOfxStatOK : kOfxStatErrBadHandle;
}

OfxStatus paramEditEnd(OfxParamSetHandle set) {
  return paramSetOwner(set, "paramEditEnd") ? kOfxStatOK : kOfxStatErrBadHandle;
}

// The order must match OfxParameterSuiteV1. paramGetValueAtTime, paramGetDerivative and
// paramSetValueAtTime share one signature, so swapping them would still compile.
const OfxParameterSuiteV1 kParameterSuite = {
    paramDefine,         paramGetHandle,     paramSetGetPropertySet, paramGetPropertySet, paramGetValue,
    paramGetValueAtTime, paramGetDerivative, paramGetIntegral,       paramSetValue,       paramSetValueAtTime,
    paramGetNumKeys,     paramGetKeyTime,    paramGetKeyIndex,       paramDeleteKey,      paramDeleteAllKeys,
    paramCopy,           paramEditBegin,     paramEditEnd,
};

// ---- memory suite ----

OfxStatus memoryAlloc(void*, size_t n, void** out) {
  if (!out) return kOfxStatErrBadHandle;
  *out = std::malloc(n ? n : 1);
  // A request for 0 bytes was raised to 1 above, because malloc(0) may return null; null therefore
  // means that memory ran out.
  return *out ? kOfxStatOK : kOfxStatErrMemory;
}

OfxStatus memoryFree(void* p) {
  // free accepts null, so this answers OK for it too. Any other pointer must have come from
  // memoryAlloc.
  std::free(p);
  return kOfxStatOK;
}

const OfxMemorySuiteV1 kMemorySuite = {memoryAlloc, memoryFree};

// ---- multithread suite ----

std::atomic<unsigned int> gCpus{0};
thread_local unsigned int tThreadIndex = 0;
// Set in the threads that multiThread starts and in no others. It need not be reset, as such a
// thread ends with its function.
thread_local bool tSpawned = false;

// 0 in gCpus means that no number was set, and the machine's own count is used.
// hardware_concurrency may itself answer 0, so the result is raised to at least 1.
unsigned int cpus() {
  unsigned int n = gCpus.load();
  if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
  return n;
}

OfxStatus multiThread(OfxThreadFunctionV1 func, unsigned int n, void* arg) {
  if (!func) return kOfxStatErrBadHandle;
  if (tSpawned) {
    // Nested calls run on the calling thread, as the standard allows.
    for (unsigned int i = 0; i < n; ++i) func(i, n, arg);
    return kOfxStatOK;
  }
  if (n == 0) n = cpus();
  // The function is told the limited count, so work divided by it is still covered in full: a
  // request for 1000 runs as 256 calls, each with n equal to 256.
  n = std::min(n, 256u);
  try {
    std::vector<std::thread> threads;
    threads.reserve(n);
    for (unsigned int i = 0; i < n; ++i)
      threads.emplace_back([=] {
        // Both variables belong to the new thread and must be set before func runs, since func may
        // ask for its index or call multiThread again.
        tThreadIndex = i;
        tSpawned = true;
        func(i, n, arg);
      });
    // Returns after the workers have finished, so arg may point to something on the caller's
    // stack.
    for (auto& t : threads) t.join();
  } catch (std::system_error const&) {
    return kOfxStatFailed;
  }
  return kOfxStatOK;
}

OfxStatus multiThreadNumCPUs(unsigned int* n) {
  if (!n) return kOfxStatErrBadHandle;
  *n = cpus();
  return kOfxStatOK;
}

OfxStatus multiThreadIndex(unsigned int* i) {
  if (!i) return kOfxStatErrBadHandle;
  *i = tSpawned ? tThreadIndex : 0;
  return kOfxStatOK;
}

int multiThreadIsSpawnedThread() { return tSpawned ? 1 : 0; }

// The mutex is recursive, so a thread that holds it can lock it again and must unlock it as often.
// reg comes last for the same reason as in ImageMemory: the handle goes before the mutex does.
struct HostMutex {
  std::recursive_mutex mutex;
  Registration reg;
};

OfxStatus mutexCreate(OfxMutexHandle* out, int lockCount) {
  if (!out) return kOfxStatErrBadHandle;
  auto* m = new HostMutex;
  m->reg.assign(m, Kind::Mutex, nullptr, m);
  // The locks belong to the calling thread: with lockCount 2, that thread must call mutexUnLock
  // twice before another can get in.
  for (int i = 0; i < lockCount; ++i) m->mutex.lock();
  *out = reinterpret_cast<OfxMutexHandle>(m);
  return kOfxStatOK;
}

OfxStatus mutexDestroy(const OfxMutexHandle h) {
  auto* m = handleAs<HostMutex>(h, Kind::Mutex, "mutexDestroy");
  if (!m) return kOfxStatErrBadHandle;
  // No thread may still hold the mutex, as destroying a locked standard mutex is undefined.
  delete m;
  return kOfxStatOK;
}

OfxStatus mutexLock(const OfxMutexHandle h) {
  auto* m = handleAs<HostMutex>(h, Kind::Mutex, "mutexLock");
  if (!m) return kOfxStatErrBadHandle;
  m->mutex.lock();
  return kOfxStatOK;
}

OfxStatus mutexUnLock(const OfxMutexHandle h) {
  auto* m = handleAs<HostMutex>(h, Kind::Mutex, "mutexUnLock");
  if (!m) return kOfxStatErrBadHandle;
  // Must be called by the thread that holds the lock; a standard mutex requires this and the
  // handle check does not cover it.
  m->mutex.unlock();
  return kOfxStatOK;
}

OfxStatus mutexTryLock(const OfxMutexHandle h) {
  auto* m = handleAs<HostMutex>(h, Kind::Mutex, "mutexTryLock");
  if (!m) return kOfxStatErrBadHandle;
  return m->mutex.try_lock() ? kOfxStatOK : kOfxStatFailed;
}

// The order must match OfxMultiThreadSuiteV1. The four functions that take a mutex handle share
// one signature, so the compiler would not notice two of them swapped.
const OfxMultiThreadSuiteV1 kMultiThreadSuite = {
    multiThread, multiThreadNumCPUs, multiThreadIndex, multiThreadIsSpawnedThread, mutexCreate, mutexDestroy,
    mutexLock,   mutexUnLock,        mutexTryLock,
};

// ---- message suite ----

std::string formatted(const char* format, va_list ap) {
  // The arguments are read twice, once to measure and once to write. vsnprintf uses up the list it
  // is given, so the first pass works on a copy. The caller may do nothing with ap afterwards
  // except end it.
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The size includes one byte for the closing null, which lands on the string's own terminator. A
  // format that fails or gives no text yields an empty string.
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, ap);
  return text;
}

// Returns null for a handle that is not an effect and records nothing, so each caller decides how
// to treat that.
EffectObject* messageEffect(void* handle) {
  RegistryEntry e{};
  if (handle && findHandle(handle, e) && e.kind == Kind::Effect) return static_cast<EffectObject*>(e.object);
  return nullptr;
}

OfxStatus message(void* handle, const char* type, const char* id, const char* format, ...) {
  if (!type || !format) return kOfxStatErrBadHandle;
  va_list ap;
  va_start(ap, format);
  std::string text = formatted(format, ap);
  va_end(ap);
  // A message without an effect cannot be kept with a host, so its text is recorded as a problem
  // and not lost.
  if (EffectObject* effect = messageEffect(handle)) {
    effect->host.addMessage(Message{type, id ? id : "", text, effect->plugin.identifier()});
  } else {
    reportProblem(std::string("message without an effect handle: ") + text);
  }
  // Nobody is asked: a question is recorded like any other message and answered with no.
  return std::strcmp(type, kOfxMessageQuestion) == 0 ? kOfxStatReplyNo : kOfxStatOK;
}

OfxStatus setPersistentMessage(void* handle, const char* type, const char* id, const char* format, ...) {
  if (!type || !format) return kOfxStatErrBadHandle;
  EffectObject* effect = messageEffect(handle);
  if (!effect || !effect->instance) {
    reportProblem("setPersistentMessage: not an effect instance");
    return kOfxStatErrBadHandle;
  }
  va_list ap;
  va_start(ap, format);
  std::string text = formatted(format, ap);
  va_end(ap);
  // The text was formatted before the lock is taken, so the mutex is held just for the exchange.
  // An instance keeps one persistent message, and a new one replaces it.
  std::lock_guard<std::mutex> lock(effect->messageMutex);
  effect->persistent = Message{type, id ? id : "", text, effect->plugin.identifier()};
  return std::strcmp(type, kOfxMessageQuestion) == 0 ? kOfxStatReplyNo : kOfxStatOK;
}

OfxStatus clearPersistentMessage(void* handle) {
  EffectObject* effect = messageEffect(handle);
  if (!effect || !effect->instance) {
    reportProblem("clearPersistentMessage: not an effect instance");
    return kOfxStatErrBadHandle;
  }
  std::lock_guard<std::mutex> lock(effect->messageMutex);
  effect->persistent.reset();
  return kOfxStatOK;
}

// Version 2 begins with version 1's member, so one table serves both.
const OfxMessageSuiteV2 kMessageSuite = {message, setPersistentMessage, clearPersistentMessage};

}  // namespace

// 0 goes back to the machine's own processor count, as cpus reads it.
void setReportedCpus(unsigned int n) { gCpus = n; }

// Answers with a function table that lives as long as the program, so a plug-in may keep the
// pointer. An unknown name or a version outside the offered range gives null: version 2 of the
// message suite is found, version 2 of the property suite is not.
const void* fetchSuite(OfxPropertySetHandle, const char* name, int version) {
  if (!name) return nullptr;
  // Each suite by name, in every version the host implements.
  struct Offered {
    const char* name;
    int first, last;
    const void* suite;
  };
  static const Offered offered[] = {
      {kOfxPropertySuite, 1, 1, &kPropertySuite},       {kOfxImageEffectSuite, 1, 1, &kImageEffectSuite},
      {kOfxParameterSuite, 1, 1, &kParameterSuite},     {kOfxMemorySuite, 1, 1, &kMemorySuite},
      {kOfxMultiThreadSuite, 1, 1, &kMultiThreadSuite}, {kOfxMessageSuite, 1, 2, &kMessageSuite},
  };
  for (auto const& o : offered)
    if (std::strcmp(name, o.name) == 0) return version >= o.first && version <= o.last ? o.suite : nullptr;
  return nullptr;
}

}  // namespace ofxhost
