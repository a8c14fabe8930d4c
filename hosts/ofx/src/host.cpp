// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

#include "objects.h"
#include "platform/openfx/ofx_gpu_render.h"
#include "platform/openfx/ofx_image_effect.h"
#include "top_down.h"

namespace ofxhost {

namespace {

OfxPropertySetHandle handleOf(PropertySet* p) { return reinterpret_cast<OfxPropertySetHandle>(p); }

// Action arguments: a property set registered for the call's duration.
struct Args {
  explicit Args(std::string what) : props(std::move(what)) { reg.assign(&props, Kind::PropertySet, &props, nullptr); }
  PropertySet props;
  Registration reg;
};

bool succeeded(OfxStatus st) { return st == kOfxStatOK || st == kOfxStatReplyDefault; }

std::string timeText(double t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", t);
  return buf;
}

}  // namespace

std::string statusText(OfxStatus status) {
  static const std::map<OfxStatus, const char*> names = {
      {kOfxStatOK, "kOfxStatOK"},
      {kOfxStatFailed, "kOfxStatFailed"},
      {kOfxStatErrFatal, "kOfxStatErrFatal"},
      {kOfxStatErrUnknown, "kOfxStatErrUnknown"},
      {kOfxStatErrMissingHostFeature, "kOfxStatErrMissingHostFeature"},
      {kOfxStatErrUnsupported, "kOfxStatErrUnsupported"},
      {kOfxStatErrExists, "kOfxStatErrExists"},
      {kOfxStatErrFormat, "kOfxStatErrFormat"},
      {kOfxStatErrMemory, "kOfxStatErrMemory"},
      {kOfxStatErrBadHandle, "kOfxStatErrBadHandle"},
      {kOfxStatErrBadIndex, "kOfxStatErrBadIndex"},
      {kOfxStatErrValue, "kOfxStatErrValue"},
      {kOfxStatReplyYes, "kOfxStatReplyYes"},
      {kOfxStatReplyNo, "kOfxStatReplyNo"},
      {kOfxStatReplyDefault, "kOfxStatReplyDefault"},
      {kOfxStatErrImageFormat, "kOfxStatErrImageFormat"},
  };
  auto it = names.find(status);
  return std::string(it == names.end() ? "status" : it->second) + " (" + std::to_string(status) + ")";
}

// ---- objects ----

ParamObject::ParamObject(EffectObject& o, std::string n, std::string t, PropertySet p)
    : owner(o), name(std::move(n)), type(std::move(t)), props(std::move(p)) {
  reg.assign(this, Kind::Param, nullptr, this);
  propsReg.assign(&props, Kind::PropertySet, &props, nullptr);
}

bool ParamObject::hasValue() const {
  return type == kOfxParamTypeInteger || type == kOfxParamTypeDouble || type == kOfxParamTypeBoolean ||
         type == kOfxParamTypeChoice;
}

bool ParamObject::isDouble() const { return type == kOfxParamTypeDouble; }

double ParamObject::valueAt(double time) const {
  if (keys.empty()) return value;
  auto after = keys.upper_bound(time);
  if (after == keys.begin()) return after->second;
  auto before = std::prev(after);
  if (after == keys.end() || !isDouble()) return before->second;
  double f = (time - before->first) / (after->first - before->first);
  return before->second + (after->second - before->second) * f;
}

ClipObject::ClipObject(EffectObject& o, std::string n, PropertySet p) : owner(o), name(std::move(n)), props(std::move(p)) {
  reg.assign(this, Kind::Clip, nullptr, this);
  propsReg.assign(&props, Kind::PropertySet, &props, nullptr);
}

EffectObject::EffectObject(Host& h, Plugin& p, bool inst, PropertySet ps)
    : host(h), plugin(p), instance(inst), props(std::move(ps)) {
  reg.assign(this, Kind::Effect, nullptr, this);
  propsReg.assign(&props, Kind::PropertySet, &props, nullptr);
  paramSetReg.assign(&paramSetTag, Kind::ParamSet, nullptr, &paramSetTag);
  paramSetPropsReg.assign(&paramSetProps, Kind::PropertySet, &paramSetProps, nullptr);
}

EffectObject::~EffectObject() = default;

ParamObject* EffectObject::param(std::string const& name) const {
  for (auto const& p : params)
    if (p->name == name) return p.get();
  return nullptr;
}

ClipObject* EffectObject::clip(std::string const& name) const {
  auto it = clips.find(name);
  return it == clips.end() ? nullptr : it->second.get();
}

// ---- host ----

Host::Host(HostIdentity identity) : _identity(std::move(identity)) {
  if (_identity.metal) {
    _metalDevice = vtplatform::metal::CreateSystemDefaultDevice();
    if (_metalDevice) _metalQueue = _metalDevice->newCommandQueue();
    if (!_metalQueue) throw HostError("the system has no GPU to offer Metal rendering on", kOfxStatErrMissingHostFeature);
  }
  setReportedCpus(_identity.cpus);
  _props = std::make_unique<PropertySet>(hostProperties(_identity));
  _registration = std::make_shared<Registration>(_props.get(), Kind::PropertySet, _props.get(), nullptr);
  _record = std::make_unique<OfxHost>(OfxHost{handleOf(_props.get()), &fetchSuite});
}

Host::~Host() = default;

void* Host::record() { return _record.get(); }

std::vector<Message> Host::messages() const {
  std::lock_guard<std::mutex> lock(_messagesMutex);
  return _messages;
}

void Host::addMessage(Message m) {
  std::lock_guard<std::mutex> lock(_messagesMutex);
  _messages.push_back(std::move(m));
}

std::unique_ptr<Bundle> Host::loadBundle(std::filesystem::path const& bundle) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string folder = bundle.filename().string();
  if (folder.empty()) folder = bundle.parent_path().filename().string();
  const std::string suffix = ".ofx.bundle";
  if (!fs::is_directory(bundle, ec))
    throw HostError("no OpenFX bundle at '" + bundle.string() + "'", kOfxStatErrUnknown);
  if (folder.size() <= suffix.size() || folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) != 0)
    throw HostError("'" + bundle.string() + "' is not a bundle folder (Name.ofx.bundle)", kOfxStatErrFormat);
  std::string name = folder.substr(0, folder.size() - suffix.size());
  fs::path binary = bundle / "Contents" / "Linux-x86-64" / (name + ".ofx");
  if (!fs::is_regular_file(binary, ec))
    throw HostError("the bundle '" + bundle.string() + "' has no plug-in binary at '" + binary.string() + "'",
                    kOfxStatErrUnknown);

  auto b = std::unique_ptr<Bundle>(new Bundle());
  b->_path = bundle;
  b->_library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!b->_library) {
    const char* why = dlerror();
    throw HostError("cannot load '" + binary.string() + "': " + (why ? why : "unknown error"), kOfxStatErrFormat);
  }
  auto count = reinterpret_cast<int (*)()>(dlsym(b->_library, "OfxGetNumberOfPlugins"));
  auto get = reinterpret_cast<OfxPlugin* (*)(int)>(dlsym(b->_library, "OfxGetPlugin"));
  if (!count || !get) throw HostError("'" + binary.string() + "' is not an OpenFX plug-in", kOfxStatErrFormat);
  int n = count();
  for (int i = 0; i < n; ++i) {
    OfxPlugin* record = get(i);
    if (!record) throw HostError("'" + binary.string() + "' gave no plug-in record " + std::to_string(i));
    b->_plugins.push_back(std::unique_ptr<Plugin>(new Plugin(*this, record, bundle.string())));
    b->_plugins.back()->describe();
  }
  return b;
}

