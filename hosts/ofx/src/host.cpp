// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

#include "objects.h"
#include "ofxhost/elf_check.h"
#include "platform/openfx/ofx_gpu_render.h"
#include "platform/openfx/ofx_image_effect.h"
#include "top_down.h"

namespace ofxhost {

namespace {

// Runs OpenFX plug-ins from bundle to picture. Host::loadBundle opens the library and describes
// its plug-ins, Plugin::createInstance turns a described context into a live EffectObject, and
// Instance sends it edits and renders. The plug-in sees property sets and effects as handles,
// which are their plain addresses, so these objects are registered and must stay in place while a
// handle is in use. EffectObject holds the shared state: calls into the plug-in fill its pending
// edits and borrowed images, and the code here drains or collects them afterwards. prepareSequence
// must settle clips and time domain before renderFrame runs.
OfxPropertySetHandle handleOf(PropertySet* p) { return reinterpret_cast<OfxPropertySetHandle>(p); }

// Action arguments: a property set registered for the call's duration.
struct Args {
  // Registers the address of its own props member, so an Args has to stay where it was built; the
  // code here uses it as a local variable around a call.
  explicit Args(std::string what) : props(std::move(what)) { reg.assign(&props, Kind::PropertySet, &props, nullptr); }
  PropertySet props;
  // Declared after props, so it is destroyed first, while the set it refers to still exists.
  Registration reg;
};

// A plug-in that does not handle an action answers kOfxStatReplyDefault, which counts as success.
// Render and is identity do not use this test, because the difference matters there.
bool succeeded(OfxStatus st) { return st == kOfxStatOK || st == kOfxStatReplyDefault; }

// %g keeps six significant digits, so 12.50 reads "12.5" and 1234567 reads "1.23457e+06".
// paramText uses it for values too, which limits those to the same precision.
std::string timeText(double t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", t);
  return buf;
}

}  // namespace

// Gives the name and number of a status. A code without an entry, say 1234, reads "status (1234)".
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
  // The object and its property set get separate handles, of different kinds. Both record
  // addresses inside this object, so it is kept behind a unique_ptr and not moved.
  reg.assign(this, Kind::Param, nullptr, this);
  propsReg.assign(&props, Kind::PropertySet, &props, nullptr);
}

bool ParamObject::isText() const {
  return type == kOfxParamTypeString || type == kOfxParamTypeCustom || type == kOfxParamTypeStrChoice;
}

// Returns the number of numeric components, and 0 for text, groups, pages and push buttons. It has
// to agree with the table in paramProperties, which sizes the default by the same types.
int ParamObject::dimension() const {
  if (type == kOfxParamTypeInteger || type == kOfxParamTypeDouble || type == kOfxParamTypeBoolean ||
      type == kOfxParamTypeChoice)
    return 1;
  if (type == kOfxParamTypeInteger2D || type == kOfxParamTypeDouble2D) return 2;
  if (type == kOfxParamTypeInteger3D || type == kOfxParamTypeDouble3D || type == kOfxParamTypeRGB) return 3;
  if (type == kOfxParamTypeRGBA) return 4;
  return 0;
}

bool ParamObject::hasValue() const { return dimension() > 0 || isText(); }

bool ParamObject::isDouble() const {
  return type == kOfxParamTypeDouble || type == kOfxParamTypeDouble2D || type == kOfxParamTypeDouble3D ||
         type == kOfxParamTypeRGB || type == kOfxParamTypeRGBA;
}

// Returns the value at a time. Without keys it is the constant value; outside the keys the nearest
// key holds. Between keys a double is interpolated and other kinds keep the earlier key. With keys
// 10 at time 0 and 20 at time 10, time 5 gives 10 + (20 - 10) * 0.5 = 15, while an integer stays
// at 10.
ParamValue ParamObject::valueAt(double time) const {
  if (keys.empty()) return value;
  auto after = keys.upper_bound(time);
  if (after == keys.begin()) return after->second;
  auto before = std::prev(after);
  if (after == keys.end() || !isDouble()) return before->second;
  // The divisor cannot be 0, since before and after are neighbouring keys of a map and their times
  // differ.
  double f = (time - before->first) / (after->first - before->first);
  ParamValue v = before->second;
  for (size_t i = 0; i < v.numbers.size() && i < after->second.numbers.size(); ++i)
    v.numbers[i] += (after->second.numbers[i] - v.numbers[i]) * f;
  return v;
}

// Slope of the segment around a time, per component. Fewer than two keys, a time before the first
// key, or one at or after the last give 0, matching the constant value there. Keys 10 at 0 and 30
// at 10 give (30 - 10) / 10 = 2 in between.
std::vector<double> ParamObject::derivativeAt(double time) const {
  std::vector<double> d(value.numbers.size(), 0.0);
  if (keys.size() < 2) return d;
  auto after = keys.upper_bound(time);
  if (after == keys.begin() || after == keys.end()) return d;
  auto before = std::prev(after);
  const double span = after->first - before->first;
  for (size_t i = 0; i < d.size() && i < before->second.numbers.size() && i < after->second.numbers.size(); ++i)
    d[i] = (after->second.numbers[i] - before->second.numbers[i]) / span;
  return d;
}

// Subtracts two values of one primitive, so time1 later than time2 gives a negated result without
// a special case. With keys 10 at 0 and 20 at 10, the integral from 2 to 12 is 190 - 22 = 168.
std::vector<double> ParamObject::integral(double time1, double time2) const {
  // F(t): the integral from the first key (or 0 without keys) to t of the
  // piecewise-linear value, held constant outside the keys.
  auto primitive = [&](double t) {
    std::vector<double> f(value.numbers.size(), 0.0);
    if (keys.empty()) {
      for (size_t i = 0; i < f.size(); ++i) f[i] = value.numbers[i] * t;
      return f;
    }
    auto at = [](ParamValue const& v, size_t i) { return i < v.numbers.size() ? v.numbers[i] : 0.0; };
    auto k = keys.begin();
    // Before the first key the primitive is minus the area from t to that key, which the final
    // subtraction adds back.
    if (t <= k->first) {
      for (size_t i = 0; i < f.size(); ++i) f[i] = at(k->second, i) * (t - k->first);
      return f;
    }
    // Adds whole segments and then the part of the one holding t. For t = 2 in the example above,
    // x is 2 and span is 10, so f becomes 10 * 2 + 10 * 4 / 20 = 22.
    for (auto next = std::next(k); next != keys.end() && k->first < t; k = next, ++next) {
      const double end = std::min(t, next->first), span = next->first - k->first, x = end - k->first;
      for (size_t i = 0; i < f.size(); ++i) {
        const double v0 = at(k->second, i), v1 = at(next->second, i);
        f[i] += v0 * x + (v1 - v0) * x * x / (2 * span);
      }
    }
    // When t lies inside a segment, k has moved to the key at or after t and nothing is added
    // here. For t = 12 in the same example, the segment gives 150 and this line adds 20 * 2, which
    // makes 190.
    if (t > k->first)
      for (size_t i = 0; i < f.size(); ++i) f[i] += at(k->second, i) * (t - k->first);  // past the last key
    return f;
  };
  std::vector<double> a = primitive(time1), b = primitive(time2);
  for (size_t i = 0; i < a.size(); ++i) b[i] -= a[i];
  return b;
}

// The time is ignored: text has a single value and no keys.
std::string const& ParamObject::textAt(double) const { return value.text; }

ClipObject::ClipObject(EffectObject& o, std::string n, PropertySet p)
    : owner(o), name(std::move(n)), props(std::move(p)) {
  reg.assign(this, Kind::Clip, nullptr, this);
  propsReg.assign(&props, Kind::PropertySet, &props, nullptr);
}

