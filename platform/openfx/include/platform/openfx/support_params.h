// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// Parameter descriptors (made while describing an effect in a context) and
// parameter instances (fetched by an effect instance). The effect descriptor
// or effect instance owns every object handed out here; callers keep plain
// pointers. Setters and getters raise Exception::Suite when the host refuses.

#include <string>

#include "platform/openfx/support_base.h"

namespace OFX {

// Declares both sides of an effect's parameters: descriptors, which set up a parameter's
// properties while the effect is being described, and instances, through which a running effect
// reads and changes it. Both sides keep a name, a type tag and a PropertySet over the host's
// property handle; the instance side also keeps the host's parameter handle.
// ImageEffectDescriptor::defineParam builds the descriptors and ImageEffect::fetchParam the
// instances. Each remembers objects by name and checks the kind before returning one again, so a
// class and its tag have to agree.
enum ParamTypeEnum {
  eDummyParam,
  eIntParam,
  eDoubleParam,
  eBooleanParam,
  eChoiceParam,
  eGroupParam,
  ePageParam,
  ePushButtonParam
};

// The standard's type string of a parameter kind, and back (eDummyParam
// for types the layer does not model).
const char* mapParamTypeEnumToString(ParamTypeEnum t);
ParamTypeEnum mapParamTypeStringToEnum(std::string const& s);

// Declared ahead because ParamDescriptor::setParent takes a reference to this class, which itself
// derives from ParamDescriptor.
class GroupParamDescriptor;

class ParamDescriptor {
public:
  ParamDescriptor(std::string name, ParamTypeEnum type, OfxPropertySetHandle props);
  // Virtual because the effect descriptor holds its parameters through base pointers, and because
  // defineParam applies dynamic_cast to them, which needs a polymorphic type.
  virtual ~ParamDescriptor() = default;
  ParamDescriptor(ParamDescriptor const&) = delete;
  ParamDescriptor& operator=(ParamDescriptor const&) = delete;

  std::string const& getName() const { return _name; }
  ParamTypeEnum getType() const { return _type; }
  PropertySet& getPropertySet() { return _props; }

  void setLabel(std::string const& label);
  void setLabels(std::string const& label, std::string const& shortLabel, std::string const& longLabel);
  void setScriptName(std::string const& name);
  void setHint(std::string const& hint);
  void setIsSecret(bool secret);
  void setEnabled(bool enabled);
  void setParent(GroupParamDescriptor const& group);

protected:
  std::string _name;
  ParamTypeEnum _type;
  PropertySet _props;
};

// Separates the kinds that carry a value from groups, pages and push buttons, which derive from
// ParamDescriptor directly and so offer no setAnimates.
class ValueParamDescriptor : public ParamDescriptor {
public:
  using ParamDescriptor::ParamDescriptor;
  void setAnimates(bool animates);
};

class IntParamDescriptor : public ValueParamDescriptor {
public:
  // defineParam constructs every kind as D(name, props), so a descriptor class has to keep this
  // two-argument form.
  IntParamDescriptor(std::string name, OfxPropertySetHandle props);
  void setDefault(int value);
  void setRange(int min, int max);
  void setDisplayRange(int min, int max);
};

class DoubleParamDescriptor : public ValueParamDescriptor {
public:
  DoubleParamDescriptor(std::string name, OfxPropertySetHandle props);
  void setDefault(double value);
  void setRange(double min, double max);
  void setDisplayRange(double min, double max);
};

class BooleanParamDescriptor : public ValueParamDescriptor {
public:
  BooleanParamDescriptor(std::string name, OfxPropertySetHandle props);
  void setDefault(bool value);
};

class ChoiceParamDescriptor : public ValueParamDescriptor {
public:
  ChoiceParamDescriptor(std::string name, OfxPropertySetHandle props);
  void setDefault(int index);
  // Adds an option after the existing ones; label is its optional long text.
  void appendOption(std::string const& option);
  int getNOptions();
};

class GroupParamDescriptor : public ParamDescriptor {
public:
  GroupParamDescriptor(std::string name, OfxPropertySetHandle props);
  void setOpen(bool open);
};

class PageParamDescriptor : public ParamDescriptor {
public:
  PageParamDescriptor(std::string name, OfxPropertySetHandle props);
  // Appends `param` to the page's children.
  void addChild(ParamDescriptor const& param);
};

class PushButtonParamDescriptor : public ParamDescriptor {
public:
  PushButtonParamDescriptor(std::string name, OfxPropertySetHandle props);
};

// ---- instances ----

class Param {
public:
  // fetchParam does a static_cast to the concrete class as soon as getType() equals the requested
  // kind, with no runtime check of the class itself. A subclass must therefore pass the tag that
  // belongs to it, or callers would use the object as the wrong type.
  Param(std::string name, ParamTypeEnum type, OfxParamHandle handle, OfxPropertySetHandle props);
  virtual ~Param() = default;
  Param(Param const&) = delete;
  Param& operator=(Param const&) = delete;

