// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// The effect side of the support classes: the descriptor an effect fills in
// describe and describe-in-context, the argument records of the actions, the
// effect instance base class and the plug-in factory. A plug-in defines
// OFX::Plugin::getPluginIDs; the layer supplies the exported entry points
// OfxGetNumberOfPlugins and OfxGetPlugin and dispatches every action.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/openfx/support_base.h"
#include "platform/openfx/support_clip.h"
#include "platform/openfx/support_params.h"

namespace OFX {

class ImageEffectDescriptor {
public:
  explicit ImageEffectDescriptor(OfxImageEffectHandle handle);
  ~ImageEffectDescriptor();
  ImageEffectDescriptor(ImageEffectDescriptor const&) = delete;
  ImageEffectDescriptor& operator=(ImageEffectDescriptor const&) = delete;

  PropertySet& getPropertySet() { return _props; }

  void setLabel(std::string const& label);
  void setLabels(std::string const& label, std::string const& shortLabel, std::string const& longLabel);
  void setPluginGrouping(std::string const& grouping);
  void setPluginDescription(std::string const& description);
  void addSupportedContext(ContextEnum context);
  void addSupportedBitDepth(BitDepthEnum depth);
  void setSingleInstance(bool on);
  void setHostFrameThreading(bool on);
  void setSupportsMultiResolution(bool on);
  void setSupportsTiles(bool on);
  void setTemporalClipAccess(bool on);
  void setRenderTwiceAlways(bool on);
  void setSupportsMultipleClipDepths(bool on);
  void setSupportsMultipleClipPARs(bool on);
  void setRenderThreadSafety(const char* safety);
  // GPU and spatial-awareness switches: hosts without these extensions may
  // not know the properties, so a refusal is ignored.
  void setSupportsOpenCLRender(bool on);
  void setSupportsCudaRender(bool on);
  void setSupportsMetalRender(bool on);
  void setNoSpatialAwareness(bool on);

  ClipDescriptor* defineClip(std::string const& name);

  IntParamDescriptor* defineIntParam(std::string const& name);
  DoubleParamDescriptor* defineDoubleParam(std::string const& name);
  BooleanParamDescriptor* defineBooleanParam(std::string const& name);
  ChoiceParamDescriptor* defineChoiceParam(std::string const& name);
  GroupParamDescriptor* defineGroupParam(std::string const& name);
  PageParamDescriptor* definePageParam(std::string const& name);
  PushButtonParamDescriptor* definePushButtonParam(std::string const& name);

private:
  OfxImageEffectHandle _handle = nullptr;
  OfxParamSetHandle _paramSet = nullptr;
  PropertySet _props;
  std::map<std::string, std::unique_ptr<ClipDescriptor>> _clips;
  std::map<std::string, std::unique_ptr<ParamDescriptor>> _params;

  template <class D>
  D* defineParam(std::string const& name, ParamTypeEnum type);
};

struct RenderArguments {
  double time = 0;
  OfxPointD renderScale{1.0, 1.0};
  OfxRectI renderWindow{};
  FieldEnum fieldToRender = eFieldNone;
  bool sequentialRenderStatus = false;
  bool interactiveRenderStatus = false;
  bool renderQualityDraft = false;
  bool isEnabledOpenCLRender = false;
  bool isEnabledCudaRender = false;
  bool isEnabledMetalRender = false;
  void* pOpenCLCmdQ = nullptr;
  void* pCudaStream = nullptr;
  void* pMetalCmdQ = nullptr;
};

struct IsIdentityArguments {
  double time = 0;
  OfxPointD renderScale{1.0, 1.0};
  OfxRectI renderWindow{};
  FieldEnum fieldToRender = eFieldNone;
};

struct InstanceChangedArgs {
  InstanceChangeReason reason = eChangeUserEdit;
  double time = 0;
  OfxPointD renderScale{1.0, 1.0};
};

// Base of every effect instance. The layer creates one through the factory
// at the create-instance action and deletes it at destroy-instance.
class ImageEffect {
public:
  explicit ImageEffect(OfxImageEffectHandle handle);
  virtual ~ImageEffect();
  ImageEffect(ImageEffect const&) = delete;
  ImageEffect& operator=(ImageEffect const&) = delete;

