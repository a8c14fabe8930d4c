// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// Foundations of the OpenFX support classes (namespace OFX): the enums the
// classes speak in, the exceptions they raise, a checked wrapper of one
// property set, and the host description kept from the load action.
//
// Error rule for the whole support layer: a failed suite call raises
// OFX::Exception::Suite carrying the host's status (kOfxStatErrMemory raises
// std::bad_alloc); the action dispatch turns every exception into a status
// code, so nothing ever propagates into the host.

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/openfx/ofx_core.h"
#include "platform/openfx/ofx_gpu_render.h"
#include "platform/openfx/ofx_image_effect.h"
#include "platform/openfx/ofx_memory.h"
#include "platform/openfx/ofx_message.h"
#include "platform/openfx/ofx_multithread.h"
#include "platform/openfx/ofx_param.h"
#include "platform/openfx/ofx_property.h"

namespace OFX {

enum ContextEnum {
  eContextNone,
  eContextGenerator,
  eContextFilter,
  eContextTransition,
  eContextPaint,
  eContextGeneral,
  eContextRetimer
};

enum BitDepthEnum { eBitDepthNone, eBitDepthUByte, eBitDepthUShort, eBitDepthHalf, eBitDepthFloat, eBitDepthCustom };

enum PixelComponentEnum {
  ePixelComponentNone,
  ePixelComponentRGBA,
  ePixelComponentRGB,
  ePixelComponentAlpha,
  ePixelComponentCustom
};

enum FieldEnum { eFieldNone, eFieldBoth, eFieldLower, eFieldUpper, eFieldSingle, eFieldDoubled };

enum InstanceChangeReason { eChangeUserEdit, eChangePluginEdit, eChangeTime };

enum MessageTypeEnum { eMessageFatal, eMessageError, eMessageWarning, eMessageMessage, eMessageLog, eMessageQuestion };

// Conversions between the enums and the standard's strings. The *FromString
// functions answer the "None" or "Custom" member for text they do not know.
const char* mapContextEnumToString(ContextEnum c);
ContextEnum mapContextStringToEnum(std::string const& s);
const char* mapBitDepthEnumToString(BitDepthEnum d);
BitDepthEnum mapBitDepthStringToEnum(std::string const& s);
const char* mapPixelComponentEnumToString(PixelComponentEnum c);
PixelComponentEnum mapPixelComponentStringToEnum(std::string const& s);
FieldEnum mapFieldStringToEnum(std::string const& s);

namespace Exception {

// A suite call failed; status() is what the host answered.
class Suite : public std::runtime_error {
public:
  explicit Suite(OfxStatus status, std::string const& what = {});
  OfxStatus status() const { return _status; }

private:
  OfxStatus _status;
};

// A handle or property was asked for as the wrong kind of object.
class TypeRequest : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The host lacks a suite or feature the layer needs.
class HostInadequate : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

}  // namespace Exception

// Raises Exception::Suite for any status but OK and the three replies;
// kOfxStatErrMemory raises std::bad_alloc.
void throwSuiteStatusException(OfxStatus status);

// One property set of the host. Getters and setters raise
// Exception::Suite on failure unless throwOnFailure is false, in which case a
// failed get answers the type's zero value and a failed set is ignored.
class PropertySet {
public:
  explicit PropertySet(OfxPropertySetHandle handle = nullptr) : _handle(handle) {}
  OfxPropertySetHandle propSetHandle() const { return _handle; }
  void propSetHandle(OfxPropertySetHandle handle) { _handle = handle; }

  int propGetDimension(const char* property, bool throwOnFailure = true) const;
  void propReset(const char* property);

  void propSetPointer(const char* property, void* value, int index = 0, bool throwOnFailure = true);
  void propSetString(const char* property, std::string const& value, int index = 0, bool throwOnFailure = true);
  void propSetDouble(const char* property, double value, int index = 0, bool throwOnFailure = true);
  void propSetInt(const char* property, int value, int index = 0, bool throwOnFailure = true);

  void* propGetPointer(const char* property, int index = 0, bool throwOnFailure = true) const;
  std::string propGetString(const char* property, int index = 0, bool throwOnFailure = true) const;
  double propGetDouble(const char* property, int index = 0, bool throwOnFailure = true) const;
  int propGetInt(const char* property, int index = 0, bool throwOnFailure = true) const;

private:
  OfxPropertySetHandle _handle;
};

// What the host said about itself, read once at the load action.
struct ImageEffectHostDescription {
  std::string hostName;
  std::string hostLabel;
  int versionMajor = 0;
  int versionMinor = 0;
  int versionMicro = 0;
  std::string versionLabel;
  int APIVersionMajor = 1;
  int APIVersionMinor = 0;
  bool hostIsBackground = false;
  bool supportsOverlays = false;
  bool supportsMultiResolution = false;
  bool supportsTiles = false;
  bool temporalClipAccess = false;
  bool supportsMultipleClipDepths = false;
  bool supportsMultipleClipPARs = false;
  bool supportsSetableFrameRate = false;
  bool supportsSetableFielding = false;
  bool supportsStringAnimation = false;
  bool supportsCustomInteract = false;
  bool supportsChoiceAnimation = false;
  bool supportsBooleanAnimation = false;
  bool supportsCustomAnimation = false;
  bool supportsOpenCLRender = false;
  bool supportsCudaRender = false;
  bool supportsMetalRender = false;
  int maxParameters = -1;
  int maxPages = 0;
  int pageRowCount = 0;
  int pageColumnCount = 0;
  std::vector<ContextEnum> supportedContexts;
  std::vector<BitDepthEnum> supportedPixelDepths;
  std::vector<PixelComponentEnum> supportedComponents;
};

// The host's description; null before the load action has run.
ImageEffectHostDescription* getImageEffectHostDescription();

}  // namespace OFX
