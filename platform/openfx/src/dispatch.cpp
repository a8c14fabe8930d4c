// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The one place where actions enter the layer and errors become status codes.
#include <cstring>
#include <new>

#include "platform/openfx/support_effect.h"
#include "suites.h"

namespace OFX::Private {

namespace {

// Turns the host's action calls into calls on the plugin factory or on an effect instance, and
// turns exceptions into status codes on the way back. mainEntryStr wraps dispatch, which first
// handles the actions that need no instance, then looks the instance up in the host's properties
// and forwards the rest. ImageEffect's constructor stores that pointer and its destructor clears
// it, so create must come before any instance action. gLoadCount counts load actions, so that the
// suites shared between plugins are dropped only with the last unload.
int gLoadCount = 0;

PropertySet effectProps(OfxImageEffectHandle handle) {
  OfxPropertySetHandle props = nullptr;
  throwSuiteStatusException(effectSuite().getPropertySet(handle, &props));
  return PropertySet(props);
}

// The cast from void* is valid because ImageEffect's constructor stored its own this, an
// ImageEffect*, and not a pointer to the derived class.
ImageEffect* instanceOf(OfxImageEffectHandle handle) {
  return static_cast<ImageEffect*>(effectProps(handle).propGetPointer(kOfxPropInstanceData));
}

// Any reason other than a plugin edit or a time change is reported as a user edit.
InstanceChangeReason reasonOf(std::string const& s) {
  if (s == kOfxChangePluginEdited) return eChangePluginEdit;
  if (s == kOfxChangeTime) return eChangeTime;
  return eChangeUserEdit;
}

OfxPointD scaleOf(PropertySet const& in) {
  return {in.propGetDouble(kOfxImageEffectPropRenderScale, 0), in.propGetDouble(kOfxImageEffectPropRenderScale, 1)};
}

OfxRectI windowOf(PropertySet const& in) {
  return {in.propGetInt(kOfxImageEffectPropRenderWindow, 0), in.propGetInt(kOfxImageEffectPropRenderWindow, 1),
          in.propGetInt(kOfxImageEffectPropRenderWindow, 2), in.propGetInt(kOfxImageEffectPropRenderWindow, 3)};
}

RenderArguments renderArgs(PropertySet const& in) {
  RenderArguments a;
  a.time = in.propGetDouble(kOfxPropTime);
  a.renderScale = scaleOf(in);
  a.renderWindow = windowOf(in);
  // Everything past time, scale and window is optional: older hosts lack it.
  a.fieldToRender = mapFieldStringToEnum(in.propGetString(kOfxImageEffectPropFieldToRender, 0, false));
  a.sequentialRenderStatus = in.propGetInt(kOfxImageEffectPropSequentialRenderStatus, 0, false) != 0;
  a.interactiveRenderStatus = in.propGetInt(kOfxImageEffectPropInteractiveRenderStatus, 0, false) != 0;
  a.renderQualityDraft = in.propGetInt(kOfxImageEffectPropRenderQualityDraft, 0, false) != 0;
  a.isEnabledOpenCLRender = in.propGetInt(kOfxImageEffectPropOpenCLEnabled, 0, false) != 0;
  a.isEnabledCudaRender = in.propGetInt(kOfxImageEffectPropCudaEnabled, 0, false) != 0;
  a.isEnabledMetalRender = in.propGetInt(kOfxImageEffectPropMetalEnabled, 0, false) != 0;
  // A queue or stream is fetched only when its flag is set; otherwise the field keeps its initial
  // value. The read does not raise, so an enabled path may still carry a null pointer.
  if (a.isEnabledOpenCLRender) a.pOpenCLCmdQ = in.propGetPointer(kOfxImageEffectPropOpenCLCommandQueue, 0, false);
  if (a.isEnabledCudaRender) a.pCudaStream = in.propGetPointer(kOfxImageEffectPropCudaStream, 0, false);
  if (a.isEnabledMetalRender) a.pMetalCmdQ = in.propGetPointer(kOfxImageEffectPropMetalCommandQueue, 0, false);
  return a;
}

OfxStatus dispatch(const char* action, const void* handle, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs,
                   PluginFactory& factory) {
  auto is = [action](const char* name) { return std::strcmp(action, name) == 0; };
  auto effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  // Only wraps the handle: the properties are read inside the branches for actions that bring
  // arguments.
  PropertySet in(inArgs);

  if (is(kOfxActionLoad)) {
    // The suites must be in place before factory.load() runs, since the plugin may already use
    // them there.
    loadAction();
    ++gLoadCount;
    factory.load();
    return kOfxStatOK;
  }
  if (is(kOfxActionUnload)) {
    // Reverse order of load: the plugin cleans up while the suites still work. With two plugins
    // loaded the count goes from 2 to 1 and the suites stay; the second unload reaches 0 and
    // releases them. The test for > 0 keeps a surplus unload from going negative.
    factory.unload();
    if (gLoadCount > 0 && --gLoadCount == 0) unloadAction();
    return kOfxStatOK;
  }
  if (is(kOfxActionDescribe)) {
    // The descriptor lives only for this action, and the clip and parameter descriptors it owns go
    // with it, so a factory must not keep pointers to them.
    ImageEffectDescriptor desc(effect);
    factory.describe(desc);
    return kOfxStatOK;
  }
  if (is(kOfxImageEffectActionDescribeInContext)) {
    ContextEnum context = mapContextStringToEnum(in.propGetString(kOfxImageEffectPropContext));
    ImageEffectDescriptor desc(effect);
    factory.describeInContext(desc, context);
    return kOfxStatOK;
  }
  if (is(kOfxActionCreateInstance)) {
    ContextEnum context = mapContextStringToEnum(effectProps(effect).propGetString(kOfxImageEffectPropContext));
    // The returned pointer is only tested here; later actions find the instance through the host's
    // instance data property.
    return factory.createInstance(effect, context) ? kOfxStatOK : kOfxStatFailed;
  }

  // The remaining actions need the instance created above.
  bool instanceAction = is(kOfxActionDestroyInstance) || is(kOfxActionInstanceChanged) ||
                        is(kOfxActionBeginInstanceEdit) || is(kOfxActionEndInstanceEdit) ||
                        is(kOfxActionPurgeCaches) || is(kOfxActionSyncPrivateData) ||
                        is(kOfxImageEffectActionRender) || is(kOfxImageEffectActionIsIdentity);
  // Actions the layer does not handle are answered before the instance lookup, so they neither
  // need an instance nor fail for want of one.
  if (!instanceAction) return kOfxStatReplyDefault;
  ImageEffect* instance = instanceOf(effect);
  if (!instance) return kOfxStatErrBadHandle;

  if (is(kOfxActionDestroyInstance)) {
    // The ImageEffect destructor also clears the stored pointer, so a later action on this handle
    // would get kOfxStatErrBadHandle.
    delete instance;
    return kOfxStatOK;
  }
  if (is(kOfxActionInstanceChanged)) {
    InstanceChangedArgs args;
    args.reason = reasonOf(in.propGetString(kOfxPropChangeReason));
    args.time = in.propGetDouble(kOfxPropTime);
    args.renderScale = scaleOf(in);
    std::string type = in.propGetString(kOfxPropType);
    std::string name = in.propGetString(kOfxPropName);
    if (type == kOfxTypeParameter) {
      instance->changedParam(args, name);
    } else if (type == kOfxTypeClip) {
      instance->changedClip(args, name);
    } else {
      return kOfxStatReplyDefault;
    }
    return kOfxStatOK;
  }
  if (is(kOfxActionBeginInstanceEdit)) {
    instance->beginEdit();
    return kOfxStatOK;
  }
  if (is(kOfxActionEndInstanceEdit)) {
    instance->endEdit();
    return kOfxStatOK;
  }
  if (is(kOfxActionPurgeCaches)) {
    instance->purgeCaches();
    return kOfxStatOK;
  }
  if (is(kOfxActionSyncPrivateData)) {
    instance->syncPrivateData();
    return kOfxStatOK;
  }
  if (is(kOfxImageEffectActionRender)) {
    instance->render(renderArgs(in));
    return kOfxStatOK;
  }
  // Is identity.
  IsIdentityArguments args;
  args.time = in.propGetDouble(kOfxPropTime);
  args.renderScale = scaleOf(in);
  args.renderWindow = windowOf(in);
  args.fieldToRender = mapFieldStringToEnum(in.propGetString(kOfxImageEffectPropFieldToRender, 0, false));
  Clip* clip = nullptr;
  double time = args.time;
  // Both conditions must hold: an effect that returns true without naming a clip is treated as not
  // identity. The outputs are written only after this test. time starts as the requested time, so
  // an effect needs to change it only to pass through another frame.
  if (!instance->isIdentity(args, clip, time) || !clip) return kOfxStatReplyDefault;
  PropertySet out(outArgs);
  out.propSetString(kOfxPropName, clip->name());
  out.propSetDouble(kOfxPropTime, time);
  return kOfxStatOK;
}

}  // namespace

OfxStatus mainEntryStr(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                       OfxPropertySetHandle outArgs, PluginFactory& factory) {
  if (!action) return kOfxStatErrBadHandle;
  try {
    return dispatch(action, handle, inArgs, outArgs, factory);
  } catch (Exception::Suite const& e) {
    // An exception must not reach the host as success, so one carrying kOfxStatOK is reported as a
    // plain failure.
    return e.status() == kOfxStatOK ? kOfxStatFailed : e.status();
  } catch (Exception::HostInadequate const&) {
    return kOfxStatErrMissingHostFeature;
  } catch (Exception::TypeRequest const&) {
    return kOfxStatErrValue;
  } catch (std::bad_alloc const&) {
    return kOfxStatErrMemory;
  } catch (...) {
    return kOfxStatFailed;
  }
}

}  // namespace OFX::Private