EffectObject::EffectObject(Host& h, Plugin& p, bool inst, PropertySet ps)
    : host(h), plugin(p), instance(inst), props(std::move(ps)) {
  // Three kinds of handle come from one effect. paramSetTag lends the parameter set an address of
  // its own, so its handle cannot be mistaken for the effect's.
  reg.assign(this, Kind::Effect, nullptr, this);
  propsReg.assign(&props, Kind::PropertySet, &props, nullptr);
  paramSetReg.assign(&paramSetTag, Kind::ParamSet, nullptr, &paramSetTag);
  paramSetPropsReg.assign(&paramSetProps, Kind::PropertySet, &paramSetProps, nullptr);
  // The plug-in sets this flag to ask for a sync; prepareSequence reads it before a render and
  // clears it.
  paramSetProps.define(kOfxPropParamSetNeedsSyncing, PropType::Int, {0}, true);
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

// Null both when the clip was never given frames and when its sequence has no frame function, so a
// caller can use frame on what it gets.
Sequence const* EffectObject::framesOf(std::string const& name) const {
  auto it = inputs.find(name);
  return it == inputs.end() || !it->second.frame ? nullptr : &it->second;
}

// ---- host ----

Host::Host(HostIdentity identity) : _identity(std::move(identity)) {
  // A host that is to offer Metal refuses to start without a device and queue. When Metal is off
  // no queue is made, and rendersOnMetal then answers false.
  if (_identity.metal) {
    _metalDevice = vtplatform::metal::CreateSystemDefaultDevice();
    if (_metalDevice) _metalQueue = _metalDevice->newCommandQueue();
    if (!_metalQueue)
      throw HostError("the system has no GPU to offer Metal rendering on", kOfxStatErrMissingHostFeature);
  }
  setReportedCpus(_identity.cpus);
  // Built in this order because the registration and the OfxHost record both hold the address of
  // the set in _props.
  _props = std::make_unique<PropertySet>(hostProperties(_identity));
  _registration = std::make_shared<Registration>(_props.get(), Kind::PropertySet, _props.get(), nullptr);
  _record = std::make_unique<OfxHost>(OfxHost{handleOf(_props.get()), &fetchSuite});
}

Host::~Host() = default;

void* Host::record() { return _record.get(); }

// The copy is made under the lock, so the caller can walk it while other threads add messages.
std::vector<Message> Host::messages() const {
  std::lock_guard<std::mutex> lock(_messagesMutex);
  return _messages;
}

void Host::addMessage(Message m) {
  std::lock_guard<std::mutex> lock(_messagesMutex);
  _messages.push_back(std::move(m));
}

// Opens the library, then constructs and describes a Plugin for each record it exposes. A plug-in
// that fails is listed in _skipped with its reason and the others go on; the bundle is refused
// when none is left.
std::unique_ptr<Bundle> Host::loadBundle(std::filesystem::path const& bundle) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string folder = bundle.filename().string();
  // A path with a trailing slash has an empty filename, so the folder name comes from the parent:
  // "x/Foo.ofx.bundle/" still gives "Foo.ofx.bundle".
  if (folder.empty()) folder = bundle.parent_path().filename().string();
  const std::string suffix = ".ofx.bundle";
  if (!fs::is_directory(bundle, ec))
    throw HostError("no OpenFX bundle at '" + bundle.string() + "'", kOfxStatErrUnknown);
  // The size test comes first, as the subtraction after it would wrap for a short name. It also
  // refuses a folder called just ".ofx.bundle", which would leave no plug-in name.
  if (folder.size() <= suffix.size() || folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) != 0)
    throw HostError("'" + bundle.string() + "' is not a bundle folder (Name.ofx.bundle)", kOfxStatErrFormat);
  std::string name = folder.substr(0, folder.size() - suffix.size());
  fs::path binary = bundle / "Contents" / "Linux-x86-64" / (name + ".ofx");
  if (!fs::is_regular_file(binary, ec))
    throw HostError("the bundle '" + bundle.string() + "' has no plug-in binary at '" + binary.string() + "'",
                    kOfxStatErrUnknown);

  // From here the Bundle owns what is loaded, so a later throw runs its destructor, which closes
  // the library.
  auto b = std::unique_ptr<Bundle>(new Bundle());
  b->_path = bundle;
  // Has to come before dlopen, which would map the files.
  checkLoadableBundle(binary);
  // RTLD_NOW resolves the symbols now, so a missing one fails here with a message and not in the
  // middle of a render. RTLD_LOCAL keeps the plug-in's symbols from satisfying references of
  // libraries loaded later.
  b->_library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!b->_library) {
    const char* why = dlerror();
    throw HostError("cannot load '" + binary.string() + "': " + (why ? why : "unknown error"), kOfxStatErrFormat);
  }
  auto count = reinterpret_cast<int (*)()>(dlsym(b->_library, "OfxGetNumberOfPlugins"));
  auto get = reinterpret_cast<OfxPlugin* (*)(int)>(dlsym(b->_library, "OfxGetPlugin"));
  if (!count || !get) throw HostError("'" + binary.string() + "' is not an OpenFX plug-in", kOfxStatErrFormat);
  // Every plug-in is described; those the host cannot host are skipped.
  int n = count();
  for (int i = 0; i < n; ++i) {
    OfxPlugin* record = get(i);
    std::string id = record && record->pluginIdentifier ? record->pluginIdentifier : "#" + std::to_string(i);
    if (!record) {
      b->_skipped.push_back({id, "no plug-in record"});
      continue;
    }
    try {
      auto plugin = std::unique_ptr<Plugin>(new Plugin(*this, record, bundle.string()));
      plugin->describe();
      // Reached only when describe returns, so the list holds described plug-ins and nothing half
      // loaded.
      b->_plugins.push_back(std::move(plugin));
    } catch (HostError const& e) {
      b->_skipped.push_back({id, e.what()});
    }
  }
  if (b->_plugins.empty()) {
    std::string why;
    for (auto const& sk : b->_skipped) why += (why.empty() ? "" : "; ") + sk.plugin + ": " + sk.reason;
    throw HostError(
        "'" + binary.string() + "' offers no plug-in this host can host" + (why.empty() ? "" : " (" + why + ")"),
        kOfxStatErrUnsupported);
  }
  return b;
}

// ---- bundle ----

Bundle::~Bundle() {
  // The order matters: the unload action needs the Plugin objects, and the plug-in's code and
  // records lie in the library, so dlclose comes last. Instances refer to their Plugin and have to
  // be gone before this runs.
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
  // The API name and version are checked first, because they tell whether the remaining fields
  // have the expected meaning. The null test on the name comes before a string is built from it.
  if (!r->pluginApi || std::string(r->pluginApi) != kOfxImageEffectPluginApi || r->apiVersion != 1)
    throw HostError("plug-in record is not an image effect of API version 1", kOfxStatErrUnsupported);
  if (!r->pluginIdentifier || !r->mainEntry || !r->setHost)
    throw HostError("plug-in record is incomplete", kOfxStatErrFormat);
  _identifier = r->pluginIdentifier;
  _major = r->pluginVersionMajor;
  _minor = r->pluginVersionMinor;
  // The plug-in gets the host before any action is sent, since load may already ask it for suites.
  r->setHost(static_cast<OfxHost*>(host.record()));
  _descriptor = std::make_unique<EffectObject>(host, *this, false, effectDescriptorProperties(bundlePath));
}

Plugin::~Plugin() = default;

// Calls the plug-in's entry point, passing null for an absent property set. The status is returned
// unjudged, because what counts as success differs between actions; act adds the common check.
OfxStatus Plugin::call(const char* action, const void* handle, PropertySet* in, PropertySet* out) {
  auto* r = static_cast<OfxPlugin*>(_record);
  return r->mainEntry(action, handle, in ? handleOf(in) : nullptr, out ? handleOf(out) : nullptr);
}

namespace {

// The contexts this host creates instances in, in its order of preference.
const char* const kHostContexts[] = {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral,
                                     kOfxImageEffectContextTransition};

bool offersComponents(PropertySet const& clip) {
  for (auto const& c : clip.getStrings(kOfxImageEffectPropSupportedComponents))
    if (c == kOfxImageComponentRGBA || c == kOfxImageComponentAlpha) return true;
  return false;
}

}  // namespace

