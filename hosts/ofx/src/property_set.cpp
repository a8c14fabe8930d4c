// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "ofxhost/property_set.h"

#include <stdexcept>

namespace ofxhost {

namespace {

// Stores typed, named property values and serves them along two paths. Host code goes through
// `set`, `get` and their relatives, which throw `std::logic_error` on a bad name, index or
// dimension; the suite calls return an OFX status instead and add a line of text to a process-wide
// problem list. A property has to be defined before either path can reach it. Values are guarded
// by a mutex in each set, the problem list by its own global one, which may be taken while a set's
// mutex is held, so code holding the global one must not call into a set.
std::mutex gProblemsMutex;
std::vector<std::string> gProblems;

// The variant's index is cast straight to the enum, so the order of the `PropType` enumerators
// must match the order of the alternatives in `PropValue`.
PropType typeOf(PropValue const& v) { return static_cast<PropType>(v.index()); }

}  // namespace

const char* propTypeName(PropType t) {
  switch (t) {
    case PropType::Int: return "int";
    case PropType::Double: return "double";
    case PropType::String: return "string";
    case PropType::Pointer: return "pointer";
  }
  // Reached only by a value outside the enumerators, which a cast can produce.
  return "?";
}

// Returns a copy taken under the lock, so the caller can walk it while other threads go on
// reporting.
std::vector<std::string> problems() {
  std::lock_guard<std::mutex> lock(gProblemsMutex);
  return gProblems;
}

void clearProblems() {
  std::lock_guard<std::mutex> lock(gProblemsMutex);
  gProblems.clear();
}

void reportProblem(std::string text) {
  std::lock_guard<std::mutex> lock(gProblemsMutex);
  gProblems.push_back(std::move(text));
}

PropertySet::PropertySet(std::string what) : _what(std::move(what)) {}

// Only the source needs locking, as no other thread can know the new object yet. The mutex itself
// is not copied; the copy starts with its own.
PropertySet::PropertySet(PropertySet const& other) {
  std::lock_guard<std::mutex> lock(other._mutex);
  _what = other._what;
  _props = other._props;
}

PropertySet& PropertySet::operator=(PropertySet const& other) {
  // Without this test, self-assignment would lock the same mutex twice below.
  if (this == &other) return *this;
  // Takes both mutexes with deadlock avoidance, so `a = b` and `b = a` may run at the same time on
  // two threads.
  std::scoped_lock lock(_mutex, other._mutex);
  _what = other._what;
  _props = other._props;
  return *this;
}

PropertySet& PropertySet::define(std::string const& name, PropType type, std::vector<PropValue> defaults,
                                 bool pluginWritable, bool variable) {
  for (auto const& v : defaults)
    if (typeOf(v) != type) throw std::logic_error("default of " + name + " has the wrong type");
  std::lock_guard<std::mutex> lock(_mutex);
  // The defaults are stored twice: as the current values and as the copy `suiteReset` goes back
  // to. Defining a name again replaces the earlier property, its current values included.
  _props[name] = Prop{type, pluginWritable, variable, defaults, defaults};
  return *this;
}

bool PropertySet::has(std::string const& name) const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _props.count(name) != 0;
}

std::vector<std::string> PropertySet::names() const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::vector<std::string> out;
  for (auto const& [name, p] : _props) out.push_back(name);
  return out;
}

// Takes no lock, and the reference points into the map, so the caller must hold `_mutex` for as
// long as it uses the result.
PropertySet::Prop const& PropertySet::find(std::string const& name) const {
  auto it = _props.find(name);
  if (it == _props.end()) throw std::logic_error(_what + " has no property " + name);
  return it->second;
}

// Ignores the writable flag, which binds only the suite calls, so the host can update properties
// that are read-only to plug-ins.
void PropertySet::set(std::string const& name, int index, PropValue value) {
  std::lock_guard<std::mutex> lock(_mutex);
  auto& p = const_cast<Prop&>(find(name));
  if (typeOf(value) != p.type) throw std::logic_error(name + ": wrong type");
  // An index equal to the dimension appends, but only on a variable property. With two values,
  // index 2 adds a third if variable and throws if fixed; index 3 throws for both, so no gap can
  // form.
  if (index < 0 || static_cast<size_t>(index) > p.values.size() ||
      (!p.variable && static_cast<size_t>(index) >= p.values.size()))
    throw std::logic_error(name + ": bad index");
  if (static_cast<size_t>(index) == p.values.size()) {
    p.values.push_back(std::move(value));
  } else {
    p.values[static_cast<size_t>(index)] = std::move(value);
  }
}

