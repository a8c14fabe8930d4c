// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// The host's typed, dimensioned property sets. Every property is defined up
// front with a type, a dimension (fixed, or variable) and whether a plug-in
// may write it; the suite side refuses unknown properties, wrong types,
// read-only writes and bad indices with the standard status codes and records
// each refusal in the process's problem log, so plug-in mistakes show up.

#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/openfx/ofx_core.h"

namespace ofxhost {

enum class PropType { Int, Double, String, Pointer };
using PropValue = std::variant<int, double, std::string, void*>;

const char* propTypeName(PropType t);

// Everything a strict host refused or noticed: refused suite calls, images a
// plug-in did not give back, descriptions that name missing parameters.
std::vector<std::string> problems();
void clearProblems();
void reportProblem(std::string text);

class PropertySet {
public:
  // `what` names the set in problem reports ("image effect instance", ...).
  explicit PropertySet(std::string what = {});
  PropertySet(PropertySet const& other);
  PropertySet& operator=(PropertySet const& other);

  std::string const& what() const { return _what; }
  void setWhat(std::string what) { _what = std::move(what); }

  // Defines a property with `defaults` as its value; its dimension is fixed
  // at defaults.size() unless `variable`.
  PropertySet& define(std::string const& name, PropType type, std::vector<PropValue> defaults,
                      bool pluginWritable = true, bool variable = false);
  bool has(std::string const& name) const;
  std::vector<std::string> names() const;

  // Host-side access: no access checks; misuse is a host bug (std::logic_error).
  void set(std::string const& name, int index, PropValue value);
  void setAll(std::string const& name, std::vector<PropValue> values);
  PropValue get(std::string const& name, int index = 0) const;
  std::vector<PropValue> getAll(std::string const& name) const;
  int getInt(std::string const& name, int index = 0) const;
  double getDouble(std::string const& name, int index = 0) const;
  std::string getString(std::string const& name, int index = 0) const;
  void* getPointer(std::string const& name, int index = 0) const;
  std::vector<std::string> getStrings(std::string const& name) const;
  int dimension(std::string const& name) const;

  // Suite-side access on behalf of a plug-in; `call` names the suite function.
  OfxStatus suiteSet(const char* call, const char* name, int index, PropValue value);
  OfxStatus suiteSetN(const char* call, const char* name, std::vector<PropValue> values);
  // Strings come back as pointers into the set, valid until the property changes.
  OfxStatus suiteGet(const char* call, const char* name, int index, PropType type, PropValue& out,
                     const char** text = nullptr) const;
  OfxStatus suiteGetN(const char* call, const char* name, int count, PropType type, std::vector<PropValue>& out,
                      std::vector<const char*>* texts = nullptr) const;
  OfxStatus suiteReset(const char* name);
  OfxStatus suiteDimension(const char* name, int* count) const;

private:
  struct Prop {
    PropType type;
    bool writable;
    bool variable;
    std::vector<PropValue> values;
    std::vector<PropValue> defaults;
  };
  std::string _what;
  std::map<std::string, Prop, std::less<>> _props;
  mutable std::mutex _mutex;

  Prop const& find(std::string const& name) const;
  OfxStatus lookup(const char* call, const char* name, PropType type, Prop const*& out) const;
};

}  // namespace ofxhost
