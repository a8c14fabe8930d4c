// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/openfx/support_params.h"
#include "suites.h"

namespace OFX {

namespace {

// Turns typed calls on plug-in parameters into reads and writes on the host's OFX suites.
// Descriptor classes fill the property set that declares a parameter, while instance classes also
// hold a parameter handle. Labels, hints, flags and choice options go through the property set in
// both families; the values of instances go through the parameter suite, and its status codes pass
// through throwSuiteStatusException. Integer, boolean and choice values share one set of int
// helpers, and doubles have their own calls. The parameter state written here goes to the host, so
// a getter asks the host again on each call.
struct TypeName {
  ParamTypeEnum type;
  const char* text;
};
// Both mapping functions below search this table from the top, so one row serves both directions.
// A parameter type without a row maps to an empty string one way and to eDummyParam the other.
constexpr TypeName kTypes[] = {
    {eIntParam, kOfxParamTypeInteger},   {eDoubleParam, kOfxParamTypeDouble}, {eBooleanParam, kOfxParamTypeBoolean},
    {eChoiceParam, kOfxParamTypeChoice}, {eGroupParam, kOfxParamTypeGroup},   {ePageParam, kOfxParamTypePage},
    {ePushButtonParam, kOfxParamTypePushButton},
};

// Shared by descriptors and instances, so that both write the same three properties. Each text is
// written as given: an empty short or long label is not replaced by the main one.
void setLabelsOn(PropertySet& props, std::string const& label, std::string const& shortLabel,
                 std::string const& longLabel) {
  props.propSetString(kOfxPropLabel, label);
  props.propSetString(kOfxPropShortLabel, shortLabel);
  props.propSetString(kOfxPropLongLabel, longLabel);
}

}  // namespace

// The result points at a constant string from the table, so the caller must not free it. A type
// outside the table gives an empty string, not null.
const char* mapParamTypeEnumToString(ParamTypeEnum t) {
  for (auto const& p : kTypes)
    if (p.type == t) return p.text;
  return "";
}

// The comparison is exact, including case. Text that matches no row gives eDummyParam instead of
// an exception, so callers have to test for that value.
ParamTypeEnum mapParamTypeStringToEnum(std::string const& s) {
  for (auto const& p : kTypes)
    if (s == p.text) return p.type;
  return eDummyParam;
}

// ---- descriptors ----

ParamDescriptor::ParamDescriptor(std::string name, ParamTypeEnum type, OfxPropertySetHandle props)
    : _name(std::move(name)), _type(type), _props(props) {}

void ParamDescriptor::setLabel(std::string const& label) { _props.propSetString(kOfxPropLabel, label); }
void ParamDescriptor::setLabels(std::string const& label, std::string const& shortLabel,
                                std::string const& longLabel) {
  setLabelsOn(_props, label, shortLabel, longLabel);
}
void ParamDescriptor::setScriptName(std::string const& name) { _props.propSetString(kOfxParamPropScriptName, name); }
void ParamDescriptor::setHint(std::string const& hint) { _props.propSetString(kOfxParamPropHint, hint); }
void ParamDescriptor::setIsSecret(bool secret) { _props.propSetInt(kOfxParamPropSecret, secret ? 1 : 0); }
void ParamDescriptor::setEnabled(bool enabled) { _props.propSetInt(kOfxParamPropEnabled, enabled ? 1 : 0); }
// The link to the group is its name, written as a string property. No pointer to the group
// descriptor is kept here, so the name has to be the one the group was defined with.
void ParamDescriptor::setParent(GroupParamDescriptor const& group) {
  _props.propSetString(kOfxParamPropParent, group.getName());
}

// Only descriptors built on ValueParamDescriptor get this switch: int, double, boolean and choice.
// Groups, pages and push buttons derive straight from ParamDescriptor. Flags are stored as 0 or 1
// because the OFX property suite has no boolean type.
void ValueParamDescriptor::setAnimates(bool animates) { _props.propSetInt(kOfxParamPropAnimates, animates ? 1 : 0); }

IntParamDescriptor::IntParamDescriptor(std::string name, OfxPropertySetHandle props)
    : ValueParamDescriptor(std::move(name), eIntParam, props) {}
void IntParamDescriptor::setDefault(int value) { _props.propSetInt(kOfxParamPropDefault, value); }
// These are the limits of the value itself. The display range below uses two other properties, so
// setting one range leaves the other as it was.
void IntParamDescriptor::setRange(int min, int max) {
  _props.propSetInt(kOfxParamPropMin, min);
  _props.propSetInt(kOfxParamPropMax, max);
}
// Limits for the host's user interface, such as the span of a slider, and not for the value.
void IntParamDescriptor::setDisplayRange(int min, int max) {
  _props.propSetInt(kOfxParamPropDisplayMin, min);
  _props.propSetInt(kOfxParamPropDisplayMax, max);
}

DoubleParamDescriptor::DoubleParamDescriptor(std::string name, OfxPropertySetHandle props)
    : ValueParamDescriptor(std::move(name), eDoubleParam, props) {}
// Defaults and ranges of a double parameter are double properties. The property calls are typed,
// so they must not be written with propSetInt as the integer parameter's are.
void DoubleParamDescriptor::setDefault(double value) { _props.propSetDouble(kOfxParamPropDefault, value); }
void DoubleParamDescriptor::setRange(double min, double max) {
  _props.propSetDouble(kOfxParamPropMin, min);
  _props.propSetDouble(kOfxParamPropMax, max);
}
void DoubleParamDescriptor::setDisplayRange(double min, double max) {
  _props.propSetDouble(kOfxParamPropDisplayMin, min);
  _props.propSetDouble(kOfxParamPropDisplayMax, max);
}

BooleanParamDescriptor::BooleanParamDescriptor(std::string name, OfxPropertySetHandle props)
    : ValueParamDescriptor(std::move(name), eBooleanParam, props) {}
void BooleanParamDescriptor::setDefault(bool value) { _props.propSetInt(kOfxParamPropDefault, value ? 1 : 0); }

ChoiceParamDescriptor::ChoiceParamDescriptor(std::string name, OfxPropertySetHandle props)
    : ValueParamDescriptor(std::move(name), eChoiceParam, props) {}
// The default is the zero-based position of an option, not its text, so the order of the
// appendOption calls decides which entry it means.
void ChoiceParamDescriptor::setDefault(int index) { _props.propSetInt(kOfxParamPropDefault, index); }
// The options are one multi-valued string property whose dimension is the option count. Writing at
// index n, one past the last entry, extends it: with two options present n is 2, and the new one
// becomes option 2.
void ChoiceParamDescriptor::appendOption(std::string const& option) {
  int n = _props.propGetDimension(kOfxParamPropChoiceOption);
  _props.propSetString(kOfxParamPropChoiceOption, option, n);
}
int ChoiceParamDescriptor::getNOptions() { return _props.propGetDimension(kOfxParamPropChoiceOption); }

GroupParamDescriptor::GroupParamDescriptor(std::string name, OfxPropertySetHandle props)
    : ParamDescriptor(std::move(name), eGroupParam, props) {}
void GroupParamDescriptor::setOpen(bool open) { _props.propSetInt(kOfxParamPropGroupOpen, open ? 1 : 0); }

PageParamDescriptor::PageParamDescriptor(std::string name, OfxPropertySetHandle props)
    : ParamDescriptor(std::move(name), ePageParam, props) {}
// A page lists its children by name, in the order of the calls. As with choice options, the
// current dimension is the next free index, so the first child goes to 0 and the second to 1.
void PageParamDescriptor::addChild(ParamDescriptor const& param) {
  int n = _props.propGetDimension(kOfxParamPropPageChild);
  _props.propSetString(kOfxParamPropPageChild, param.getName(), n);
}

PushButtonParamDescriptor::PushButtonParamDescriptor(std::string name, OfxPropertySetHandle props)
    : ParamDescriptor(std::move(name), ePushButtonParam, props) {}

// ---- instances ----

Param::Param(std::string name, ParamTypeEnum type, OfxParamHandle handle, OfxPropertySetHandle props)
    : _name(std::move(name)), _type(type), _handle(handle), _props(props) {}

void Param::setLabel(std::string const& label) { _props.propSetString(kOfxPropLabel, label); }
void Param::setLabels(std::string const& label, std::string const& shortLabel, std::string const& longLabel) {
  setLabelsOn(_props, label, shortLabel, longLabel);
}
std::string Param::getLabel() const { return _props.propGetString(kOfxPropLabel); }
void Param::setHint(std::string const& hint) { _props.propSetString(kOfxParamPropHint, hint); }
void Param::setEnabled(bool enabled) { _props.propSetInt(kOfxParamPropEnabled, enabled ? 1 : 0); }
// Reads the flag back from the host's property set, where any non-zero number counts as true.
bool Param::getIsEnable() const { return _props.propGetInt(kOfxParamPropEnabled) != 0; }
void Param::setIsSecret(bool secret) { _props.propSetInt(kOfxParamPropSecret, secret ? 1 : 0); }
bool Param::getIsSecret() const { return _props.propGetInt(kOfxParamPropSecret) != 0; }

namespace {

// The value arguments of the parameter suite are variadic, so the compiler does not check the
// pointer type. The host writes an int through it, which makes this helper right for integer,
// boolean and choice parameters but not for doubles.
int getInt(OfxParamHandle h) {
  int v = 0;
  throwSuiteStatusException(Private::paramSuite().paramGetValue(h, &v));
  return v;
}
// The time goes to the host unchanged, in the time units of the OFX host; only the value pointer
// is variadic.
int getIntAt(OfxParamHandle h, double t) {
  int v = 0;
  throwSuiteStatusException(Private::paramSuite().paramGetValueAtTime(h, t, &v));
  return v;
}
// The value travels as a variadic int, so the parameter type must stay int. A double passed in its
// place would be read wrongly by the host.
void setInt(OfxParamHandle h, int v) { throwSuiteStatusException(Private::paramSuite().paramSetValue(h, v)); }
void setIntAt(OfxParamHandle h, double t, int v) {
  throwSuiteStatusException(Private::paramSuite().paramSetValueAtTime(h, t, v));
}

}  // namespace

IntParam::IntParam(std::string name, OfxParamHandle handle, OfxPropertySetHandle props)
    : Param(std::move(name), eIntParam, handle, props) {}
int IntParam::getValue() const { return getInt(_handle); }
int IntParam::getValueAtTime(double time) const { return getIntAt(_handle, time); }
void IntParam::setValue(int value) { setInt(_handle, value); }
void IntParam::setValueAtTime(double time, int value) { setIntAt(_handle, time, value); }

DoubleParam::DoubleParam(std::string name, OfxParamHandle handle, OfxPropertySetHandle props)
    : Param(std::move(name), eDoubleParam, handle, props) {}
// Needs a double of its own: the host writes a full double through the pointer, and the int used
// by getInt would be too small for it.
double DoubleParam::getValue() const {
  double v = 0;
  throwSuiteStatusException(Private::paramSuite().paramGetValue(_handle, &v));
  return v;
}
double DoubleParam::getValueAtTime(double time) const {
  double v = 0;
  throwSuiteStatusException(Private::paramSuite().paramGetValueAtTime(_handle, time, &v));
  return v;
}
// No conversion happens across the variadic call, so the argument has to be a double already. An
// integer literal put here directly would reach the host as an int.
void DoubleParam::setValue(double value) {
  throwSuiteStatusException(Private::paramSuite().paramSetValue(_handle, value));
}
void DoubleParam::setValueAtTime(double time, double value) {
  throwSuiteStatusException(Private::paramSuite().paramSetValueAtTime(_handle, time, value));
}

BooleanParam::BooleanParam(std::string name, OfxParamHandle handle, OfxPropertySetHandle props)
    : Param(std::move(name), eBooleanParam, handle, props) {}
// The host holds booleans as ints. Any non-zero value reads as true, while the setters below write
// exactly 0 or 1.
bool BooleanParam::getValue() const { return getInt(_handle) != 0; }
bool BooleanParam::getValueAtTime(double time) const { return getIntAt(_handle, time) != 0; }
void BooleanParam::setValue(bool value) { setInt(_handle, value ? 1 : 0); }
void BooleanParam::setValueAtTime(double time, bool value) { setIntAt(_handle, time, value ? 1 : 0); }

ChoiceParam::ChoiceParam(std::string name, OfxParamHandle handle, OfxPropertySetHandle props)
    : Param(std::move(name), eChoiceParam, handle, props) {}
// The value of a choice is the zero-based index of the selected option. Use getOption to turn it
// into text.
int ChoiceParam::getValue() const { return getInt(_handle); }
int ChoiceParam::getValueAtTime(double time) const { return getIntAt(_handle, time); }
void ChoiceParam::setValue(int index) { setInt(_handle, index); }
void ChoiceParam::setValueAtTime(double time, int index) { setIntAt(_handle, time, index); }
int ChoiceParam::getNOptions() const { return _props.propGetDimension(kOfxParamPropChoiceOption); }
// The index is passed on as it is, with no range check here; existing options run from 0 to
// getNOptions() - 1. The output string is assigned after the property call returns, so it keeps
// its old text if that call throws.
void ChoiceParam::getOption(int index, std::string& option) const {
  option = _props.propGetString(kOfxParamPropChoiceOption, index);
}
// To replace a list, call this before appendOption, which adds after the entries still present.
// The selected index is a separate value that this call does not set, so a caller that changes the
// list also has to decide on the selection.
void ChoiceParam::resetOptions() { _props.propReset(kOfxParamPropChoiceOption); }
void ChoiceParam::appendOption(std::string const& option) {
  int n = _props.propGetDimension(kOfxParamPropChoiceOption);
  _props.propSetString(kOfxParamPropChoiceOption, option, n);
}

GroupParam::GroupParam(std::string name, OfxParamHandle handle, OfxPropertySetHandle props)
    : Param(std::move(name), eGroupParam, handle, props) {}
PageParam::PageParam(std::string name, OfxParamHandle handle, OfxPropertySetHandle props)
    : Param(std::move(name), ePageParam, handle, props) {}
PushButtonParam::PushButtonParam(std::string name, OfxParamHandle handle, OfxPropertySetHandle props)
    : Param(std::move(name), ePushButtonParam, handle, props) {}

}  // namespace OFX