// ---- bundle ----

Bundle::~Bundle() {
  for (auto& p : _plugins) {
    if (p->_loaded) {
      OfxStatus st = p->call(kOfxActionUnload, nullptr, nullptr, nullptr);
      if (!succeeded(st)) reportProblem("unload of " + p->identifier() + " failed: " + statusText(st));
    }
  }
  _plugins.clear();
  if (_library) dlclose(_library);
}

Plugin& Bundle::plugin(std::string const& identifier) const {
  for (auto const& p : _plugins)
    if (p->identifier() == identifier) return *p;
  throw HostError("the bundle has no plug-in '" + identifier + "'", kOfxStatErrUnknown);
}

// ---- plug-in ----

Plugin::Plugin(Host& host, void* record, std::string const& bundlePath) : _host(host), _record(record) {
  auto* r = static_cast<OfxPlugin*>(record);
  if (!r->pluginApi || std::string(r->pluginApi) != kOfxImageEffectPluginApi || r->apiVersion != 1)
    throw HostError("plug-in record is not an image effect of API version 1", kOfxStatErrUnsupported);
  if (!r->pluginIdentifier || !r->mainEntry || !r->setHost)
    throw HostError("plug-in record is incomplete", kOfxStatErrFormat);
  _identifier = r->pluginIdentifier;
  _major = r->pluginVersionMajor;
  _minor = r->pluginVersionMinor;
  r->setHost(static_cast<OfxHost*>(host.record()));
  _descriptor = std::make_unique<EffectObject>(host, *this, false, effectDescriptorProperties(bundlePath));
}