  OfxImageEffectHandle getHandle() const { return _handle; }
  ContextEnum getContext() const { return _context; }
  PropertySet& getPropertySet() { return _props; }

  // The clip of that name, owned by this effect. The fetch functions may be
  // called from any thread.
  Clip* fetchClip(std::string const& name);
  // The parameter of that name and kind, owned by this effect; null when the
  // host has no parameter of that name or it is of another kind.
  IntParam* fetchIntParam(std::string const& name);
  DoubleParam* fetchDoubleParam(std::string const& name);
  BooleanParam* fetchBooleanParam(std::string const& name);
  ChoiceParam* fetchChoiceParam(std::string const& name);
  GroupParam* fetchGroupParam(std::string const& name);
  PageParam* fetchPageParam(std::string const& name);
  PushButtonParam* fetchPushButtonParam(std::string const& name);
  bool paramExists(std::string const& name) const;

  // A message to the host's user or log; quietly dropped when the host has
  // no message suite.
  void sendMessage(MessageTypeEnum type, std::string const& id, std::string const& message);
  // True when the host asks the running render to stop.
  bool abort() const;

  virtual void render(RenderArguments const& args) = 0;
  virtual bool isIdentity(IsIdentityArguments const& args, Clip*& identityClip, double& identityTime);
  virtual void purgeCaches();
  virtual void syncPrivateData();
  virtual void beginEdit();
  virtual void endEdit();
  virtual void changedParam(InstanceChangedArgs const& args, std::string const& paramName);
  virtual void changedClip(InstanceChangedArgs const& args, std::string const& clipName);

private:
  OfxImageEffectHandle _handle;
  OfxParamSetHandle _paramSet = nullptr;
  PropertySet _props;
  ContextEnum _context = eContextNone;
  // Guards the two caches: hosts may run actions on several threads at once.
  mutable std::mutex _fetchMutex;
  std::map<std::string, std::unique_ptr<Clip>> _clips;
  std::map<std::string, std::unique_ptr<Param>> _params;

  template <class P>
  P* fetchParam(std::string const& name, ParamTypeEnum type);
};

class PluginFactory {
public:
  virtual ~PluginFactory() = default;
  virtual void load() {}
  virtual void unload() {}
  virtual void describe(ImageEffectDescriptor& desc) = 0;
  virtual void describeInContext(ImageEffectDescriptor& desc, ContextEnum context) = 0;
  virtual ImageEffect* createInstance(OfxImageEffectHandle handle, ContextEnum context) = 0;
  virtual std::string const& getID() const = 0;
  virtual std::string const& getUID() const = 0;
  virtual unsigned int getMajorVersion() const = 0;
  virtual unsigned int getMinorVersion() const = 0;
  virtual OfxPluginEntryPoint* getMainEntry() = 0;
};

namespace Private {
// Runs one action for `factory`; every exception becomes a status code.
OfxStatus mainEntryStr(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                       OfxPropertySetHandle outArgs, PluginFactory& factory);
}  // namespace Private

// Keeps the identity of plug-in T and gives it an entry point of its own.
template <class T>
class PluginFactoryHelper : public PluginFactory {
public:
  PluginFactoryHelper(std::string const& id, unsigned int major, unsigned int minor)
      : _id(id), _uid(id + "." + std::to_string(major) + "." + std::to_string(minor)), _major(major), _minor(minor) {
    _self = this;
  }
  ~PluginFactoryHelper() override {
    if (_self == this) _self = nullptr;
  }
  std::string const& getID() const override { return _id; }
  std::string const& getUID() const override { return _uid; }
  unsigned int getMajorVersion() const override { return _major; }
  unsigned int getMinorVersion() const override { return _minor; }
  OfxPluginEntryPoint* getMainEntry() override { return &mainEntry; }

private:
  std::string _id;
  std::string _uid;
  unsigned int _major;
  unsigned int _minor;
  static inline PluginFactory* _self = nullptr;

  static OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                             OfxPropertySetHandle outArgs) {
    if (!_self) return kOfxStatErrFatal;
    return Private::mainEntryStr(action, handle, inArgs, outArgs, *_self);
  }
};

namespace Plugin {
// Defined by the plug-in: appends the bundle's factories to `ids`.
void getPluginIDs(std::vector<PluginFactory*>& ids);
}  // namespace Plugin

}  // namespace OFX