  std::string const& getName() const { return _name; }
  ParamTypeEnum getType() const { return _type; }
  OfxParamHandle getHandle() const { return _handle; }
  PropertySet& getPropertySet() { return _props; }

  void setLabel(std::string const& label);
  void setLabels(std::string const& label, std::string const& shortLabel, std::string const& longLabel);
  std::string getLabel() const;
  void setHint(std::string const& hint);
  void setEnabled(bool enabled);
  bool getIsEnable() const;
  void setIsSecret(bool secret);
  bool getIsSecret() const;

protected:
  std::string _name;
  ParamTypeEnum _type;
  // Kept apart from _props because paramGetHandle returns two handles: this one identifies the
  // parameter, the other its property set.
  OfxParamHandle _handle;
  PropertySet _props;
};

class IntParam : public Param {
public:
  IntParam(std::string name, OfxParamHandle handle, OfxPropertySetHandle props);
  int getValue() const;
  int getValueAtTime(double time) const;
  void setValue(int value);
  void setValueAtTime(double time, int value);
};

class DoubleParam : public Param {
public:
  DoubleParam(std::string name, OfxParamHandle handle, OfxPropertySetHandle props);
  double getValue() const;
  double getValueAtTime(double time) const;
  void setValue(double value);
  void setValueAtTime(double time, double value);
};

class BooleanParam : public Param {
public:
  BooleanParam(std::string name, OfxParamHandle handle, OfxPropertySetHandle props);
  bool getValue() const;
  bool getValueAtTime(double time) const;
  void setValue(bool value);
  void setValueAtTime(double time, bool value);
};

// Values are option indexes, so the accessors use int as IntParam does. The separate tag still
// keeps the two apart: asking fetchIntParam for a choice gives null.
class ChoiceParam : public Param {
public:
  ChoiceParam(std::string name, OfxParamHandle handle, OfxPropertySetHandle props);
  int getValue() const;
  int getValueAtTime(double time) const;
  void setValue(int index);
  void setValueAtTime(double time, int index);
  int getNOptions() const;
  // The text of option `index`.
  void getOption(int index, std::string& option) const;
  // Removes every option, then appendOption adds them back one by one.
  void resetOptions();
  void appendOption(std::string const& option);
};

// Adds no value accessors; it lets fetchGroupParam return the label, hint, enabled and secret
// controls inherited from Param.
class GroupParam : public Param {
public:
  GroupParam(std::string name, OfxParamHandle handle, OfxPropertySetHandle props);
};

class PageParam : public Param {
public:
  PageParam(std::string name, OfxParamHandle handle, OfxPropertySetHandle props);
};

class PushButtonParam : public Param {
public:
  PushButtonParam(std::string name, OfxParamHandle handle, OfxPropertySetHandle props);
};

}  // namespace OFX