void PropertySet::setAll(std::string const& name, std::vector<PropValue> values) {
  std::lock_guard<std::mutex> lock(_mutex);
  auto& p = const_cast<Prop&>(find(name));
  // Every value is checked before the assignment, so a throw leaves the old values whole.
  for (auto const& v : values)
    if (typeOf(v) != p.type) throw std::logic_error(name + ": wrong type");
  // A variable property takes any count here, even none, while a fixed one keeps the dimension its
  // defaults gave it.
  if (!p.variable && values.size() != p.values.size()) throw std::logic_error(name + ": wrong dimension");
  p.values = std::move(values);
}

PropValue PropertySet::get(std::string const& name, int index) const {
  std::lock_guard<std::mutex> lock(_mutex);
  auto const& p = find(name);
  if (index < 0 || static_cast<size_t>(index) >= p.values.size()) throw std::logic_error(name + ": bad index");
  return p.values[static_cast<size_t>(index)];
}

std::vector<PropValue> PropertySet::getAll(std::string const& name) const {
  std::lock_guard<std::mutex> lock(_mutex);
  return find(name).values;
}

// The typed getters throw `std::bad_variant_access` when the property holds another type, unlike
// the `std::logic_error` for a bad name or index.
int PropertySet::getInt(std::string const& name, int index) const { return std::get<int>(get(name, index)); }
double PropertySet::getDouble(std::string const& name, int index) const { return std::get<double>(get(name, index)); }
std::string PropertySet::getString(std::string const& name, int index) const {
  return std::get<std::string>(get(name, index));
}
void* PropertySet::getPointer(std::string const& name, int index) const { return std::get<void*>(get(name, index)); }

std::vector<std::string> PropertySet::getStrings(std::string const& name) const {
  std::vector<std::string> out;
  // `getAll` copies the list under one lock, so the strings belong to a single state of the
  // property even if another thread sets it meanwhile.
  for (auto const& v : getAll(name)) out.push_back(std::get<std::string>(v));
  return out;
}

int PropertySet::dimension(std::string const& name) const {
  std::lock_guard<std::mutex> lock(_mutex);
  return static_cast<int>(find(name).values.size());
}

// Shared check of the suite getters and setters. It takes no lock: the caller holds `_mutex` and
// must keep it while using `out`, which points into the map and is set only on success.
OfxStatus PropertySet::lookup(const char* call, const char* name, PropType type, Prop const*& out) const {
  if (!name) {
    reportProblem(std::string(call) + ": no property name on " + _what);
    return kOfxStatErrBadHandle;
  }
  auto it = _props.find(std::string_view(name));
  if (it == _props.end()) {
    reportProblem(std::string(call) + ": '" + name + "' is not a property of " + _what);
    return kOfxStatErrUnknown;
  }
  if (it->second.type != type) {
    reportProblem(std::string(call) + ": '" + name + "' of " + _what + " is a " + propTypeName(it->second.type) +
                  " property, not " + propTypeName(type));
    return kOfxStatErrValue;
  }
  out = &it->second;
  return kOfxStatOK;
}

OfxStatus PropertySet::suiteSet(const char* call, const char* name, int index, PropValue value) {
  std::lock_guard<std::mutex> lock(_mutex);
  Prop const* found = nullptr;
  // The type is read from the value itself, so a call with the wrong type fails in `lookup` before
  // anything is stored.
  if (OfxStatus st = lookup(call, name, typeOf(value), found); st != kOfxStatOK) return st;
  auto& p = const_cast<Prop&>(*found);
  if (!p.writable) {
    reportProblem(std::string(call) + ": '" + name + "' of " + _what + " is read-only");
    return kOfxStatErrValue;
  }
  size_t n = p.values.size();
  // Same index rule as `set`: one past the end is accepted for variable properties only, and
  // appends.
  if (index < 0 || static_cast<size_t>(index) > n || (!p.variable && static_cast<size_t>(index) >= n)) {
    reportProblem(std::string(call) + ": index " + std::to_string(index) + " is outside '" + name + "' of " + _what +
                  " (dimension " + std::to_string(n) + ")");
    return kOfxStatErrBadIndex;
  }
  if (static_cast<size_t>(index) == n) {
    p.values.push_back(std::move(value));
  } else {
    p.values[static_cast<size_t>(index)] = std::move(value);
  }
  return kOfxStatOK;
}

