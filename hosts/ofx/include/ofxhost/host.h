// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// An OpenFX host: loads a bundle from the standard Linux layout
// (Name.ofx.bundle/Contents/Linux-x86-64/Name.ofx) and drives its plug-ins
// through the actions in the order a real host uses:
//   load bundle: setHost, load, describe, describe in context (filter);
//   instance:    create, begin/end instance edit, instance changed (user
//                edit, plug-in edit, time change), purge caches, begin
//                sequence render, is identity, render, end sequence render,
//                destroy;
//   unload bundle: unload, then the shared object is closed.
// Errors raise HostError, carrying the plug-in's status when an action failed.
// Lifetimes nest: instances go before their bundle, bundles before their host.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ofxhost/image.h"
#include "ofxhost/property_set.h"
#include "platform/metal.h"
#include "platform/openfx/ofx_core.h"

namespace ofxhost {

class HostError : public std::runtime_error {
public:
  explicit HostError(std::string const& what, OfxStatus status = kOfxStatFailed)
      : std::runtime_error(what), _status(status) {}
  OfxStatus status() const { return _status; }

private:
  OfxStatus _status;
};

// "kOfxStatErrValue (11)" and the like.
std::string statusText(OfxStatus status);

// How the host presents itself to plug-ins.
struct HostIdentity {
  std::string name = "com.vantrel.ofxhost";
  std::string label = "Vantrel OFX Host";
  int version[3] = {1, 0, 0};
  std::string versionLabel = "1.0.0";
  unsigned int cpus = 0;  // what the thread suite reports; 0: the machine's
  // Present itself as a GPU host: a device and command queue of the GPU
  // layer, handed to every plug-in that declares Metal rendering, with clip
  // images as device buffers.
  bool metal = false;
  // Lend clip images with their rows stored top down, as the standard
  // allows: negative row bytes, the data pointer at the bottom-left row (the
  // last one in memory). A GPU render's buffers hold the rows top down from
  // their start.
  bool topDownRows = false;
};

// A message a plug-in sent through the message suite.
struct Message {
  std::string type;
  std::string id;
  std::string text;
  std::string pluginId;
};

enum class ChangeReason { UserEdit, PluginEdit, TimeChange };

// The frames a Source clip gives: frames first..last, each from `frame`.
struct Sequence {
  int first = 0;
  int last = 0;
  std::function<std::shared_ptr<ImageBuffer const>(int frame)> frame;
};

// One render: the frame time; optionally a render window (default: the
// whole output) and an Output format other than the Source's (a strict host
// test of the plug-in's refusals).
struct RenderRequest {
  double time = 0;
  std::optional<OfxRectI> window;
  std::optional<Depth> outputDepth;
  std::optional<Components> outputComponents;
};

class Host;
class Plugin;
struct EffectObject;

class Instance {
public:
  ~Instance();  // destroy instance
  Instance(Instance const&) = delete;
  Instance& operator=(Instance const&) = delete;

  Plugin& plugin() const { return _plugin; }

  void beginEdit();
  void endEdit();
  void purgeCaches();

  // Parameters by script name (or name). Unknown names raise HostError.
  std::vector<std::string> paramNames() const;
  std::string paramType(std::string const& name) const;
  double paramValue(std::string const& name, std::optional<double> time = {}) const;
  bool paramEnabled(std::string const& name) const;
  bool paramSecret(std::string const& name) const;
  std::string paramLabel(std::string const& name) const;
  std::vector<std::string> choiceOptions(std::string const& name) const;
  // A user edit: parses `text` for the parameter's type (a choice takes an
  // index or an option text, a boolean true/false/on/off/yes/no/1/0), sets
  // it (as a key at `time` when given) and tells the plug-in. A push button
  // ignores the text and is pressed.
  void setParam(std::string const& name, std::string const& text, std::optional<double> time = {});
  // Any instance-changed reason, delivered as a real host does.
  void changed(std::string const& name, ChangeReason reason, double time);
  // The current time moves: animated parameters are reported as time changes.
  void changeTime(double time);

  void setSource(Sequence source);
  ImageBuffer render(RenderRequest const& request);
  // Renders first..last inside one begin/end sequence render.
  std::vector<ImageBuffer> renderRange(int first, int last);

private:
  friend class Plugin;
  Instance(Plugin& plugin, std::unique_ptr<EffectObject> effect);
  Plugin& _plugin;
  std::unique_ptr<EffectObject> _effect;
};

class Plugin {
public:
  ~Plugin();
  std::string const& identifier() const { return _identifier; }
  unsigned int versionMajor() const { return _major; }
  unsigned int versionMinor() const { return _minor; }
  // What the plug-in said at describe and describe in context (filter).
  PropertySet const& descriptor() const;
  PropertySet const& contextDescriptor() const;
  std::vector<std::string> contextParamNames() const;
  PropertySet const& contextParam(std::string const& name) const;
  PropertySet const& contextClip(std::string const& name) const;
  Host& host() const { return _host; }

  std::unique_ptr<Instance> createInstance();
  // Whether renders go through the GPU: the host offers Metal and the
  // plug-in declared Metal rendering ("true" or "needed").
  bool rendersOnMetal() const;

  // Runs one action through the plug-in's main entry and answers its status.
  OfxStatus call(const char* action, const void* handle, PropertySet* in, PropertySet* out);

private:
  friend class Bundle;
  friend class Host;
  Plugin(Host& host, void* record, std::string const& bundlePath);
  void describe();
  Host& _host;
  void* _record;  // the plug-in's OfxPlugin
  std::string _identifier;
  unsigned int _major = 0;
  unsigned int _minor = 0;
  bool _loaded = false;
  std::unique_ptr<EffectObject> _descriptor;
  std::unique_ptr<EffectObject> _contextDescriptor;
};

class Bundle {
public:
  ~Bundle();  // unload every plug-in, then close the shared object
  std::filesystem::path const& path() const { return _path; }
  std::vector<std::unique_ptr<Plugin>> const& plugins() const { return _plugins; }
  Plugin& plugin(std::string const& identifier) const;

private:
  friend class Host;
  Bundle() = default;
  std::filesystem::path _path;
  void* _library = nullptr;
  std::vector<std::unique_ptr<Plugin>> _plugins;
};

class Host {
public:
  explicit Host(HostIdentity identity = {});
  ~Host();
  Host(Host const&) = delete;
  Host& operator=(Host const&) = delete;

  HostIdentity const& identity() const { return _identity; }
  PropertySet& properties() { return *_props; }
  // The OfxHost record handed to plug-ins.
  void* record();

  // Loads `bundle` (a Name.ofx.bundle folder), loads and describes its
  // plug-ins. Raises HostError for a missing or malformed bundle.
  std::unique_ptr<Bundle> loadBundle(std::filesystem::path const& bundle);

  std::vector<Message> messages() const;
  void addMessage(Message m);

  // The GPU device and the command queue handed to plug-ins; null unless the
  // identity asks for Metal.
  std::shared_ptr<vtplatform::metal::Device> const& metalDevice() const { return _metalDevice; }
  std::shared_ptr<vtplatform::metal::CommandQueue> const& metalQueue() const { return _metalQueue; }

private:
  HostIdentity _identity;
  std::shared_ptr<vtplatform::metal::Device> _metalDevice;
  std::shared_ptr<vtplatform::metal::CommandQueue> _metalQueue;
  std::unique_ptr<PropertySet> _props;
  std::unique_ptr<struct OfxHost> _record;
  std::shared_ptr<void> _registration;
  mutable std::mutex _messagesMutex;
  std::vector<Message> _messages;
};

}  // namespace ofxhost
