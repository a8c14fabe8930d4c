// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <cstring>
#include <memory>
#include <new>

#include "platform/openfx/support_base.h"
#include "suites.h"

namespace OFX {

namespace {

// Holds the ground layer that the rest of the support code stands on: translation between enums
// and the standard's strings, conversion of host status codes into exceptions, property access,
// and the suite pointers obtained from the host. setHost must come first, then loadAction, which
// fetches the suites and records what the host says about itself; unloadAction drops both again.
// Property calls go through propSuite(), so they raise HostInadequate outside that span. The suite
// pointers and the host description are process-wide state, shared by the effects in the binary.
struct Pair {
  int value;
  const char* text;
};

// There is no row for eContextNone: it is what mapContextStringToEnum returns when the text
// matches no row.
constexpr Pair kContexts[] = {
    {eContextGenerator, kOfxImageEffectContextGenerator}, {eContextFilter, kOfxImageEffectContextFilter},
    {eContextTransition, kOfxImageEffectContextTransition}, {eContextPaint, kOfxImageEffectContextPaint},
    {eContextGeneral, kOfxImageEffectContextGeneral},     {eContextRetimer, kOfxImageEffectContextRetimer},
};
// eBitDepthCustom has no row and serves as the answer for unknown text. A depth added here also
// needs a size in bytesPerComponent in effect.cpp, otherwise pixel addresses for it come out null.
constexpr Pair kDepths[] = {
    {eBitDepthNone, kOfxBitDepthNone},     {eBitDepthUByte, kOfxBitDepthByte}, {eBitDepthUShort, kOfxBitDepthShort},
    {eBitDepthHalf, kOfxBitDepthHalf},     {eBitDepthFloat, kOfxBitDepthFloat},
};
constexpr Pair kComponents[] = {
    {ePixelComponentNone, kOfxImageComponentNone},
    {ePixelComponentRGBA, kOfxImageComponentRGBA},
    {ePixelComponentRGB, kOfxImageComponentRGB},
    {ePixelComponentAlpha, kOfxImageComponentAlpha},
};
constexpr Pair kFields[] = {
    {eFieldNone, kOfxImageFieldNone},   {eFieldBoth, kOfxImageFieldBoth},     {eFieldLower, kOfxImageFieldLower},
    {eFieldUpper, kOfxImageFieldUpper}, {eFieldSingle, kOfxImageFieldSingle}, {eFieldDoubled, kOfxImageFieldDoubled},
};

// A value without a row yields a literal rather than null, so callers can build a std::string from
// the result without checking. The text has static storage and needs no release.
template <size_t N>
const char* toText(Pair const (&table)[N], int value) {
  for (auto const& p : table)
    if (p.value == value) return p.text;
  return "";
}

// Compares whole strings, case included, and returns the caller's fallback when nothing matches,
// so unknown host text does not raise here.
template <size_t N>
int fromText(Pair const (&table)[N], std::string const& text, int otherwise) {
  for (auto const& p : table)
    if (text == p.text) return p.value;
  return otherwise;
}

// Filled by loadAction and destroyed by unloadAction; null outside that span.
std::unique_ptr<ImageEffectHostDescription> gHostDescription;

}  // namespace

const char* mapContextEnumToString(ContextEnum c) { return toText(kContexts, c); }
ContextEnum mapContextStringToEnum(std::string const& s) {
  return static_cast<ContextEnum>(fromText(kContexts, s, eContextNone));
}
const char* mapBitDepthEnumToString(BitDepthEnum d) { return toText(kDepths, d); }
// Unknown text becomes eBitDepthCustom, not eBitDepthNone, so a format the layer cannot name stays
// distinguishable from no format at all.
BitDepthEnum mapBitDepthStringToEnum(std::string const& s) {
  return static_cast<BitDepthEnum>(fromText(kDepths, s, eBitDepthCustom));
}
const char* mapPixelComponentEnumToString(PixelComponentEnum c) { return toText(kComponents, c); }
PixelComponentEnum mapPixelComponentStringToEnum(std::string const& s) {
  return static_cast<PixelComponentEnum>(fromText(kComponents, s, ePixelComponentCustom));
}
FieldEnum mapFieldStringToEnum(std::string const& s) { return static_cast<FieldEnum>(fromText(kFields, s, eFieldNone)); }

// The status is stored beside the message because mainEntryStr returns it to the host. Without a
// message of its own, the exception gets one holding the number.
Exception::Suite::Suite(OfxStatus status, std::string const& what)
    : std::runtime_error(what.empty() ? "OpenFX suite call failed with status " + std::to_string(status) : what),
      _status(status) {}

// The three reply codes are answers, not errors, so they pass like kOfxStatOK; a caller that must
// tell them apart has to look at the status first. Memory failure becomes std::bad_alloc, which
// mainEntryStr turns back into kOfxStatErrMemory.
void throwSuiteStatusException(OfxStatus status) {
  switch (status) {
    case kOfxStatOK:
    case kOfxStatReplyYes:
    case kOfxStatReplyNo:
    case kOfxStatReplyDefault:
      return;
    case kOfxStatErrMemory:
      throw std::bad_alloc();
    default:
      throw Exception::Suite(status);
  }
}

namespace {

// A failed call: raise when asked to, otherwise leave the caller's default.
void check(OfxStatus status, bool throwOnFailure, const char* property) {
  // Stricter than throwSuiteStatusException: here only kOfxStatOK counts as success, and a reply
  // code raises too if throwing was asked for.
  if (status == kOfxStatOK || !throwOnFailure) return;
  if (status == kOfxStatErrMemory) throw std::bad_alloc();
  throw Exception::Suite(status, std::string("property ") + property + ": status " + std::to_string(status));
}

}  // namespace

// n starts at 0, so a property the host does not have normally reads as empty when throwing is
// off, and loops over it do not run.
int PropertySet::propGetDimension(const char* property, bool throwOnFailure) const {
  int n = 0;
  check(Private::propSuite().propGetDimension(_handle, property, &n), throwOnFailure, property);
  return n;
}

void PropertySet::propReset(const char* property) {
  check(Private::propSuite().propReset(_handle, property), true, property);
}

// The wrappers take the value before the index, while the suite functions take the index first;
// keep the swap in mind when adding another one.
void PropertySet::propSetPointer(const char* property, void* value, int index, bool throwOnFailure) {
  check(Private::propSuite().propSetPointer(_handle, property, index, value), throwOnFailure, property);
}
void PropertySet::propSetString(const char* property, std::string const& value, int index, bool throwOnFailure) {
  check(Private::propSuite().propSetString(_handle, property, index, value.c_str()), throwOnFailure, property);
}
void PropertySet::propSetDouble(const char* property, double value, int index, bool throwOnFailure) {
  check(Private::propSuite().propSetDouble(_handle, property, index, value), throwOnFailure, property);
}
void PropertySet::propSetInt(const char* property, int value, int index, bool throwOnFailure) {
  check(Private::propSuite().propSetInt(_handle, property, index, value), throwOnFailure, property);
}

void* PropertySet::propGetPointer(const char* property, int index, bool throwOnFailure) const {
  void* v = nullptr;
  OfxStatus st = Private::propSuite().propGetPointer(_handle, property, index, &v);
  check(st, throwOnFailure, property);
  // After a failure that was not raised, whatever the host may have left in v is ignored and null
  // is returned.
  return st == kOfxStatOK ? v : nullptr;
}
std::string PropertySet::propGetString(const char* property, int index, bool throwOnFailure) const {
  char* v = nullptr;
  OfxStatus st = Private::propSuite().propGetString(_handle, property, index, &v);
  // A null string with an OK status is treated as kOfxStatErrValue, since constructing a
  // std::string from null is undefined. With throwing off, both cases end in an empty string.
  if (st != kOfxStatOK || !v) {
    check(st == kOfxStatOK ? kOfxStatErrValue : st, throwOnFailure, property);
    return {};
  }
  // The conversion to std::string copies the characters, so the result does not depend on how long
  // the host keeps its buffer.
  return v;
}
double PropertySet::propGetDouble(const char* property, int index, bool throwOnFailure) const {
  double v = 0;
  OfxStatus st = Private::propSuite().propGetDouble(_handle, property, index, &v);
  check(st, throwOnFailure, property);
  return st == kOfxStatOK ? v : 0.0;
}
int PropertySet::propGetInt(const char* property, int index, bool throwOnFailure) const {
  int v = 0;
  OfxStatus st = Private::propSuite().propGetInt(_handle, property, index, &v);
  check(st, throwOnFailure, property);
  return st == kOfxStatOK ? v : 0;
}

// Null before the first load and after the last unload. Each loadAction replaces the object, so do
// not keep the pointer across a load or unload.
ImageEffectHostDescription* getImageEffectHostDescription() { return gHostDescription.get(); }

namespace Private {

OfxHost* gHost = nullptr;
const OfxPropertySuiteV1* gPropSuite = nullptr;
const OfxImageEffectSuiteV1* gEffectSuite = nullptr;
const OfxParameterSuiteV1* gParamSuite = nullptr;
// Unlike the three suites above, the memory, thread and message suites may stay null after a
// successful load, so users must test them, as ImageEffect::sendMessage does.
const OfxMemorySuiteV1* gMemorySuite = nullptr;
const OfxMultiThreadSuiteV1* gThreadSuite = nullptr;
const OfxMessageSuiteV1* gMessageSuite = nullptr;

void setHost(OfxHost* host) { gHost = host; }

// Gives a reference or raises, which spares callers a null test. Destructors use the raw pointers
// instead, because an exception leaving a destructor ends the process.
const OfxPropertySuiteV1& propSuite() {
  if (!gPropSuite) throw Exception::HostInadequate("no property suite");
  return *gPropSuite;
}
const OfxImageEffectSuiteV1& effectSuite() {
  if (!gEffectSuite) throw Exception::HostInadequate("no image effect suite");
  return *gEffectSuite;
}
const OfxParameterSuiteV1& paramSuite() {
  if (!gParamSuite) throw Exception::HostInadequate("no parameter suite");
  return *gParamSuite;
}

namespace {

// Dereferences gHost unchecked; loadAction has tested it and its fetchSuite before the first call.
template <class S>
const S* fetch(const char* name, int version) {
  return static_cast<const S*>(gHost->fetchSuite(gHost->host, name, version));
}

// Needs gPropSuite to be set already, because the host's own properties are read through
// PropertySet.
std::unique_ptr<ImageEffectHostDescription> describeHost() {
  auto d = std::make_unique<ImageEffectHostDescription>();
  PropertySet host(gHost->host);
  // Hosts differ in what they define; a missing property keeps the default.
  auto flag = [&](const char* name, bool& out) { out = host.propGetInt(name, 0, false) != 0; };
  // Reads a string list of the length the host reports; a missing property has length 0 and gives
  // an empty vector.
  auto strings = [&](const char* name) {
    std::vector<std::string> values;
    int n = host.propGetDimension(name, false);
    for (int i = 0; i < n; ++i) values.push_back(host.propGetString(name, i, false));
    return values;
  };
  d->hostName = host.propGetString(kOfxPropName, 0, false);
  d->hostLabel = host.propGetString(kOfxPropLabel, 0, false);
  int nVersion = host.propGetDimension(kOfxPropVersion, false);
  // Each part is read only if the reported count covers it. With a two-part version such as 2.1,
  // major becomes 2, minor becomes 1 and versionMicro keeps its initial value.
  if (nVersion > 0) d->versionMajor = host.propGetInt(kOfxPropVersion, 0, false);
  if (nVersion > 1) d->versionMinor = host.propGetInt(kOfxPropVersion, 1, false);
  if (nVersion > 2) d->versionMicro = host.propGetInt(kOfxPropVersion, 2, false);
  d->versionLabel = host.propGetString(kOfxPropVersionLabel, 0, false);
  int nApi = host.propGetDimension(kOfxPropAPIVersion, false);
  if (nApi > 0) d->APIVersionMajor = host.propGetInt(kOfxPropAPIVersion, 0, false);
  if (nApi > 1) d->APIVersionMinor = host.propGetInt(kOfxPropAPIVersion, 1, false);
  flag(kOfxImageEffectHostPropIsBackground, d->hostIsBackground);
  flag(kOfxImageEffectPropSupportsOverlays, d->supportsOverlays);
  flag(kOfxImageEffectPropSupportsMultiResolution, d->supportsMultiResolution);
  flag(kOfxImageEffectPropSupportsTiles, d->supportsTiles);
  flag(kOfxImageEffectPropTemporalClipAccess, d->temporalClipAccess);
  flag(kOfxImageEffectPropSupportsMultipleClipDepths, d->supportsMultipleClipDepths);
  flag(kOfxImageEffectPropSupportsMultipleClipPARs, d->supportsMultipleClipPARs);
  flag(kOfxImageEffectPropSetableFrameRate, d->supportsSetableFrameRate);
  flag(kOfxImageEffectPropSetableFielding, d->supportsSetableFielding);
  flag(kOfxParamHostPropSupportsStringAnimation, d->supportsStringAnimation);
  flag(kOfxParamHostPropSupportsCustomInteract, d->supportsCustomInteract);
  flag(kOfxParamHostPropSupportsChoiceAnimation, d->supportsChoiceAnimation);
  flag(kOfxParamHostPropSupportsBooleanAnimation, d->supportsBooleanAnimation);
  flag(kOfxParamHostPropSupportsCustomAnimation, d->supportsCustomAnimation);
  // The GPU properties hold text, not ints, and anything other than exactly "true", a missing
  // property included, counts as unsupported.
  d->supportsOpenCLRender = host.propGetString(kOfxImageEffectPropOpenCLRenderSupported, 0, false) == "true";
  d->supportsCudaRender = host.propGetString(kOfxImageEffectPropCudaRenderSupported, 0, false) == "true";
  d->supportsMetalRender = host.propGetString(kOfxImageEffectPropMetalRenderSupported, 0, false) == "true";
  d->maxParameters = host.propGetInt(kOfxParamHostPropMaxParameters, 0, false);
  d->maxPages = host.propGetInt(kOfxParamHostPropMaxPages, 0, false);
  d->pageRowCount = host.propGetInt(kOfxParamHostPropPageRowColumnCount, 0, false);
  d->pageColumnCount = host.propGetInt(kOfxParamHostPropPageRowColumnCount, 1, false);
  // Names the tables do not know are kept as the fallback enum value, so a list has as many
  // entries as the host reported and may contain eContextNone or the custom values.
  for (auto const& s : strings(kOfxImageEffectPropSupportedContexts))
    d->supportedContexts.push_back(mapContextStringToEnum(s));
  for (auto const& s : strings(kOfxImageEffectPropSupportedPixelDepths))
    d->supportedPixelDepths.push_back(mapBitDepthStringToEnum(s));
  for (auto const& s : strings(kOfxImageEffectPropSupportedComponents))
    d->supportedComponents.push_back(mapPixelComponentStringToEnum(s));
  return d;
}

}  // namespace

void loadAction() {
  if (!gHost || !gHost->fetchSuite) throw Exception::HostInadequate("the host did not hand itself over");
  gPropSuite = fetch<OfxPropertySuiteV1>(kOfxPropertySuite, 1);
  gEffectSuite = fetch<OfxImageEffectSuiteV1>(kOfxImageEffectSuite, 1);
  gParamSuite = fetch<OfxParameterSuiteV1>(kOfxParameterSuite, 1);
  gMemorySuite = fetch<OfxMemorySuiteV1>(kOfxMemorySuite, 1);
  gThreadSuite = fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite, 1);
  gMessageSuite = fetch<OfxMessageSuiteV1>(kOfxMessageSuite, 1);
  // Has to precede describeHost, which cannot read anything without the property suite. The other
  // three suites are optional and are not tested.
  if (!gPropSuite || !gEffectSuite || !gParamSuite)
    throw Exception::HostInadequate("the host lacks the property, image effect or parameter suite");
  gHostDescription = describeHost();
}

// gHost is left in place, so a later load action can fetch the suites again. Nulling the pointers
// is what lets ~Image and ~ImageEffect notice that the host's suites are gone.
void unloadAction() {
  gHostDescription.reset();
  gPropSuite = nullptr;
  gEffectSuite = nullptr;
  gParamSuite = nullptr;
  gMemorySuite = nullptr;
  gThreadSuite = nullptr;
  gMessageSuite = nullptr;
}

}  // namespace Private
}  // namespace OFX