Plugin::~Plugin() = default;

OfxStatus Plugin::call(const char* action, const void* handle, PropertySet* in, PropertySet* out) {
  auto* r = static_cast<OfxPlugin*>(_record);
  return r->mainEntry(action, handle, in ? handleOf(in) : nullptr, out ? handleOf(out) : nullptr);
}

void Plugin::describe() {
  auto require = [&](OfxStatus st, const char* what) {
    if (!succeeded(st)) throw HostError(std::string(what) + " of " + _identifier + " failed: " + statusText(st), st);
  };
  require(call(kOfxActionLoad, nullptr, nullptr, nullptr), "load");
  _loaded = true;
  require(call(kOfxActionDescribe, _descriptor.get(), nullptr, nullptr), "describe");
  auto contexts = _descriptor->props.getStrings(kOfxImageEffectPropSupportedContexts);
  if (std::find(contexts.begin(), contexts.end(), kOfxImageEffectContextFilter) == contexts.end())
    throw HostError(_identifier + " does not offer the filter context", kOfxStatErrUnsupported);

  PropertySet contextProps = _descriptor->props;
  contextProps.setWhat("image effect descriptor (filter context)");
  _contextDescriptor = std::make_unique<EffectObject>(_host, *this, false, std::move(contextProps));
  Args in("describe in context arguments");
  in.props.define(kOfxImageEffectPropContext, PropType::String, {std::string(kOfxImageEffectContextFilter)}, false);
  require(call(kOfxImageEffectActionDescribeInContext, _contextDescriptor.get(), &in.props, nullptr),
          "describe in context");
  for (const char* clip : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName})
    if (!_contextDescriptor->clip(clip))
      throw HostError(_identifier + " defines no '" + clip + "' clip in the filter context", kOfxStatErrFormat);

  // A strict host checks that parents and page children name real parameters.
  for (auto const& p : _contextDescriptor->params) {
    std::string parent = p->props.getString(kOfxParamPropParent);
    if (!parent.empty()) {
      ParamObject* g = _contextDescriptor->param(parent);
      if (!g || g->type != kOfxParamTypeGroup)
        reportProblem("parameter '" + p->name + "' names '" + parent + "' as its group, which is not a group");
    }
    if (p->type == kOfxParamTypePage) {
      for (auto const& child : p->props.getStrings(kOfxParamPropPageChild)) {
        ParamObject* c = _contextDescriptor->param(child);
        if (!c || c->type == kOfxParamTypePage)
          reportProblem("page '" + p->name + "' lists '" + child + "', which is not a parameter");
      }
    }
  }
}

PropertySet const& Plugin::descriptor() const { return _descriptor->props; }

bool Plugin::rendersOnMetal() const {
  if (!_host.metalQueue()) return false;
  const std::string declared = _descriptor->props.getString(kOfxImageEffectPropMetalRenderSupported);
  return declared == "true" || declared == "needed";
}
PropertySet const& Plugin::contextDescriptor() const { return _contextDescriptor->props; }

std::vector<std::string> Plugin::contextParamNames() const {
  std::vector<std::string> out;
  for (auto const& p : _contextDescriptor->params) out.push_back(p->name);
  return out;
}

PropertySet const& Plugin::contextParam(std::string const& name) const {
  ParamObject* p = _contextDescriptor->param(name);
  if (!p) throw HostError(_identifier + " describes no parameter '" + name + "'", kOfxStatErrUnknown);
  return p->props;
}

PropertySet const& Plugin::contextClip(std::string const& name) const {
  ClipObject* c = _contextDescriptor->clip(name);
  if (!c) throw HostError(_identifier + " describes no clip '" + name + "'", kOfxStatErrUnknown);
  return c->props;
}