// Loads the plug-in, lets it describe itself, then describes it in the contexts that both sides
// offer. One context that fails does not matter as long as another works; its message is kept for
// the error thrown when none does.
void Plugin::describe() {
  auto require = [&](OfxStatus st, std::string const& what) {
    if (!succeeded(st)) throw HostError(what + " of " + _identifier + " failed: " + statusText(st), st);
  };
  try {
    require(call(kOfxActionLoad, nullptr, nullptr, nullptr), "load");
    // Set straight after load succeeds, so that the handler below sends unload for a later failure
    // but not for a failed load.
    _loaded = true;
    require(call(kOfxActionDescribe, _descriptor.get(), nullptr, nullptr), "describe");
    auto offered = _descriptor->props.getStrings(kOfxImageEffectPropSupportedContexts);
    std::string why;
    for (const char* context : kHostContexts) {
      if (std::find(offered.begin(), offered.end(), context) == offered.end()) continue;
      try {
        describeIn(context);
      } catch (HostError const& e) {
        why += std::string(why.empty() ? "" : "; ") + e.what();
      }
    }
    if (_contexts.empty())
      throw HostError(
          _identifier + (why.empty() ? " offers none of the filter, general and transition contexts" : ": " + why),
          kOfxStatErrUnsupported);
    // Takes the first context in host order that was described, so filter wins over general and
    // general over transition.
    for (const char* context : kHostContexts)
      if (_defaultContext.empty() && _contexts.count(context)) _defaultContext = context;
  } catch (HostError const&) {
    // The plug-in is about to be discarded, and Bundle's destructor sends unload to listed
    // plug-ins only, so unload is sent here.
    if (_loaded) {
      call(kOfxActionUnload, nullptr, nullptr, nullptr);
      _loaded = false;
    }
    throw;
  }
}

// Describes the plug-in in one context and checks the result. The descriptor enters _contexts in
// the last step, after the checks that throw, so createInstance never meets a rejected one.
void Plugin::describeIn(std::string const& context) {
  // A copy, so what the plug-in writes for this context leaves the shared descriptor and the other
  // contexts as they are.
  PropertySet contextProps = _descriptor->props;
  contextProps.setWhat("image effect descriptor (" + context + " context)");
  auto desc = std::make_unique<EffectObject>(_host, *this, false, std::move(contextProps));
  desc->describedContext = context;
  Args in("describe in context arguments");
  in.props.define(kOfxImageEffectPropContext, PropType::String, {context}, false);
  OfxStatus st = call(kOfxImageEffectActionDescribeInContext, desc.get(), &in.props, nullptr);
  if (!succeeded(st))
    throw HostError("describe in context " + context + " of " + _identifier + " failed: " + statusText(st), st);
  if (!desc->clip(kOfxImageEffectOutputClipName))
    throw HostError(_identifier + " defines no 'Output' clip in the " + context + " context", kOfxStatErrFormat);
  // The clips each context must have; the inputs are connected by name.
  std::vector<const char*> required;
  if (context == kOfxImageEffectContextFilter) required = {kOfxImageEffectSimpleSourceClipName};
  if (context == kOfxImageEffectContextTransition)
    required = {kOfxImageEffectTransitionSourceFromClipName, kOfxImageEffectTransitionSourceToClipName};
  for (const char* clip : required)
    if (!desc->clip(clip))
      throw HostError(_identifier + " defines no '" + clip + "' clip in the " + context + " context",
                      kOfxStatErrFormat);
  for (auto const& [name, clip] : desc->clips) {
    // At least one usable kind must be listed, as defaultComponents falls back to the front of the
    // list and an empty list has none.
    if (!offersComponents(clip->props))
      throw HostError(
          _identifier + "'s clip '" + name + "' takes neither RGBA nor Alpha in the " + context + " context",
          kOfxStatErrUnsupported);
  }

  // A strict host checks that parents and page children name real parameters.
  for (auto const& p : desc->params) {
    // These faults are reported without refusing the context. The check runs after the action, so
    // a parameter may name a group defined later.
    std::string parent = p->props.getString(kOfxParamPropParent);
    if (!parent.empty()) {
      ParamObject* g = desc->param(parent);
      if (!g || g->type != kOfxParamTypeGroup)
        reportProblem("parameter '" + p->name + "' names '" + parent + "' as its group, which is not a group");
    }
    if (p->type == kOfxParamTypePage) {
      for (auto const& child : p->props.getStrings(kOfxParamPropPageChild)) {
        ParamObject* c = desc->param(child);
        if (!c || c->type == kOfxParamTypePage)
          reportProblem("page '" + p->name + "' lists '" + child + "', which is not a parameter");
      }
    }
  }
  _contexts[context] = std::move(desc);
}

PropertySet const& Plugin::descriptor() const { return _descriptor->props; }

bool Plugin::rendersOnMetal() const {
  if (!_host.metalQueue()) return false;
  const std::string declared = _descriptor->props.getString(kOfxImageEffectPropMetalRenderSupported);
  return declared == "true" || declared == "needed";
}

std::vector<std::string> Plugin::contexts() const {
  std::vector<std::string> out;
  for (const char* c : kHostContexts)
    if (_contexts.count(c)) out.push_back(c);
  return out;
}

// An empty name means the default context. A context the plug-in was not successfully described in
// throws, even if the plug-in offered it.
EffectObject& Plugin::contextObject(std::string const& context) const {
  auto it = _contexts.find(context.empty() ? _defaultContext : context);
  if (it == _contexts.end())
    throw HostError(_identifier + " was not described in the context '" + context + "'", kOfxStatErrUnsupported);
  return *it->second;
}

PropertySet const& Plugin::contextDescriptor(std::string const& context) const { return contextObject(context).props; }

std::vector<std::string> Plugin::contextParamNames(std::string const& context) const {
  std::vector<std::string> out;
  for (auto const& p : contextObject(context).params) out.push_back(p->name);
  return out;
}

PropertySet const& Plugin::contextParam(std::string const& name, std::string const& context) const {
  ParamObject* p = contextObject(context).param(name);
  if (!p) throw HostError(_identifier + " describes no parameter '" + name + "'", kOfxStatErrUnknown);
  return p->props;
}

PropertySet const& Plugin::contextClip(std::string const& name, std::string const& context) const {
  ClipObject* c = contextObject(context).clip(name);
  if (!c) throw HostError(_identifier + " describes no clip '" + name + "'", kOfxStatErrUnknown);
  return c->props;
}

// Builds a live effect from a context's descriptor, then tells the plug-in. Clips and parameters
// start as copies, so changes to them leave the descriptor alone and further instances start
// afresh.
std::unique_ptr<Instance> Plugin::createInstance(std::string const& context) {
  EffectObject& desc = contextObject(context);
  auto effect = std::make_unique<EffectObject>(_host, *this, true, instanceProperties(desc.describedContext));
  effect->context = desc.describedContext;
  for (auto const& [name, d] : desc.clips) {
    PropertySet props = clipProperties(name, true);
    // Copies what the plug-in described into the fuller instance set. The type stays as
    // clipProperties set it, and a property the instance set does not define is skipped.
    for (auto const& prop : d->props.names())
      if (prop != kOfxPropType && props.has(prop)) props.setAll(prop, d->props.getAll(prop));
    // Connected once it is given frames (setSource, setInput).
    props.set(kOfxImageClipPropConnected, 0, name == kOfxImageEffectOutputClipName ? 1 : 0);
    effect->clips[name] = std::make_unique<ClipObject>(*effect, name, std::move(props));
  }
  for (auto const& d : desc.params) {
    // Unlike a clip, a parameter takes the descriptor's whole set and changes just the type and
    // the set's description, so limits, labels and options carry over as described.
    PropertySet props = d->props;
    props.set(kOfxPropType, 0, std::string(kOfxTypeParameterInstance));
    props.setWhat("parameter '" + d->name + "'");
    auto param = std::make_unique<ParamObject>(*effect, d->name, d->type, std::move(props));
    if (param->isText()) {
      param->value.text = param->props.getString(kOfxParamPropDefault);
      if (param->type == kOfxParamTypeStrChoice) {
        // A default that is no enum value gives way to the first one. With no enum values at all
        // the text is kept, as there is nothing to choose from.
        auto values = param->props.getStrings(kOfxParamPropChoiceEnum);
        if (!values.empty() && std::find(values.begin(), values.end(), param->value.text) == values.end())
          param->value.text = values.front();
      }
    } else if (param->hasValue()) {
      // The stored alternative follows the parameter's type, and std::get throws on a mismatch.
      // Integers, booleans and choice indexes are kept as doubles from here on.
      for (auto const& v : param->props.getAll(kOfxParamPropDefault))
        param->value.numbers.push_back(param->isDouble() ? std::get<double>(v) : std::get<int>(v));
    }
    effect->params.push_back(std::move(param));
  }
  // Clips and parameters must be complete before this call, because the plug-in may look them up
  // while creating. On failure no Instance exists, so no destroy action is sent.
  OfxStatus st = call(kOfxActionCreateInstance, effect.get(), nullptr, nullptr);
  if (!succeeded(st)) throw HostError("create instance of " + _identifier + " failed: " + statusText(st), st);
  // Values a plug-in sets while it is being created are its starting state.
  effect->pendingPluginEdits.clear();
  return std::unique_ptr<Instance>(new Instance(*this, std::move(effect)));
}

