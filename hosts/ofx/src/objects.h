// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// The objects behind the handles the host gives plug-ins, and the registry
// that tells live handles from stale or foreign ones.

#include <map>
#include <memory>
#include <mutex>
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

struct ParamObject {
  ParamObject(EffectObject& owner, std::string name, std::string type, PropertySet props);
  EffectObject& owner;
  std::string name;
  std::string type;
  PropertySet props;
  double value = 0;                 // every kind's value, held as a double
  std::map<double, double> keys;    // animation keys by time
  Registration reg;
  Registration propsReg;

  bool hasValue() const;
  bool isDouble() const;
  double valueAt(double time) const;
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
  std::shared_ptr<ImageBuffer const> keep;  // a Source frame, kept alive while lent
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
  Registration reg;
  Registration propsReg;
  Registration paramSetReg;
  Registration paramSetPropsReg;

  // Instance state.
  double time = 0;
  bool rendering = false;
  Sequence source;
  ImageBuffer* output = nullptr;  // the image being rendered, during render only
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
};

// Property definitions of the objects the host makes.
PropertySet hostProperties(HostIdentity const& id);
PropertySet effectDescriptorProperties(std::string const& bundlePath);
PropertySet instanceProperties();
PropertySet clipProperties(std::string const& name, bool instance);
// Null when the host does not offer that parameter type.
std::unique_ptr<PropertySet> paramProperties(std::string const& type, std::string const& name, bool instance);

// The OfxHost fetchSuite.
const void* fetchSuite(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
// What the thread suite reports as the CPU count.
void setReportedCpus(unsigned int cpus);

}  // namespace ofxhost