std::unique_ptr<Instance> Plugin::createInstance() {
  auto effect = std::make_unique<EffectObject>(_host, *this, true, instanceProperties());
  for (auto const& [name, desc] : _contextDescriptor->clips) {
    PropertySet props = clipProperties(name, true);
    for (auto const& prop : desc->props.names())
      if (prop != kOfxPropType && props.has(prop)) props.setAll(prop, desc->props.getAll(prop));
    effect->clips[name] = std::make_unique<ClipObject>(*effect, name, std::move(props));
  }
  for (auto const& desc : _contextDescriptor->params) {
    PropertySet props = desc->props;
    props.set(kOfxPropType, 0, std::string(kOfxTypeParameterInstance));
    props.setWhat("parameter '" + desc->name + "'");
    auto param = std::make_unique<ParamObject>(*effect, desc->name, desc->type, std::move(props));
    if (param->hasValue()) {
      PropValue d = param->props.get(kOfxParamPropDefault);
      param->value = param->isDouble() ? std::get<double>(d) : std::get<int>(d);
    }
    effect->params.push_back(std::move(param));
  }
  OfxStatus st = call(kOfxActionCreateInstance, effect.get(), nullptr, nullptr);
  if (!succeeded(st)) throw HostError("create instance of " + _identifier + " failed: " + statusText(st), st);
  // Values a plug-in sets while it is being created are its starting state.
  effect->pendingPluginEdits.clear();
  return std::unique_ptr<Instance>(new Instance(*this, std::move(effect)));
}

// ---- instance ----