// ---- instance ----

namespace {

// Takes back images the plug-in fetched in an action and did not release. Each is reported with
// its clip and time, then dropped, so none stays borrowed into the next action.
void giveBackImages(EffectObject& e, const char* action) {
  std::lock_guard<std::mutex> lock(e.imagesMutex);
  for (auto const& [img, owned] : e.images)
    reportProblem(std::string(action) + ": image of clip '" + img->clip->name + "' at time " + timeText(img->time) +
                  " was not released");
  e.images.clear();
}

// Sends an action and throws if it fails. Images are collected before the status is judged, so a
// failed action leaves none behind.
void act(Plugin& plugin, EffectObject& e, const char* action, PropertySet* in, PropertySet* out, std::string what) {
  OfxStatus st = plugin.call(action, &e, in, out);
  giveBackImages(e, action);
  if (!succeeded(st)) throw HostError(what + " failed: " + statusText(st), st);
}

const char* reasonText(ChangeReason r) {
  switch (r) {
    case ChangeReason::UserEdit:
      return kOfxChangeUserEdited;
    case ChangeReason::PluginEdit:
      return kOfxChangePluginEdited;
    case ChangeReason::TimeChange:
      return kOfxChangeTime;
  }
  return kOfxChangeUserEdited;
}

// Sends one change between its begin and end actions, with the same reason in all three. Edits the
// plug-in makes meanwhile gather in pendingPluginEdits, and the caller drains them afterwards.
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
  // At most 8 rounds. Each round takes the pending names without repeats, so a, b, a becomes a, b,
  // and delivers them. What the plug-in changes in reply fills the emptied list for the next
  // round.
  for (int round = 0; round < 8 && !e.pendingPluginEdits.empty(); ++round) {
    std::vector<std::string> names;
    for (auto const& n : e.pendingPluginEdits)
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    // Cleared before delivering: the calls below can add to this list, and clearing later would
    // lose those edits.
    e.pendingPluginEdits.clear();
    for (auto const& n : names) deliver(plugin, e, n, ChangeReason::PluginEdit, e.time);
  }
  if (!e.pendingPluginEdits.empty()) {
    reportProblem("the plug-in keeps changing parameters in answer to its own changes");
    e.pendingPluginEdits.clear();
  }
}

