// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// An OpenFX host: loads a bundle from the standard Linux layout
// (Name.ofx.bundle/Contents/Linux-x86-64/Name.ofx) and drives its plug-ins
// through the actions in the order a real host uses:
//   load bundle: for every plug-in of the bundle: setHost, load, describe,
//                describe in context for each context the host offers
//                (filter, general and transition) that the plug-in supports;
//                a plug-in the host cannot host (another API, no such
//                context, a failed action) is unloaded and skipped, and the
//                reason kept;
//   instance:    create (in filter, else general, else transition context;
//                input clips connected by name), begin/end instance
//                edit, instance changed (user edit, plug-in edit, time
//                change), purge caches;
//   render:      sync private data (when the plug-in asked for it), clip
//                preferences, time domain (general context), begin sequence
//                render, then per frame region of definition, is identity,
//                regions of interest, frames needed, render; end sequence
//                render;
//   destroy, and at unload of the bundle: unload, then the shared object is
//   closed.
// Clip preferences are honoured: every image a clip hands out has the clip's
// size, depth and components, converted from the Source frames as needed; a
// frame that cannot be (another size) is refused.
// Errors raise HostError, carrying the plug-in's status when an action failed.
// Lifetimes nest: instances go before their bundle, bundles before their host.

#include <filesystem>
#include <functional>
#include <map>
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

// What the host learned from the plug-in for the last frame it rendered.
struct RenderTrace {
  OfxRectD regionOfDefinition{};  // of the Output, as the plug-in answered
  OfxRectI window{};              // handed to render: the request's, inside the region of definition
  std::map<std::string, OfxRectD> regionsOfInterest;           // per input clip
  std::map<std::string, std::vector<OfxRangeD>> framesNeeded;  // per input clip
  OfxRangeD timeDomain{};
  bool identity = false;
};

// What clip preferences settled for one clip.
struct ClipFormat {
  bool connected = false;
  Depth depth = Depth::Byte;
  Components components = Components::RGBA;
  double pixelAspectRatio = 1;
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
  std::string const& context() const;

  void beginEdit();
  void endEdit();
  void purgeCaches();

  // Parameters by script name (or name). Unknown names raise HostError.
  std::vector<std::string> paramNames() const;
  std::string paramType(std::string const& name) const;
  // The first number of a numeric parameter.
  double paramValue(std::string const& name, std::optional<double> time = {}) const;
  // Every number of a numeric parameter (1 to 4).
  std::vector<double> paramValues(std::string const& name, std::optional<double> time = {}) const;
  // Any value as text: numbers as %g joined by ",", strings as they are.
  std::string paramText(std::string const& name, std::optional<double> time = {}) const;
  bool paramEnabled(std::string const& name) const;
  bool paramSecret(std::string const& name) const;
  std::string paramLabel(std::string const& name) const;
  // Everything the instance's parameter carries (default, range, parent...).
  PropertySet const& paramProperties(std::string const& name) const;
  std::vector<std::string> choiceOptions(std::string const& name) const;
  // A user edit: parses `text` for the parameter's type (a choice takes an
  // index or an option text, a boolean true/false/on/off/yes/no/1/0, 2D and
  // 3D parameters and colours their numbers joined by ",", a string choice an
  // option's value or label, strings and custom parameters the text), sets
  // it (as a key at `time` when given) and tells the plug-in. A push button
  // ignores the text and is pressed.
  void setParam(std::string const& name, std::string const& text, std::optional<double> time = {});
  // Any instance-changed reason, delivered as a real host does.
  void changed(std::string const& name, ChangeReason reason, double time);
  // The current time moves: animated parameters are reported as time changes.
  void changeTime(double time);

  // The plug-in writes its private data into its parameters.
  void syncPrivateData();

  // The frames of the Source clip; they set the render's size and range.
  void setSource(Sequence source);
  // Connects a named input clip (SourceFrom and SourceTo of a transition,
  // a general context's other inputs) with its frames; without a Source, the
  // first one connected sets the render's size and range.
  void setInput(std::string const& clip, Sequence frames);
  // The names of the instance's input clips.
  std::vector<std::string> inputClips() const;
  // What clip preferences settled at the last render.
  ClipFormat clipFormat(std::string const& clip) const;
  RenderTrace const& lastRender() const;
  // The message the plug-in left on this instance (message suite v2).
  std::optional<Message> persistentMessage() const;
  ImageBuffer render(RenderRequest const& request);
  // Renders first..last inside one begin/end sequence render.
  std::vector<ImageBuffer> renderRange(int first, int last);
  // The same, handing each frame over as soon as it is rendered, so that a
  // long range is never held in memory; beforeFrame runs ahead of each render.
  void renderRange(int first, int last, std::function<void(int)> const& beforeFrame,
                   std::function<void(int, ImageBuffer&&)> const& afterFrame);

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
  // What the plug-in said at describe and describe in context; an empty
  // context means the default one (filter when described, else general).
  PropertySet const& descriptor() const;
  std::vector<std::string> contexts() const;  // described, in the host's order
  std::string const& defaultContext() const { return _defaultContext; }
  PropertySet const& contextDescriptor(std::string const& context = {}) const;
  std::vector<std::string> contextParamNames(std::string const& context = {}) const;
  PropertySet const& contextParam(std::string const& name, std::string const& context = {}) const;
  PropertySet const& contextClip(std::string const& name, std::string const& context = {}) const;
  Host& host() const { return _host; }

  std::unique_ptr<Instance> createInstance(std::string const& context = {});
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
  void describeIn(std::string const& context);
  EffectObject& contextObject(std::string const& context) const;
  Host& _host;
  void* _record;  // the plug-in's OfxPlugin
  std::string _identifier;
  unsigned int _major = 0;
  unsigned int _minor = 0;
  bool _loaded = false;
  std::unique_ptr<EffectObject> _descriptor;
  std::map<std::string, std::unique_ptr<EffectObject>> _contexts;
  std::string _defaultContext;
};

class Bundle {
 public:
  ~Bundle();  // unload every plug-in, then close the shared object
  std::filesystem::path const& path() const { return _path; }
  std::vector<std::unique_ptr<Plugin>> const& plugins() const { return _plugins; }
  Plugin& plugin(std::string const& identifier) const;
  // Plug-ins of the bundle the host cannot host, and why.
  struct Skipped {
    std::string plugin;  // its identifier, or "#index" without one
    std::string reason;
  };
  std::vector<Skipped> const& skipped() const { return _skipped; }

 private:
  friend class Host;
  Bundle() = default;
  std::filesystem::path _path;
  void* _library = nullptr;
  std::vector<std::unique_ptr<Plugin>> _plugins;
  std::vector<Skipped> _skipped;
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
  // plug-ins. Raises HostError for a missing or malformed bundle, and for one
  // none of whose plug-ins can be hosted.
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