namespace {

void giveBackImages(EffectObject& e, const char* action) {
  std::lock_guard<std::mutex> lock(e.imagesMutex);
  for (auto const& [img, owned] : e.images)
    reportProblem(std::string(action) + ": image of clip '" + img->clip->name + "' at time " + timeText(img->time) +
                  " was not released");
  e.images.clear();
}

void act(Plugin& plugin, EffectObject& e, const char* action, PropertySet* in, PropertySet* out, std::string what) {
  OfxStatus st = plugin.call(action, &e, in, out);
  giveBackImages(e, action);
  if (!succeeded(st)) throw HostError(what + " failed: " + statusText(st), st);
}

const char* reasonText(ChangeReason r) {
  switch (r) {
    case ChangeReason::UserEdit: return kOfxChangeUserEdited;
    case ChangeReason::PluginEdit: return kOfxChangePluginEdited;
    case ChangeReason::TimeChange: return kOfxChangeTime;
  }
  return kOfxChangeUserEdited;
}

void deliver(Plugin& plugin, EffectObject& e, std::string const& name, ChangeReason reason, double time) {
  Args begin("begin instance changed arguments");
  begin.props.define(kOfxPropChangeReason, PropType::String, {std::string(reasonText(reason))}, false);
  act(plugin, e, kOfxActionBeginInstanceChanged, &begin.props, nullptr, "begin instance changed");
  Args in("instance changed arguments");
  bool isClip = e.clip(name) != nullptr;
  in.props.define(kOfxPropType, PropType::String, {std::string(isClip ? kOfxTypeClip : kOfxTypeParameter)}, false)
      .define(kOfxPropName, PropType::String, {name}, false)
      .define(kOfxPropChangeReason, PropType::String, {std::string(reasonText(reason))}, false)
      .define(kOfxPropTime, PropType::Double, {time}, false)
      .define(kOfxImageEffectPropRenderScale, PropType::Double, {1.0, 1.0}, false);
  act(plugin, e, kOfxActionInstanceChanged, &in.props, nullptr, "instance changed of '" + name + "'");
  Args end("end instance changed arguments");
  end.props.define(kOfxPropChangeReason, PropType::String, {std::string(reasonText(reason))}, false);
  act(plugin, e, kOfxActionEndInstanceChanged, &end.props, nullptr, "end instance changed");
}

// Values the plug-in changed come back to it as plug-in edits, as a real
// host reports them; a plug-in that never settles is cut off.
void drainPluginEdits(Plugin& plugin, EffectObject& e) {
  for (int round = 0; round < 8 && !e.pendingPluginEdits.empty(); ++round) {
    std::vector<std::string> names;
    for (auto const& n : e.pendingPluginEdits)
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    e.pendingPluginEdits.clear();
    for (auto const& n : names) deliver(plugin, e, n, ChangeReason::PluginEdit, e.time);
  }
  if (!e.pendingPluginEdits.empty()) {
    reportProblem("the plug-in keeps changing parameters in answer to its own changes");
    e.pendingPluginEdits.clear();
  }
}

std::optional<double> parseNumber(std::string const& text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

Instance::Instance(Plugin& plugin, std::unique_ptr<EffectObject> effect) : _plugin(plugin), _effect(std::move(effect)) {}

Instance::~Instance() {
  OfxStatus st = _plugin.call(kOfxActionDestroyInstance, _effect.get(), nullptr, nullptr);
  giveBackImages(*_effect, kOfxActionDestroyInstance);
  if (!succeeded(st)) reportProblem("destroy instance of " + _plugin.identifier() + " failed: " + statusText(st));
}

void Instance::beginEdit() {
  act(_plugin, *_effect, kOfxActionBeginInstanceEdit, nullptr, nullptr, "begin instance edit");
  drainPluginEdits(_plugin, *_effect);
}

void Instance::endEdit() {
  act(_plugin, *_effect, kOfxActionEndInstanceEdit, nullptr, nullptr, "end instance edit");
  drainPluginEdits(_plugin, *_effect);
}

void Instance::purgeCaches() {
  act(_plugin, *_effect, kOfxActionPurgeCaches, nullptr, nullptr, "purge caches");
  drainPluginEdits(_plugin, *_effect);
}

namespace {

ParamObject& findParam(EffectObject const& e, std::string const& name) {
  for (auto const& p : e.params)
    if (p->props.getString(kOfxParamPropScriptName) == name) return *p;
  if (ParamObject* p = e.param(name)) return *p;
  std::string known;
  for (auto const& p : e.params) {
    if (p->type == kOfxParamTypePage || p->type == kOfxParamTypeGroup) continue;
    known += (known.empty() ? "" : ", ") + p->props.getString(kOfxParamPropScriptName);
  }
  throw HostError("the plug-in has no parameter named '" + name + "' (it has: " + known + ")", kOfxStatErrUnknown);
}

}  // namespace

std::vector<std::string> Instance::paramNames() const {
  std::vector<std::string> out;
  for (auto const& p : _effect->params) out.push_back(p->props.getString(kOfxParamPropScriptName));
  return out;
}

std::string Instance::paramType(std::string const& name) const { return findParam(*_effect, name).type; }

double Instance::paramValue(std::string const& name, std::optional<double> time) const {
  ParamObject& p = findParam(*_effect, name);
  if (!p.hasValue()) throw HostError("parameter '" + name + "' has no value", kOfxStatErrValue);
  return p.valueAt(time.value_or(_effect->time));
}

bool Instance::paramEnabled(std::string const& name) const {
  return findParam(*_effect, name).props.getInt(kOfxParamPropEnabled) != 0;
}

bool Instance::paramSecret(std::string const& name) const {
  return findParam(*_effect, name).props.getInt(kOfxParamPropSecret) != 0;
}

std::string Instance::paramLabel(std::string const& name) const {
  return findParam(*_effect, name).props.getString(kOfxPropLabel);
}

std::vector<std::string> Instance::choiceOptions(std::string const& name) const {
  ParamObject& p = findParam(*_effect, name);
  if (p.type != kOfxParamTypeChoice) throw HostError("parameter '" + name + "' is not a choice", kOfxStatErrValue);
  return p.props.getStrings(kOfxParamPropChoiceOption);
}

void Instance::setParam(std::string const& name, std::string const& text, std::optional<double> time) {
  ParamObject& p = findParam(*_effect, name);
  double when = time.value_or(_effect->time);
  if (p.type == kOfxParamTypePushButton) {
    changed(p.name, ChangeReason::UserEdit, when);
    return;
  }
  if (!p.hasValue()) throw HostError("parameter '" + name + "' (" + p.type + ") takes no value", kOfxStatErrValue);
  std::optional<double> v;
  if (p.type == kOfxParamTypeBoolean) {
    std::string t = text;
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (t == "1" || t == "true" || t == "on" || t == "yes") v = 1;
    if (t == "0" || t == "false" || t == "off" || t == "no") v = 0;
  } else if (p.type == kOfxParamTypeChoice) {
    auto options = p.props.getStrings(kOfxParamPropChoiceOption);
    auto it = std::find(options.begin(), options.end(), text);
    if (it != options.end()) {
      v = static_cast<double>(it - options.begin());
    } else if (auto n = parseNumber(text); n && *n == std::floor(*n) && *n >= 0 && *n < options.size()) {
      v = n;
    }
  } else {
    v = parseNumber(text);
    if (v && p.type == kOfxParamTypeInteger && *v != std::floor(*v)) v.reset();
    if (v) {
      double lo = p.isDouble() ? p.props.getDouble(kOfxParamPropMin) : p.props.getInt(kOfxParamPropMin);
      double hi = p.isDouble() ? p.props.getDouble(kOfxParamPropMax) : p.props.getInt(kOfxParamPropMax);
      if (*v < lo || *v > hi)
        throw HostError("value " + text + " is outside the range of '" + name + "' (" + timeText(lo) + " to " +
                            timeText(hi) + ")",
                        kOfxStatErrValue);
    }
  }
  if (!v) throw HostError("'" + text + "' is not a value of parameter '" + name + "' (" + p.type + ")", kOfxStatErrValue);
  bool animates = p.props.getInt(kOfxParamPropAnimates) != 0;
  if (animates && (time || !p.keys.empty())) {
    p.keys[when] = *v;
  } else {
    p.value = *v;
  }
  changed(p.name, ChangeReason::UserEdit, when);
}

void Instance::changed(std::string const& name, ChangeReason reason, double time) {
  if (!_effect->clip(name)) findParam(*_effect, name);  // unknown names are refused before the plug-in sees them
  deliver(_plugin, *_effect, name, reason, time);
  drainPluginEdits(_plugin, *_effect);
}

void Instance::changeTime(double time) {
  _effect->time = time;
  for (auto const& p : _effect->params)
    if (!p->keys.empty()) deliver(_plugin, *_effect, p->name, ChangeReason::TimeChange, time);
  drainPluginEdits(_plugin, *_effect);
}

void Instance::setSource(Sequence source) {
  if (source.last < source.first) throw HostError("the Source range ends before it starts", kOfxStatErrValue);
  _effect->source = std::move(source);
}

namespace {

// Copies the output's device buffer back into the host picture through a
// blit into shared storage on the host's queue.
void readBack(Host& host, vtplatform::metal::Buffer& device, ImageBuffer& out) {
  namespace mtl = vtplatform::metal;
  auto shared = host.metalDevice()->newBuffer(out.data.size(), mtl::StorageMode::Shared);
  auto commands = shared ? host.metalQueue()->commandBuffer() : nullptr;
  mtl::BlitCommandEncoder* blit = commands ? commands->blitCommandEncoder() : nullptr;
  if (!blit) throw HostError("cannot read the rendered picture back from the GPU", kOfxStatErrMemory);
  blit->copyFromBuffer(&device, 0, shared.get(), 0, out.data.size());
  blit->endEncoding();
  commands->commit();
  commands->waitUntilCompleted();
  if (commands->status() != mtl::CommandBufferStatus::Completed)
    throw HostError("reading the rendered picture back from the GPU failed: " + commands->error(),
                    kOfxStatGPURenderFailed);
  std::memcpy(out.data.data(), shared->contents(), out.data.size());
}

void sequenceArgs(PropertySet& p, int first, int last, bool metal) {
  using T = PropType;
  p.define(kOfxImageEffectPropFrameRange, T::Double, {static_cast<double>(first), static_cast<double>(last)}, false)
      .define(kOfxImageEffectPropFrameStep, T::Double, {1.0}, false)
      .define(kOfxPropIsInteractive, T::Int, {0}, false)
      .define(kOfxImageEffectPropRenderScale, T::Double, {1.0, 1.0}, false)
      .define(kOfxImageEffectPropSequentialRenderStatus, T::Int, {1}, false)
      .define(kOfxImageEffectPropInteractiveRenderStatus, T::Int, {0}, false)
      .define(kOfxImageEffectPropOpenGLEnabled, T::Int, {0}, false)
      .define(kOfxImageEffectPropOpenCLEnabled, T::Int, {0}, false)
      .define(kOfxImageEffectPropCudaEnabled, T::Int, {0}, false)
      .define(kOfxImageEffectPropMetalEnabled, T::Int, {metal ? 1 : 0}, false);
}

ImageBuffer renderFrame(Plugin& plugin, EffectObject& e, RenderRequest const& r) {
  using T = PropType;
  if (!e.source.frame) throw HostError("no Source frames were given", kOfxStatErrValue);
  double frame = std::floor(r.time);
  if (!(frame >= e.source.first && frame <= e.source.last))
    throw HostError("time " + timeText(r.time) + " is outside the Source frames", kOfxStatErrValue);
  auto src = e.source.frame(static_cast<int>(frame));
  if (!src) throw HostError("the Source has no frame " + timeText(frame), kOfxStatFailed);
  ImageBuffer out = ImageBuffer::make(src->width, src->height, r.outputDepth.value_or(src->depth),
                                      r.outputComponents.value_or(src->components));
  OfxRectI window = r.window.value_or(OfxRectI{0, 0, src->width, src->height});
  if (window.x1 < 0 || window.y1 < 0 || window.x2 > src->width || window.y2 > src->height || window.x1 > window.x2 ||
      window.y1 > window.y2)
    throw HostError("the render window lies outside the picture", kOfxStatErrValue);

  e.time = r.time;
  std::vector<PropValue> range = {static_cast<double>(e.source.first), static_cast<double>(e.source.last)};
  auto setClip = [&](const char* name, Depth d, Components c) {
    ClipObject* clip = e.clip(name);
    clip->props.set(kOfxImageEffectPropPixelDepth, 0, std::string(depthName(d)));
    clip->props.set(kOfxImageClipPropUnmappedPixelDepth, 0, std::string(depthName(d)));
    clip->props.set(kOfxImageEffectPropComponents, 0, std::string(componentsName(c)));
    clip->props.set(kOfxImageClipPropUnmappedComponents, 0, std::string(componentsName(c)));
    clip->props.setAll(kOfxImageEffectPropFrameRange, range);
    clip->props.setAll(kOfxImageEffectPropUnmappedFrameRange, range);
  };
  setClip(kOfxImageEffectSimpleSourceClipName, src->depth, src->components);
  setClip(kOfxImageEffectOutputClipName, out.depth, out.components);
  e.props.set(kOfxImageEffectInstancePropEffectDuration, 0, static_cast<double>(e.source.last - e.source.first + 1));
  e.props.setAll(kOfxImageEffectPropProjectSize, {static_cast<double>(src->width), static_cast<double>(src->height)});
  e.props.setAll(kOfxImageEffectPropProjectExtent, {static_cast<double>(src->width), static_cast<double>(src->height)});

  std::vector<PropValue> win = {window.x1, window.y1, window.x2, window.y2};
  Args identity("is identity arguments");
  identity.props.define(kOfxPropTime, T::Double, {r.time}, false)
      .define(kOfxImageEffectPropFieldToRender, T::String, {std::string(kOfxImageFieldNone)}, false)
      .define(kOfxImageEffectPropRenderWindow, T::Int, win, false)
      .define(kOfxImageEffectPropRenderScale, T::Double, {1.0, 1.0}, false);
  Args identityOut("is identity results");
  identityOut.props.define(kOfxPropName, T::String, {std::string()}, true).define(kOfxPropTime, T::Double, {r.time}, true);
  OfxStatus st = plugin.call(kOfxImageEffectActionIsIdentity, &e, &identity.props, &identityOut.props);
  giveBackImages(e, kOfxImageEffectActionIsIdentity);
  if (st == kOfxStatOK) {
    std::string clip = identityOut.props.getString(kOfxPropName);
    double t = std::floor(identityOut.props.getDouble(kOfxPropTime));
    if (clip != kOfxImageEffectSimpleSourceClipName)
      throw HostError("is identity named the clip '" + clip + "', which cannot be shown", kOfxStatErrValue);
    t = std::clamp(t, static_cast<double>(e.source.first), static_cast<double>(e.source.last));
    auto shown = e.source.frame(static_cast<int>(t));
    if (!shown) throw HostError("the Source has no frame " + timeText(t), kOfxStatFailed);
    return shown->depth == out.depth ? *shown : shown->converted(out.depth);
  }
  if (st != kOfxStatReplyDefault) throw HostError("is identity at time " + timeText(r.time) + " failed: " + statusText(st), st);

  const bool metal = plugin.rendersOnMetal() && !out.data.empty();
  Args in("render arguments");
  in.props.define(kOfxPropTime, T::Double, {r.time}, false)
      .define(kOfxImageEffectPropFieldToRender, T::String, {std::string(kOfxImageFieldNone)}, false)
      .define(kOfxImageEffectPropRenderWindow, T::Int, win, false)
      .define(kOfxImageEffectPropRenderScale, T::Double, {1.0, 1.0}, false)
      .define(kOfxImageEffectPropSequentialRenderStatus, T::Int, {1}, false)
      .define(kOfxImageEffectPropInteractiveRenderStatus, T::Int, {0}, false)
      .define(kOfxImageEffectPropRenderQualityDraft, T::Int, {0}, false)
      .define(kOfxImageEffectPropOpenGLEnabled, T::Int, {0}, false)
      .define(kOfxImageEffectPropOpenCLEnabled, T::Int, {0}, false)
      .define(kOfxImageEffectPropOpenCLCommandQueue, T::Pointer, {static_cast<void*>(nullptr)}, false)
      .define(kOfxImageEffectPropCudaEnabled, T::Int, {0}, false)
      .define(kOfxImageEffectPropCudaStream, T::Pointer, {static_cast<void*>(nullptr)}, false)
      .define(kOfxImageEffectPropMetalEnabled, T::Int, {metal ? 1 : 0}, false)
      .define(kOfxImageEffectPropMetalCommandQueue, T::Pointer,
              {metal ? vtplatform::metal::QueueHandle(*plugin.host().metalQueue()) : static_cast<void*>(nullptr)},
              false);
  if (metal) {
    e.metalOutput = plugin.host().metalDevice()->newBuffer(out.data.data(), out.data.size(),
                                                           vtplatform::metal::StorageMode::Private);
    if (!e.metalOutput) throw HostError("no GPU memory for the rendered picture", kOfxStatGPUOutOfMemory);
  }
  e.props.set(kOfxImageEffectPropMetalEnabled, 0, metal ? 1 : 0);
  const bool topDown = plugin.host().identity().topDownRows;
  if (topDown) prepareTopDownOutput(e, out, metal);
  e.rendering = true;
  e.output = &out;
  e.renderTime = r.time;
  st = plugin.call(kOfxImageEffectActionRender, &e, &in.props, nullptr);
  e.rendering = false;
  e.output = nullptr;
  auto rendered = std::move(e.metalOutput);
  giveBackImages(e, kOfxImageEffectActionRender);
  if (st != kOfxStatOK) throw HostError("render at time " + timeText(r.time) + " failed: " + statusText(st), st);
  if (rendered) readBack(plugin.host(), *rendered, out);
  if (topDown) takeTopDownOutput(e, out);
  return out;
}

}  // namespace

ImageBuffer Instance::render(RenderRequest const& request) {
  int frame = static_cast<int>(std::floor(request.time));
  Args begin("begin sequence render arguments");
  sequenceArgs(begin.props, frame, frame, _plugin.rendersOnMetal());
  act(_plugin, *_effect, kOfxImageEffectActionBeginSequenceRender, &begin.props, nullptr, "begin sequence render");
  ImageBuffer out = renderFrame(_plugin, *_effect, request);
  Args end("end sequence render arguments");
  sequenceArgs(end.props, frame, frame, _plugin.rendersOnMetal());
  act(_plugin, *_effect, kOfxImageEffectActionEndSequenceRender, &end.props, nullptr, "end sequence render");
  return out;
}

std::vector<ImageBuffer> Instance::renderRange(int first, int last) {
  if (last < first) throw HostError("the frame range ends before it starts", kOfxStatErrValue);
  Args begin("begin sequence render arguments");
  sequenceArgs(begin.props, first, last, _plugin.rendersOnMetal());
  act(_plugin, *_effect, kOfxImageEffectActionBeginSequenceRender, &begin.props, nullptr, "begin sequence render");
  std::vector<ImageBuffer> frames;
  for (int f = first; f <= last; ++f) frames.push_back(renderFrame(_plugin, *_effect, RenderRequest{static_cast<double>(f), {}, {}, {}}));
  Args end("end sequence render arguments");
  sequenceArgs(end.props, first, last, _plugin.rendersOnMetal());
  act(_plugin, *_effect, kOfxImageEffectActionEndSequenceRender, &end.props, nullptr, "end sequence render");
  return frames;
}

}  // namespace ofxhost