OfxStatus PropertySet::suiteSetN(const char* call, const char* name, std::vector<PropValue> values) {
  // Has to come first, since the type is taken from the first value.
  if (values.empty()) {
    reportProblem(std::string(call) + ": no values for '" + (name ? name : "") + "' of " + _what);
    return kOfxStatErrValue;
  }
  // Only the first value's type is compared with the property, so callers must pass values of one
  // type.
  PropType type = typeOf(values.front());
  std::lock_guard<std::mutex> lock(_mutex);
  Prop const* found = nullptr;
  if (OfxStatus st = lookup(call, name, type, found); st != kOfxStatOK) return st;
  auto& p = const_cast<Prop&>(*found);
  if (!p.writable) {
    reportProblem(std::string(call) + ": '" + name + "' of " + _what + " is read-only");
    return kOfxStatErrValue;
  }
  // The new list replaces the old one whole, so the dimension can shrink as well as grow.
  if (p.variable) {
    p.values = std::move(values);
    return kOfxStatOK;
  }
  if (values.size() > p.values.size()) {
    reportProblem(std::string(call) + ": " + std::to_string(values.size()) + " values for '" + name + "' of " +
                  _what + " (dimension " + std::to_string(p.values.size()) + ")");
    return kOfxStatErrBadIndex;
  }
  // Fewer values than the dimension are allowed and leave the tail alone: two values for a
  // property of dimension 3 overwrite indices 0 and 1 and keep index 2.
  for (size_t i = 0; i < values.size(); ++i) p.values[i] = std::move(values[i]);
  return kOfxStatOK;
}

OfxStatus PropertySet::suiteGet(const char* call, const char* name, int index, PropType type, PropValue& out,
                                const char** text) const {
  std::lock_guard<std::mutex> lock(_mutex);
  Prop const* p = nullptr;
  if (OfxStatus st = lookup(call, name, type, p); st != kOfxStatOK) return st;
  if (index < 0 || static_cast<size_t>(index) >= p->values.size()) {
    reportProblem(std::string(call) + ": index " + std::to_string(index) + " is outside '" + name + "' of " + _what +
                  " (dimension " + std::to_string(p->values.size()) + ")");
    return kOfxStatErrBadIndex;
  }
  auto const& v = p->values[static_cast<size_t>(index)];
  // With `text` given, a string is lent rather than copied and `out` stays untouched. The pointer
  // goes into the stored string, so it holds only until that value is changed or the set is
  // destroyed; the lock ends with this call.
  if (text && type == PropType::String) {
    *text = std::get<std::string>(v).c_str();
  } else {
    out = v;
  }
  return kOfxStatOK;
}

OfxStatus PropertySet::suiteGetN(const char* call, const char* name, int count, PropType type,
                                 std::vector<PropValue>& out, std::vector<const char*>* texts) const {
  std::lock_guard<std::mutex> lock(_mutex);
  Prop const* p = nullptr;
  if (OfxStatus st = lookup(call, name, type, p); st != kOfxStatOK) return st;
  // Asking for fewer values than there are is fine and yields the first `count`; zero succeeds
  // with nothing added.
  if (count < 0 || static_cast<size_t>(count) > p->values.size()) {
    reportProblem(std::string(call) + ": " + std::to_string(count) + " values asked of '" + name + "' of " + _what +
                  " (dimension " + std::to_string(p->values.size()) + ")");
    return kOfxStatErrBadIndex;
  }
  for (int i = 0; i < count; ++i) {
    auto const& v = p->values[static_cast<size_t>(i)];
    if (texts && type == PropType::String) {
      // Lent under the same terms as in `suiteGet`. Results are appended, so whatever the caller's
      // vector already held stays in front.
      texts->push_back(std::get<std::string>(v).c_str());
    } else {
      out.push_back(v);
    }
  }
  return kOfxStatOK;
}

OfxStatus PropertySet::suiteReset(const char* name) {
  std::lock_guard<std::mutex> lock(_mutex);
  // A null name is treated as an unknown one, which gives `kOfxStatErrUnknown` here, where
  // `lookup` answers `kOfxStatErrBadHandle`.
  auto it = name ? _props.find(std::string_view(name)) : _props.end();
  if (it == _props.end()) {
    reportProblem(std::string("propReset: '") + (name ? name : "") + "' is not a property of " + _what);
    return kOfxStatErrUnknown;
  }
  if (!it->second.writable) {
    reportProblem(std::string("propReset: '") + name + "' of " + _what + " is read-only");
    return kOfxStatErrValue;
  }
  // Restores the dimension too: a variable property that has grown or shrunk returns to its
  // default length.
  it->second.values = it->second.defaults;
  return kOfxStatOK;
}

OfxStatus PropertySet::suiteDimension(const char* name, int* count) const {
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = name ? _props.find(std::string_view(name)) : _props.end();
  if (it == _props.end()) {
    reportProblem(std::string("propGetDimension: '") + (name ? name : "") + "' is not a property of " + _what);
    return kOfxStatErrUnknown;
  }
  // Checked after the name, so an unknown property is still reported when `count` is null; the
  // null itself adds nothing to the problem list.
  if (!count) return kOfxStatErrValue;
  *count = static_cast<int>(it->second.values.size());
  return kOfxStatOK;
}

}  // namespace ofxhost
