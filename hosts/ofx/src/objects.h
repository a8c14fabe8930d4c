// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// The objects behind the handles the host gives plug-ins, and the registry
// that tells live handles from stale or foreign ones.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ofxhost/host.h"

namespace ofxhost {

enum class Kind { PropertySet, Image, Effect, ParamSet, Param, Clip, Memory, Mutex };

struct RegistryEntry {
  Kind kind;
  PropertySet* props;
  void* object;
};

// Registers `key` while alive.
class Registration {
 public:
  Registration() = default;
  Registration(void* key, Kind kind, PropertySet* props, void* object);
  ~Registration();
  Registration(Registration const&) = delete;
  Registration& operator=(Registration const&) = delete;
  // Registers `key`, dropping any earlier registration of this object.
  void assign(void* key, Kind kind, PropertySet* props, void* object);

 private:
  void* _key = nullptr;
};

bool findHandle(void const* key, RegistryEntry& out);

struct EffectObject;

// A parameter's value: numbers for the numeric kinds (one per dimension),
// text for string, custom and string-choice parameters.
struct ParamValue {
  std::vector<double> numbers;
  std::string text;
  bool operator==(ParamValue const& o) const { return numbers == o.numbers && text == o.text; }
  bool operator!=(ParamValue const& o) const { return !(*this == o); }
};

struct ParamObject {
  ParamObject(EffectObject& owner, std::string name, std::string type, PropertySet props);
  EffectObject& owner;
  std::string name;
  std::string type;
  PropertySet props;
  ParamValue value;
  std::map<double, ParamValue> keys;  // animation keys by time
  Registration reg;
  Registration propsReg;

  bool hasValue() const;
  bool isText() const;    // string, custom or string choice
  bool isDouble() const;  // floating-point components
  int dimension() const;  // numeric components; 0 for the text kinds
  // The value at `time`: numbers interpolate between keys of the floating
  // kinds and step for the others; text steps.
  ParamValue valueAt(double time) const;
  // Of the floating kinds, from the same interpolation: the rate of change
  // at `time` (from the key segment that starts there; 0 outside the keys),
  // and the integral from time1 to time2.
  std::vector<double> derivativeAt(double time) const;
  std::vector<double> integral(double time1, double time2) const;
  // The text at `time`, held by the parameter until it changes.
  std::string const& textAt(double time) const;
};

struct ClipObject {
  ClipObject(EffectObject& owner, std::string name, PropertySet props);
  EffectObject& owner;
  std::string name;
  PropertySet props;
  Registration reg;
  Registration propsReg;
};

struct ImageObject {
  PropertySet props{"image"};
  std::shared_ptr<ImageBuffer const> keep;            // a Source frame, kept alive while lent
  std::shared_ptr<vtplatform::metal::Buffer> device;  // its device buffer, on a Metal render
  ImageBytes topDown;                                 // a Source frame lent top down from host memory
  ClipObject* clip = nullptr;
  double time = 0;
  Registration reg;
};

struct ParamSetTag {
  EffectObject* effect;
};

// An effect descriptor (general or per context) or an effect instance.
struct EffectObject {
  EffectObject(Host& host, Plugin& plugin, bool instance, PropertySet props);
  ~EffectObject();

  Host& host;
  Plugin& plugin;
  bool instance;
  PropertySet props;
  PropertySet paramSetProps{"parameter set"};
  ParamSetTag paramSetTag{this};
  std::vector<std::unique_ptr<ParamObject>> params;  // in definition order
  std::map<std::string, std::unique_ptr<ClipObject>> clips;
  std::string describedContext;  // on a per-context descriptor
  Registration reg;
  Registration propsReg;
  Registration paramSetReg;
  Registration paramSetPropsReg;

  // Instance state.
  double time = 0;
  bool rendering = false;
  std::string context;                     // the context the instance was created in
  Sequence source;                         // the frames that set the render's size and range
  std::map<std::string, Sequence> inputs;  // every connected input clip's frames, by clip name
  // The size every Source image of the render in progress has.
  int sourceWidth = 0;
  int sourceHeight = 0;
  RenderTrace trace;
  std::mutex messageMutex;
  std::optional<Message> persistent;  // under messageMutex
  ImageBuffer* output = nullptr;      // the image being rendered, during render only
  // On a Metal render, the output's device buffer, read back after render.
  std::shared_ptr<vtplatform::metal::Buffer> metalOutput;
  // With top-down rows, the host-memory output the plug-in writes into.
  ImageBytes topDownOutput;
  double renderTime = 0;
  std::mutex imagesMutex;
  std::map<ImageObject*, std::unique_ptr<ImageObject>> images;  // lent and not yet given back
  std::vector<std::string> pendingPluginEdits;

  ParamObject* param(std::string const& name) const;
  ClipObject* clip(std::string const& name) const;
  // The frames of a connected input clip; null for any other.
  Sequence const* framesOf(std::string const& clip) const;
};

// Property definitions of the objects the host makes.
PropertySet hostProperties(HostIdentity const& id);
PropertySet effectDescriptorProperties(std::string const& bundlePath);
PropertySet instanceProperties(std::string const& context);
PropertySet clipProperties(std::string const& name, bool instance);
// Null when the host does not offer that parameter type.
std::unique_ptr<PropertySet> paramProperties(std::string const& type, std::string const& name, bool instance);

// `frame` in the given depth and components: itself when it has them.
std::shared_ptr<ImageBuffer const> inFormat(std::shared_ptr<ImageBuffer const> frame, Depth depth,
                                            Components components);
Depth depthOf(std::string const& name);            // a standard depth string the host offers
Components componentsOf(std::string const& name);  // a standard components string the host offers

// The OfxHost fetchSuite.
const void* fetchSuite(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
// What the thread suite reports as the CPU count.
void setReportedCpus(unsigned int cpus);

}  // namespace ofxhost