// Accepts the text only if all of it is one finite number. from_chars ignores the locale and takes
// no leading space or plus sign, so "1.5" passes while "1.5x", "+1", " 1" and "inf" give nullopt.
std::optional<double> parseNumber(std::string const& text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

Instance::Instance(Plugin& plugin, std::unique_ptr<EffectObject> effect)
    : _plugin(plugin), _effect(std::move(effect)) {}

Instance::~Instance() {
  // The effect is still alive here, as members are destroyed after this body, so the plug-in can
  // use its handle while it cleans up.
  OfxStatus st = _plugin.call(kOfxActionDestroyInstance, _effect.get(), nullptr, nullptr);
  giveBackImages(*_effect, kOfxActionDestroyInstance);
  if (!succeeded(st)) reportProblem("destroy instance of " + _plugin.identifier() + " failed: " + statusText(st));
}

// Tells the plug-in that editing starts, then delivers back what it changed in answer. endEdit
// sends the matching action, and purgeCaches works the same way.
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

// Looks for the script name first and the plain name second, so if one parameter's script name
// equals another's plain name, the script name wins. The error lists the known script names,
// leaving out pages and groups.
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

std::string const& Instance::context() const { return _effect->context; }

double Instance::paramValue(std::string const& name, std::optional<double> time) const {
  return paramValues(name, time).at(0);
}

std::vector<double> Instance::paramValues(std::string const& name, std::optional<double> time) const {
  ParamObject& p = findParam(*_effect, name);
  if (p.dimension() == 0) throw HostError("parameter '" + name + "' has no numeric value", kOfxStatErrValue);
  return p.valueAt(time.value_or(_effect->time)).numbers;
}

// Numbers are joined with commas, the separator setParam splits on, so {0.5, 1} reads "0.5,1".
// Text comes back as it is.
std::string Instance::paramText(std::string const& name, std::optional<double> time) const {
  ParamObject& p = findParam(*_effect, name);
  if (!p.hasValue()) throw HostError("parameter '" + name + "' has no value", kOfxStatErrValue);
  ParamValue v = p.valueAt(time.value_or(_effect->time));
  if (p.isText()) return v.text;
  std::string out;
  for (double n : v.numbers) out += (out.empty() ? "" : ",") + timeText(n);
  return out;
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

PropertySet const& Instance::paramProperties(std::string const& name) const { return findParam(*_effect, name).props; }

std::vector<std::string> Instance::choiceOptions(std::string const& name) const {
  ParamObject& p = findParam(*_effect, name);
  if (p.type != kOfxParamTypeChoice) throw HostError("parameter '" + name + "' is not a choice", kOfxStatErrValue);
  return p.props.getStrings(kOfxParamPropChoiceOption);
}

// Parses text by the parameter's type, checks it, stores it and reports a user edit. Nothing is
// stored before the checks pass, so a refused text leaves the parameter as it was.
void Instance::setParam(std::string const& name, std::string const& text, std::optional<double> time) {
  ParamObject& p = findParam(*_effect, name);
  double when = time.value_or(_effect->time);
  // A button has no value, so the text is ignored and pressing it is just the change message.
  if (p.type == kOfxParamTypePushButton) {
    changed(p.name, ChangeReason::UserEdit, when);
    return;
  }
  if (!p.hasValue()) throw HostError("parameter '" + name + "' (" + p.type + ") takes no value", kOfxStatErrValue);
  auto refuse = [&]() -> HostError {
    return HostError("'" + text + "' is not a value of parameter '" + name + "' (" + p.type + ")", kOfxStatErrValue);
  };
  ParamValue v;
  if (p.isText()) {
    v.text = text;
    if (p.type == kOfxParamTypeStrChoice) {
      // An option's value, or its label.
      auto values = p.props.getStrings(kOfxParamPropChoiceEnum);
      auto labels = p.props.getStrings(kOfxParamPropChoiceOption);
      // A label is tried first and turned into the enum value at the same position. With labels
      // Low, High and values lo, hi, the text "High" stores "hi", and "hi" is stored as given.
      auto label = std::find(labels.begin(), labels.end(), text);
      if (label != labels.end() && static_cast<size_t>(label - labels.begin()) < values.size())
        v.text = values[static_cast<size_t>(label - labels.begin())];
      if (std::find(values.begin(), values.end(), v.text) == values.end()) throw refuse();
    }
  } else if (p.type == kOfxParamTypeBoolean) {
    std::string t = text;
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Other words leave numbers empty, which the test after the branches refuses.
    if (t == "1" || t == "true" || t == "on" || t == "yes") v.numbers = {1};
    if (t == "0" || t == "false" || t == "off" || t == "no") v.numbers = {0};
  } else if (p.type == kOfxParamTypeChoice) {
    auto options = p.props.getStrings(kOfxParamPropChoiceOption);
    auto it = std::find(options.begin(), options.end(), text);
    // An option's text wins over an index. With options "2" and "4", the text "2" selects index 0,
    // "1" is no option and so selects index 1, and "3" is refused as out of range.
    if (it != options.end()) {
      v.numbers = {static_cast<double>(it - options.begin())};
    } else if (auto n = parseNumber(text); n && *n == std::floor(*n) && *n >= 0 && *n < options.size()) {
      v.numbers = {*n};
    }
  } else {
    // One number per dimension, joined by ",".
    std::vector<std::string> parts(1);
    // Empty pieces are kept, so "1,,2" has three parts and the middle one fails to parse instead
    // of vanishing.
    for (char c : text) {
      if (c == ',') {
        parts.emplace_back();
      } else {
        parts.back() += c;
      }
    }
    if (static_cast<int>(parts.size()) != p.dimension()) throw refuse();
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string& part = parts[i];
      part.erase(0, part.find_first_not_of(' '));
      // For a blank part the line above has already emptied it; find_last_not_of then gives npos,
      // npos + 1 wraps to 0 and the erase does nothing.
      part.erase(part.find_last_not_of(' ') + 1);
      auto n = parseNumber(part);
      if (!n || (!p.isDouble() && *n != std::floor(*n))) throw refuse();
      int at = static_cast<int>(i);
      double lo = p.isDouble() ? p.props.getDouble(kOfxParamPropMin, at) : p.props.getInt(kOfxParamPropMin, at);
      double hi = p.isDouble() ? p.props.getDouble(kOfxParamPropMax, at) : p.props.getInt(kOfxParamPropMax, at);
      if (*n < lo || *n > hi)
        throw HostError(
            "value " + text + " is outside the range of '" + name + "' (" + timeText(lo) + " to " + timeText(hi) + ")",
            kOfxStatErrValue);
      v.numbers.push_back(*n);
    }
  }
  if (!p.isText() && v.numbers.empty()) throw refuse();
  bool animates = !p.isText() && p.props.getInt(kOfxParamPropAnimates) != 0;
  // A given time sets a key. Without one, a parameter that already has keys gets a key at the
  // current time, because valueAt no longer returns the plain value once keys exist.
  if (animates && (time || !p.keys.empty())) {
    p.keys[when] = v;
  } else {
    p.value = v;
  }
  changed(p.name, ChangeReason::UserEdit, when);
}

void Instance::changed(std::string const& name, ChangeReason reason, double time) {
  if (!_effect->clip(name)) findParam(*_effect, name);  // unknown names are refused before the plug-in sees them
  deliver(_plugin, *_effect, name, reason, time);
  drainPluginEdits(_plugin, *_effect);
}

void Instance::changeTime(double time) {
  // Set first, as the edits drained below are reported at this time. Parameters without keys get
  // no message, since their value does not depend on time.
  _effect->time = time;
  for (auto const& p : _effect->params)
    if (!p->keys.empty()) deliver(_plugin, *_effect, p->name, ChangeReason::TimeChange, time);
  drainPluginEdits(_plugin, *_effect);
}

void Instance::setSource(Sequence source) {
  if (source.last < source.first) throw HostError("the Source range ends before it starts", kOfxStatErrValue);
  // Copied here and moved into inputs below. The source is kept even when the context has no
  // Source clip, because it sets the picture size and frame range of renders.
  _effect->source = source;
  _effect->inputs[kOfxImageEffectSimpleSourceClipName] = std::move(source);
  if (ClipObject* c = _effect->clip(kOfxImageEffectSimpleSourceClipName))
    c->props.set(kOfxImageClipPropConnected, 0, 1);
}

std::vector<std::string> Instance::inputClips() const {
  std::vector<std::string> out;
  for (auto const& [name, clip] : _effect->clips)
    if (name != kOfxImageEffectOutputClipName) out.push_back(name);
  return out;
}

void Instance::setInput(std::string const& clip, Sequence frames) {
  if (clip == kOfxImageEffectSimpleSourceClipName) return setSource(std::move(frames));
  ClipObject* c = _effect->clip(clip);
  if (!c || clip == kOfxImageEffectOutputClipName) {
    std::string inputs;
    for (auto const& [name, other] : _effect->clips)
      if (name != kOfxImageEffectOutputClipName) inputs += (inputs.empty() ? "" : ", ") + name;
    throw HostError("the plug-in has no input clip '" + clip + "' in the " + _effect->context + " context (it has " +
                        (inputs.empty() ? std::string("none") : inputs) + ")",
                    kOfxStatErrUnknown);
  }
  if (frames.last < frames.first)
    throw HostError("the range of '" + clip + "' ends before it starts", kOfxStatErrValue);
  // Without a Source, the first input connected sets the render's size and range.
  if (!_effect->source.frame) _effect->source = frames;
  // frames is moved from here, so the copy into source has to come first.
  _effect->inputs[clip] = std::move(frames);
  c->props.set(kOfxImageClipPropConnected, 0, 1);
}

namespace {

// Copies the output's device buffer back into the host picture through a
// blit into shared storage on the host's queue.
void readBack(Host& host, vtplatform::metal::Buffer& device, ImageBuffer& out) {
  namespace mtl = vtplatform::metal;
  // The render buffer uses private storage, which the CPU cannot read, so its bytes go through a
  // shared buffer of the same size.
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

// The begin and end sequence render arguments: the standard's whole set,
// GPU queues included.
void sequenceArgs(PropertySet& p, Plugin& plugin, int first, int last) {
  using T = PropType;
  const bool metal = plugin.rendersOnMetal();
  void* queue = metal ? vtplatform::metal::QueueHandle(*plugin.host().metalQueue()) : static_cast<void*>(nullptr);
  p.define(kOfxImageEffectPropFrameRange, T::Double, {static_cast<double>(first), static_cast<double>(last)}, false)
      .define(kOfxImageEffectPropFrameStep, T::Double, {1.0}, false)
      .define(kOfxPropIsInteractive, T::Int, {0}, false)
      .define(kOfxImageEffectPropRenderScale, T::Double, {1.0, 1.0}, false)
      .define(kOfxImageEffectPropSequentialRenderStatus, T::Int, {1}, false)
      .define(kOfxImageEffectPropInteractiveRenderStatus, T::Int, {0}, false)
      .define(kOfxImageEffectPropOpenGLEnabled, T::Int, {0}, false)
      .define(kOfxImageEffectPropOpenCLEnabled, T::Int, {0}, false)
      .define(kOfxImageEffectPropOpenCLCommandQueue, T::Pointer, {static_cast<void*>(nullptr)}, false)
      .define(kOfxImageEffectPropCudaEnabled, T::Int, {0}, false)
      .define(kOfxImageEffectPropCudaStream, T::Pointer, {static_cast<void*>(nullptr)}, false)
      .define(kOfxImageEffectPropMetalEnabled, T::Int, {metal ? 1 : 0}, false)
      .define(kOfxImageEffectPropMetalCommandQueue, T::Pointer, {queue}, false);
}

// In rising order of size. defaultDepth relies on this both to find the next deeper depth and to
// take the last as the deepest.
const Depth kHostDepths[] = {Depth::Byte, Depth::Short, Depth::Float};

bool isInput(std::string const& clip) { return clip != kOfxImageEffectOutputClipName; }

std::vector<PropValue> rectValues(OfxRectD r) { return {r.x1, r.y1, r.x2, r.y2}; }

OfxRectD rectOf(PropertySet const& p, std::string const& name) {
  return {p.getDouble(name, 0), p.getDouble(name, 1), p.getDouble(name, 2), p.getDouble(name, 3)};
}

// The depth a clip gets by default: the frame's own when the plug-in takes
// it, else the next deeper it takes, else its deepest.
Depth defaultDepth(Depth frame, std::vector<Depth> const& taken) {
  // taken must not be empty and must follow the order of kHostDepths. A byte frame with short and
  // float taken gets short; a float frame with byte and short taken gets short as well, the
  // deepest there is.
  if (std::find(taken.begin(), taken.end(), frame) != taken.end()) return frame;
  for (Depth d : kHostDepths)
    if (bytesPerSample(d) > bytesPerSample(frame) && std::find(taken.begin(), taken.end(), d) != taken.end()) return d;
  return taken.back();
}

std::vector<Components> takenComponents(ClipObject const& clip) {
  std::vector<Components> out;
  for (auto const& c : clip.props.getStrings(kOfxImageEffectPropSupportedComponents)) {
    if (c == kOfxImageComponentRGBA) out.push_back(Components::RGBA);
    if (c == kOfxImageComponentAlpha) out.push_back(Components::Alpha);
  }
  return out;
}

Components defaultComponents(Components wanted, std::vector<Components> const& taken) {
  // Falls back to RGBA, then to the first kind listed. taken must not be empty, which describeIn
  // sees to by refusing a clip with neither kind.
  if (std::find(taken.begin(), taken.end(), wanted) != taken.end()) return wanted;
  if (std::find(taken.begin(), taken.end(), Components::RGBA) != taken.end()) return Components::RGBA;
  return taken.front();
}

// Clip preferences: the host proposes a depth and components per clip from
// the Source frame and what the plug-in takes, the plug-in may choose others
// among those, and the clips announce the result.
void clipPreferences(Plugin& plugin, EffectObject& e, ImageBuffer const& frame) {
  using T = PropType;
  std::vector<Depth> depths;
  auto declared = plugin.descriptor().getStrings(kOfxImageEffectPropSupportedPixelDepths);
  for (Depth d : kHostDepths)
    if (std::find(declared.begin(), declared.end(), depthName(d)) != declared.end()) depths.push_back(d);
  if (depths.empty())
    throw HostError(plugin.identifier() + " takes none of the pixel depths this host offers (byte, short, float)",
                    kOfxStatErrUnsupported);
  const Depth depth = defaultDepth(frame.depth, depths);
  const Components sourceComponents =
      e.clip(kOfxImageEffectSimpleSourceClipName)
          ? defaultComponents(frame.components, takenComponents(*e.clip(kOfxImageEffectSimpleSourceClipName)))
          : frame.components;

  Args out("get clip preferences results");
  // Each proposal is a property named by a prefix plus the clip's name, written as the default
  // result. If the plug-in leaves it alone, the proposal stands.
  for (auto const& [name, clip] : e.clips) {
    Components c = name == kOfxImageEffectSimpleSourceClipName
                       ? sourceComponents
                       : defaultComponents(sourceComponents, takenComponents(*clip));
    out.props.define(kOfxImageClipPropComponentsPrefix + name, T::String, {std::string(componentsName(c))}, true)
        .define(kOfxImageClipPropDepthPrefix + name, T::String, {std::string(depthName(depth))}, true)
        .define(kOfxImageClipPropParPrefix + name, T::Double, {1.0}, true);
  }
  out.props.define(kOfxImageEffectPropFrameRate, T::Double, {25.0}, true)
      .define(kOfxImageClipPropFieldOrder, T::String, {std::string(kOfxImageFieldNone)}, true)
      .define(kOfxImageEffectPropPreMultiplication, T::String, {std::string(kOfxImageUnPreMultiplied)}, true)
      .define(kOfxImageClipPropContinuousSamples, T::Int, {0}, true)
      .define(kOfxImageEffectFrameVarying, T::Int, {0}, true);
  act(plugin, e, kOfxImageEffectActionGetClipPreferences, nullptr, &out.props, "get clip preferences");

  // Only what the plug-in takes, in one depth unless it takes several.
  const bool mixed = plugin.descriptor().getInt(kOfxImageEffectPropSupportsMultipleClipDepths) != 0;
  // Holds the depth of the clip checked before. Unless the plug-in takes multiple depths, the next
  // clip has to match it.
  std::optional<Depth> common;
  for (auto const& [name, clip] : e.clips) {
    const std::string d = out.props.getString(kOfxImageClipPropDepthPrefix + name);
    const std::string c = out.props.getString(kOfxImageClipPropComponentsPrefix + name);
    auto depthIt = std::find_if(depths.begin(), depths.end(), [&](Depth x) { return d == depthName(x); });
    auto taken = takenComponents(*clip);
    auto compIt = std::find_if(taken.begin(), taken.end(), [&](Components x) { return c == componentsName(x); });
    if (depthIt == depths.end() || compIt == taken.end())
      throw HostError("clip preferences of " + plugin.identifier() + " ask for " + d + " " + c + " on clip '" + name +
                          "', which it does not take or this host does not offer",
                      kOfxStatErrValue);
    if (!mixed && common && *common != *depthIt)
      throw HostError("clip preferences of " + plugin.identifier() +
                          " ask for several depths, but it does not take multiple clip depths",
                      kOfxStatErrValue);
    common = *depthIt;
    clip->props.set(kOfxImageEffectPropPixelDepth, 0, d);
    clip->props.set(kOfxImageEffectPropComponents, 0, c);
    clip->props.set(kOfxImagePropPixelAspectRatio, 0, out.props.getDouble(kOfxImageClipPropParPrefix + name));
    // The unmapped values tell what the frames hold before conversion. A byte frame on a clip that
    // chose float shows float as pixel depth and byte as unmapped depth; the output, not being
    // fed, repeats the chosen format.
    const bool fed = clip->props.getInt(kOfxImageClipPropConnected) != 0 && isInput(name);
    clip->props.set(kOfxImageClipPropUnmappedPixelDepth, 0, std::string(fed ? depthName(frame.depth) : d.c_str()));
    clip->props.set(kOfxImageClipPropUnmappedComponents, 0,
                    std::string(fed ? componentsName(frame.components) : c.c_str()));
  }
  ClipObject* output = e.clip(kOfxImageEffectOutputClipName);
  output->props.set(kOfxImageEffectPropPreMultiplication, 0, out.props.getString(kOfxImageEffectPropPreMultiplication));
  output->props.set(kOfxImageEffectPropFrameRate, 0, out.props.getDouble(kOfxImageEffectPropFrameRate));
  output->props.set(kOfxImageClipPropFieldOrder, 0, out.props.getString(kOfxImageClipPropFieldOrder));
  output->props.set(kOfxImageClipPropContinuousSamples, 0, out.props.getInt(kOfxImageClipPropContinuousSamples));
}

// What comes before a sequence of renders: the plug-in's private data into
// its parameters when it asked, clip preferences, and in the general context
// the time domain.
void prepareSequence(Plugin& plugin, EffectObject& e, int first) {
  using T = PropType;
  if (e.paramSetProps.getInt(kOfxPropParamSetNeedsSyncing) != 0) {
    // Runs before clip preferences, whose answer may depend on the parameters. The writes it makes
    // just store private data, so they are dropped and not sent back as edits.
    act(plugin, e, kOfxActionSyncPrivateData, nullptr, nullptr, "sync private data");
    e.paramSetProps.set(kOfxPropParamSetNeedsSyncing, 0, 0);
    e.pendingPluginEdits.clear();
  }
  if (!e.source.frame) throw HostError("no Source frames were given", kOfxStatErrValue);
  auto frame = e.source.frame(first);
  if (!frame) throw HostError("the Source has no frame " + std::to_string(first), kOfxStatFailed);
  std::vector<PropValue> range = {static_cast<double>(e.source.first), static_cast<double>(e.source.last)};
  for (auto const& [name, clip] : e.clips) {
    if (!isInput(name)) continue;
    Sequence const* fed = e.framesOf(name);
    if (!fed) {
      // A missing optional input is allowed and keeps the frame range it has; a missing required
      // one stops the render here.
      if (clip->props.getInt(kOfxImageClipPropOptional) == 0)
        throw HostError("the input clip '" + name + "' of " + plugin.identifier() + " is not connected",
                        kOfxStatErrValue);
      continue;
    }
    std::vector<PropValue> own = {static_cast<double>(fed->first), static_cast<double>(fed->last)};
    clip->props.setAll(kOfxImageEffectPropFrameRange, own);
    clip->props.setAll(kOfxImageEffectPropUnmappedFrameRange, own);
  }
  clipPreferences(plugin, e, *frame);
  // Starts as the Source range; only the general context lets the plug-in replace it.
  e.trace.timeDomain = {static_cast<double>(e.source.first), static_cast<double>(e.source.last)};
  if (e.context == kOfxImageEffectContextGeneral) {
    Args out("get time domain results");
    out.props.define(kOfxImageEffectPropFrameRange, T::Double, range, true);
    act(plugin, e, kOfxImageEffectActionGetTimeDomain, nullptr, &out.props, "get time domain");
    e.trace.timeDomain = {out.props.getDouble(kOfxImageEffectPropFrameRange, 0),
                          out.props.getDouble(kOfxImageEffectPropFrameRange, 1)};
  }
  ClipObject* output = e.clip(kOfxImageEffectOutputClipName);
  output->props.setAll(kOfxImageEffectPropFrameRange, {e.trace.timeDomain.min, e.trace.timeDomain.max});
  output->props.setAll(kOfxImageEffectPropUnmappedFrameRange, {e.trace.timeDomain.min, e.trace.timeDomain.max});
  // Both ends count, so a domain of 0 to 9 lasts 10 frames.
  e.props.set(kOfxImageEffectInstancePropEffectDuration, 0, e.trace.timeDomain.max - e.trace.timeDomain.min + 1);
}

// Zeroes the pixels of a picture outside a window (all of them for an empty
// window).
void clearOutside(ImageBuffer& out, OfxRectI const& window) {
  const bool empty = window.x1 >= window.x2 || window.y1 >= window.y2;
  const std::size_t pixel = static_cast<std::size_t>(out.pixelBytes());
  // With RGBA float pixels of 16 bytes and a window from x 1 to 3, left is 16 and right is 48, so
  // bytes 16 to 47 of a row inside the window are kept.
  const std::size_t left = empty ? out.rowBytes : static_cast<std::size_t>(window.x1) * pixel;
  const std::size_t right = empty ? out.rowBytes : static_cast<std::size_t>(window.x2) * pixel;
  for (int y = 0; y < out.height; ++y) {
    unsigned char* row = out.row(y);
    if (empty || y < window.y1 || y >= window.y2) {
      std::memset(row, 0, out.rowBytes);
      continue;
    }
    std::memset(row, 0, left);
    std::memset(row + right, 0, out.rowBytes - right);
  }
}

// A frame's per-render actions: region of definition, is identity, regions of
// interest, frames needed, render.
ImageBuffer renderFrame(Plugin& plugin, EffectObject& e, RenderRequest const& r) {
  using T = PropType;
  if (!e.source.frame) throw HostError("no Source frames were given", kOfxStatErrValue);
  // The Source is fetched by whole frame, 3.7 giving frame 3, while the plug-in is still told 3.7.
  double frame = std::floor(r.time);
  // Written as a negated test so that a NaN time is refused too.
  if (!(frame >= e.source.first && frame <= e.source.last))
    throw HostError("time " + timeText(r.time) + " is outside the Source frames", kOfxStatErrValue);
  auto src = e.source.frame(static_cast<int>(frame));
  if (!src) throw HostError("the Source has no frame " + timeText(frame), kOfxStatFailed);
  ClipObject* output = e.clip(kOfxImageEffectOutputClipName);
  // Overrides the negotiated format for this render. clipPreferences writes both properties again
  // before the next sequence.
  if (r.outputDepth) output->props.set(kOfxImageEffectPropPixelDepth, 0, std::string(depthName(*r.outputDepth)));
  if (r.outputComponents)
    output->props.set(kOfxImageEffectPropComponents, 0, std::string(componentsName(*r.outputComponents)));
  // The output may come in a kept frame buffer holding an earlier picture:
  // the host clears what lies outside the render window before the render,
  // the plug-in writes the window.
  ImageBuffer out = [&] {
    KeptBytesUncleared uncleared;
    return ImageBuffer::make(src->width, src->height, depthOf(output->props.getString(kOfxImageEffectPropPixelDepth)),
                             componentsOf(output->props.getString(kOfxImageEffectPropComponents)));
  }();
  OfxRectI window = r.window.value_or(OfxRectI{0, 0, src->width, src->height});
  if (window.x1 < 0 || window.y1 < 0 || window.x2 > src->width || window.y2 > src->height || window.x1 > window.x2 ||
      window.y1 > window.y2)
    throw HostError("the render window lies outside the picture", kOfxStatErrValue);

  e.time = r.time;
  e.sourceWidth = src->width;
  e.sourceHeight = src->height;
  // Zeroes the size on the way out, whether renderFrame returns or throws, so it holds no longer
  // than the frame.
  struct Unset {
    EffectObject& e;
    ~Unset() { e.sourceWidth = e.sourceHeight = 0; }
  } unset{e};
  e.props.setAll(kOfxImageEffectPropProjectSize, {static_cast<double>(src->width), static_cast<double>(src->height)});
  e.props.setAll(kOfxImageEffectPropProjectExtent, {static_cast<double>(src->width), static_cast<double>(src->height)});
  e.trace.regionsOfInterest.clear();
  e.trace.framesNeeded.clear();
  e.trace.identity = false;

  // Region of definition: pixels outside it stay black and transparent.
  const OfxRectD whole{0, 0, static_cast<double>(src->width), static_cast<double>(src->height)};
  Args rodIn("get region of definition arguments");
  rodIn.props.define(kOfxPropTime, T::Double, {r.time}, false)
      .define(kOfxImageEffectPropRenderScale, T::Double, {1.0, 1.0}, false);
  Args rodOut("get region of definition results");
  // The whole picture is the default result, so a plug-in that gives no answer gets the requested
  // window unchanged.
  rodOut.props.define(kOfxImageEffectPropRegionOfDefinition, T::Double, rectValues(whole), true);
  act(plugin, e, kOfxImageEffectActionGetRegionOfDefinition, &rodIn.props, &rodOut.props,
      "get region of definition at time " + timeText(r.time));
  OfxRectD rod = rectOf(rodOut.props, kOfxImageEffectPropRegionOfDefinition);
  e.trace.regionOfDefinition = rod;
  // Bounds the value before the cast, because converting an infinite or huge double to int is
  // undefined. NaN becomes the lower bound.
  auto clampTo = [](double v, int lo, int hi) {
    if (std::isnan(v)) return lo;
    return static_cast<int>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
  };
  // Rounds outwards, then intersects with the requested window: a region from 2.4 to 7.2 covers
  // pixels 2 up to 8. The region can shrink the window but not grow it.
  window.x1 = std::max(window.x1, clampTo(std::floor(rod.x1), 0, src->width));
  window.y1 = std::max(window.y1, clampTo(std::floor(rod.y1), 0, src->height));
  window.x2 = std::min(window.x2, clampTo(std::ceil(rod.x2), 0, src->width));
  window.y2 = std::min(window.y2, clampTo(std::ceil(rod.y2), 0, src->height));
  if (window.x2 < window.x1) window.x2 = window.x1;
  if (window.y2 < window.y1) window.y2 = window.y1;
  e.trace.window = window;
  if (window.x1 == window.x2 || window.y1 == window.y2) {  // nothing of the picture to render
    clearOutside(out, window);
    return out;
  }

  std::vector<PropValue> win = {window.x1, window.y1, window.x2, window.y2};
  Args identity("is identity arguments");
  identity.props.define(kOfxPropTime, T::Double, {r.time}, false)
      .define(kOfxImageEffectPropFieldToRender, T::String, {std::string(kOfxImageFieldNone)}, false)
      .define(kOfxImageEffectPropRenderWindow, T::Int, win, false)
      .define(kOfxImageEffectPropRenderScale, T::Double, {1.0, 1.0}, false);
  Args identityOut("is identity results");
  identityOut.props.define(kOfxPropName, T::String, {std::string()}, true)
      .define(kOfxPropTime, T::Double, {r.time}, true);
  // Called without act, because the status carries the answer: OK means a clip can be shown as it
  // is, ReplyDefault means a render is needed, and others are errors.
  OfxStatus st = plugin.call(kOfxImageEffectActionIsIdentity, &e, &identity.props, &identityOut.props);
  giveBackImages(e, kOfxImageEffectActionIsIdentity);
  if (st == kOfxStatOK) {
    std::string clip = identityOut.props.getString(kOfxPropName);
    double t = std::floor(identityOut.props.getDouble(kOfxPropTime));
    Sequence const* frames = e.framesOf(clip);
    if (!frames) throw HostError("is identity named the clip '" + clip + "', which cannot be shown", kOfxStatErrValue);
    t = std::clamp(t, static_cast<double>(frames->first), static_cast<double>(frames->last));
    auto shown = frames->frame(static_cast<int>(t));
    if (!shown) throw HostError("the clip '" + clip + "' has no frame " + timeText(t), kOfxStatFailed);
    if (shown->width != out.width || shown->height != out.height)
      throw HostError("is identity shows frame " + timeText(t) + ", whose size differs from the output's",
                      kOfxStatErrValue);
    e.trace.identity = true;
    // Converted to the format the output was to have, since the clip's frame may differ in depth
    // or components.
    return *inFormat(shown, out.depth, out.components);
  }
  if (st != kOfxStatReplyDefault)
    throw HostError("is identity at time " + timeText(r.time) + " failed: " + statusText(st), st);

  // Regions of interest and frames needed of every input clip.
  const OfxRectD region{static_cast<double>(window.x1), static_cast<double>(window.y1), static_cast<double>(window.x2),
                        static_cast<double>(window.y2)};
  Args roiIn("get regions of interest arguments");
  roiIn.props.define(kOfxPropTime, T::Double, {r.time}, false)
      .define(kOfxImageEffectPropRenderScale, T::Double, {1.0, 1.0}, false)
      .define(kOfxImageEffectPropRegionOfInterest, T::Double, rectValues(region), false);
  Args roiOut("get regions of interest results");
  Args framesIn("get frames needed arguments");
  framesIn.props.define(kOfxPropTime, T::Double, {r.time}, false);
  Args framesOut("get frames needed results");
  // The defaults offer each input the render window and the current time alone. A plug-in that
  // reads other frames, such as earlier ones, can add pairs to the variable list.
  for (auto const& [name, clip] : e.clips) {
    if (!isInput(name)) continue;
    roiOut.props.define(kOfxImageClipPropRoIPrefix + name, T::Double, rectValues(region), true);
    framesOut.props.define(kOfxImageClipPropFrameRangePrefix + name, T::Double, {r.time, r.time}, true, true);
  }
  act(plugin, e, kOfxImageEffectActionGetRegionsOfInterest, &roiIn.props, &roiOut.props,
      "get regions of interest at time " + timeText(r.time));
  act(plugin, e, kOfxImageEffectActionGetFramesNeeded, &framesIn.props, &framesOut.props,
      "get frames needed at time " + timeText(r.time));
  for (auto const& [name, clip] : e.clips) {
    if (!isInput(name)) continue;
    e.trace.regionsOfInterest[name] = rectOf(roiOut.props, kOfxImageClipPropRoIPrefix + name);
    auto ranges = framesOut.props.getAll(kOfxImageClipPropFrameRangePrefix + name);
    // Ranges come as start and end pairs, so {1, 3, 5, 5} is two ranges and an odd count is
    // refused.
    if (ranges.size() % 2 != 0)
      throw HostError("frames needed of clip '" + name + "' is not a list of ranges", kOfxStatErrValue);
    auto& list = e.trace.framesNeeded[name];
    for (size_t i = 0; i + 1 < ranges.size(); i += 2)
      list.push_back(OfxRangeD{std::get<double>(ranges[i]), std::get<double>(ranges[i + 1])});
  }

  // Has to come before the Metal buffer is made from out's bytes. readBack later overwrites the
  // entire picture, so the cleared border must be on the GPU as well.
  clearOutside(out, window);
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
  // Points at a local variable, so it is reset as soon as the call returns and before an error is
  // thrown.
  e.output = &out;
  e.renderTime = r.time;
  // Not sent through act: the state above must be reset before an error is thrown, and a render
  // has to be done by the plug-in, so kOfxStatReplyDefault counts as a failure.
  st = plugin.call(kOfxImageEffectActionRender, &e, &in.props, nullptr);
  e.rendering = false;
  e.output = nullptr;
  auto rendered = std::move(e.metalOutput);
  giveBackImages(e, kOfxImageEffectActionRender);
  if (st != kOfxStatOK) throw HostError("render at time " + timeText(r.time) + " failed: " + statusText(st), st);
  // The GPU's pixels have to be in out before takeTopDownOutput works on it.
  if (rendered) readBack(plugin.host(), *rendered, out);
  if (topDown) takeTopDownOutput(e, out);
  return out;
}

}  // namespace

// Inverse of depthName. Unknown names throw, and so does kOfxBitDepthNone, which clipFormat
// therefore tests for first.
Depth depthOf(std::string const& name) {
  for (Depth d : kHostDepths)
    if (name == depthName(d)) return d;
  throw HostError("the pixel depth '" + name + "' is not one this host offers", kOfxStatErrUnsupported);
}

Components componentsOf(std::string const& name) {
  for (Components c : {Components::RGBA, Components::Alpha})
    if (name == componentsName(c)) return c;
  throw HostError("the components '" + name + "' are not ones this host offers", kOfxStatErrUnsupported);
}

// Returns the frame itself when it already fits, so the result may share its pixels with the
// sequence and is const. Components are changed first, in the original depth, then the depth.
std::shared_ptr<ImageBuffer const> inFormat(std::shared_ptr<ImageBuffer const> frame, Depth depth,
                                            Components components) {
  if (frame->components != components) {
    // Alpha becomes a grey picture of itself; RGBA gives its alpha.
    auto to = std::make_shared<ImageBuffer>(ImageBuffer::make(frame->width, frame->height, frame->depth, components));
    // An alpha of 0.5 becomes 0.5 in all four channels, the alpha included.
    const int n = componentCount(components);
    for (int y = 0; y < frame->height; ++y)
      for (int x = 0; x < frame->width; ++x)
        for (int c = 0; c < n; ++c)
          to->setSample(x, y, c, frame->sample(x, y, frame->components == Components::Alpha ? 0 : 3));
    frame = std::move(to);
  }
  if (frame->depth != depth) frame = std::make_shared<ImageBuffer const>(frame->converted(depth));
  return frame;
}

// Does at once what prepareSequence does when the plug-in raised its flag; clearing the flag saves
// a second sync.
void Instance::syncPrivateData() {
  act(_plugin, *_effect, kOfxActionSyncPrivateData, nullptr, nullptr, "sync private data");
  _effect->paramSetProps.set(kOfxPropParamSetNeedsSyncing, 0, 0);
  _effect->pendingPluginEdits.clear();
}

ClipFormat Instance::clipFormat(std::string const& name) const {
  ClipObject* c = _effect->clip(name);
  if (!c) throw HostError("the instance has no clip '" + name + "'", kOfxStatErrUnknown);
  ClipFormat f;
  f.connected = c->props.getInt(kOfxImageClipPropConnected) != 0;
  std::string d = c->props.getString(kOfxImageEffectPropPixelDepth);
  // None means clip preferences have not been settled yet, and the format keeps its initial value.
  if (d != kOfxBitDepthNone) f.depth = depthOf(d);
  std::string comps = c->props.getString(kOfxImageEffectPropComponents);
  if (comps != kOfxImageComponentNone) f.components = componentsOf(comps);
  f.pixelAspectRatio = c->props.getDouble(kOfxImagePropPixelAspectRatio);
  return f;
}

RenderTrace const& Instance::lastRender() const { return _effect->trace; }

std::optional<Message> Instance::persistentMessage() const {
  std::lock_guard<std::mutex> lock(_effect->messageMutex);
  return _effect->persistent;
}

// Renders one frame as a sequence of its own. The frame is clamped just to find a sample picture
// for the preferences; renderFrame still refuses a time outside the Source.
ImageBuffer Instance::render(RenderRequest const& request) {
  int frame = static_cast<int>(std::floor(request.time));
  prepareSequence(_plugin, *_effect, std::clamp(frame, _effect->source.first, _effect->source.last));
  Args begin("begin sequence render arguments");
  sequenceArgs(begin.props, _plugin, frame, frame);
  act(_plugin, *_effect, kOfxImageEffectActionBeginSequenceRender, &begin.props, nullptr, "begin sequence render");
  ImageBuffer out = renderFrame(_plugin, *_effect, request);
  Args end("end sequence render arguments");
  sequenceArgs(end.props, _plugin, frame, frame);
  act(_plugin, *_effect, kOfxImageEffectActionEndSequenceRender, &end.props, nullptr, "end sequence render");
  return out;
}

// Prepares once and renders all frames between one begin and one end action, so clip preferences
// are settled from the first frame. Both ends of the range are rendered, and empty callbacks are
// skipped.
void Instance::renderRange(int first, int last, std::function<void(int)> const& beforeFrame,
                           std::function<void(int, ImageBuffer&&)> const& afterFrame) {
  if (last < first) throw HostError("the frame range ends before it starts", kOfxStatErrValue);
  prepareSequence(_plugin, *_effect, std::clamp(first, _effect->source.first, _effect->source.last));
  Args begin("begin sequence render arguments");
  sequenceArgs(begin.props, _plugin, first, last);
  act(_plugin, *_effect, kOfxImageEffectActionBeginSequenceRender, &begin.props, nullptr, "begin sequence render");
  // Counted in 64 bits: the last frame may be the largest int.
  for (long long f = first; f <= last; ++f) {
    const int frame = static_cast<int>(f);
    if (beforeFrame) beforeFrame(frame);
    ImageBuffer out = renderFrame(_plugin, *_effect, RenderRequest{static_cast<double>(frame), {}, {}, {}});
    // afterFrame receives the picture by rvalue and may keep it without a copy; without afterFrame
    // it is dropped.
    if (afterFrame) afterFrame(frame, std::move(out));
  }
  Args end("end sequence render arguments");
  sequenceArgs(end.props, _plugin, first, last);
  act(_plugin, *_effect, kOfxImageEffectActionEndSequenceRender, &end.props, nullptr, "end sequence render");
}

std::vector<ImageBuffer> Instance::renderRange(int first, int last) {
  std::vector<ImageBuffer> frames;
  renderRange(first, last, {}, [&frames](int, ImageBuffer&& img) { frames.push_back(std::move(img)); });
  return frames;
}

}  // namespace ofxhost
