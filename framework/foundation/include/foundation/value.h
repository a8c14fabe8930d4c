// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Typed setting values.
//
// Every stored number is a 32-bit signed integer. A value holds a map of
// integers by 64-bit map key: key -1 is the plain value, any other key an
// override for that key (the toolkit uses face identifiers). Look-ups fall
// back from the wanted key to -1 and then to 0.
//
// CValueData is the value part alone (map, current key, identifier); CValue
// adds the definition (limits, factors, format, texts, enum entries). Lists
// keep insertion order and look-ups take the first value with a matching
// identifier. Nothing here locks; owners guard shared lists themselves.

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN

enum ValueFormat : int32_t {
  ValueFormatNumber = 0,
  ValueFormatPercent = 1,
  ValueFormatEnum = 4,
};

class CValueData {
public:
  using IntMap = std::map<long long, int32_t>;

  CValueData() = default;
  explicit CValueData(int32_t initial, long long identifier = 0)
      : m_ints{{-1, initial}}, m_id(identifier) {}

  int32_t GetInt() const;
  // No range check; also stores the plain value.
  void SetInt(int32_t value);
  void EnsureMappedInt(long long key);
  void RemoveAllMappedInts(long long key);
  // The integer under `key`, else the plain value, else 0.
  int32_t GetMappedInt(long long key) const;

  static long long GetUniqueMapKey();
  void ToString(std::wstring& text) const {}
  void ToString(int32_t, std::wstring& text) const {}
  // Maps and current keys; identifiers are not compared.
  bool EqualsTo(CValueData const& other) const;

  IntMap const& GetMap() const { return m_ints; }
  IntMap& GetMap() { return m_ints; }
  long long GetCurrentMapKey() const { return m_currentKey; }
  void SetCurrentMapKey(long long key) { m_currentKey = key; }
  long long GetId() const { return m_id; }
  void SetId(long long id) { m_id = id; }

  // Copies map, current key and identifier.
  void AssignValueData(CValueData const& other);

protected:
  IntMap m_ints{{-1, 0}};
  long long m_currentKey = -1;
  long long m_id = 0;
};

class CValue : public CValueData {
public:
  CValue() = default;
  CValue(long long identifier, const wchar_t* name, const wchar_t* text,
         const wchar_t* description, int32_t minimum, int32_t maximum, int32_t defaultValue,
         int32_t step, int32_t realScale, ValueFormat format, int32_t carried1,
         long long carried2, long long carried3, const wchar_t* altTag, bool mapped);
  // A deep copy of *source; a blank value when source is null.
  explicit CValue(CValue const* source);
  CValue(CValue const&) = default;
  CValue& operator=(CValue const&) = default;

  void AddEnumEntry(const wchar_t* entry);

  int32_t GetMinValue() const { return m_min; }
  void SetMinValue(int32_t v) { m_min = v; }
  int32_t GetMaxValue() const { return m_max; }
  void SetMaxValue(int32_t v) { m_max = v; }
  int32_t GetStep() const { return m_step; }
  void SetStep(int32_t v) { m_step = v; }
  int32_t GetRealScale() const { return m_realScale; }
  void SetRealScale(int32_t v) { m_realScale = v; }
  int32_t GetDefault() const { return m_default; }
  ValueFormat GetFormat() const { return m_format; }
  void SetFormat(ValueFormat f) { m_format = f; }
  std::wstring const& GetName() const { return m_name; }
  std::wstring const& GetAltTag() const { return m_altTag; }
  std::wstring const& GetText() const { return m_text; }
  std::wstring const& GetDescription() const { return m_description; }
  int32_t GetCarried1() const { return m_carried1; }
  long long GetCarried2() const { return m_carried2; }
  long long GetCarried3() const { return m_carried3; }
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  bool IsMapped() const { return m_mapped; }
  std::vector<std::wstring> const& GetEnumEntries() const { return m_enumEntries; }

private:
  int32_t m_min = 0;
  int32_t m_max = 0;
  int32_t m_step = 1;
  int32_t m_realScale = 100;
  int32_t m_default = 0;
  ValueFormat m_format = ValueFormatNumber;
  std::wstring m_name;
  std::wstring m_altTag;
  std::wstring m_text;
  std::wstring m_description;
  int32_t m_carried1 = 0;
  long long m_carried2 = -1;
  long long m_carried3 = -1;
  uint32_t m_flags = 0;
  bool m_mapped = false;
  std::vector<std::wstring> m_enumEntries;
};

// Answer of the list look-ups when no value has the identifier.
inline constexpr int32_t kNoValue = 2147483647;

template <typename T>
class TValueList : public std::vector<T> {
public:
  T* FindValue(long long id) {
    for (T& v : *this)
      if (v.GetId() == id) return &v;
    return nullptr;
  }
  T const* FindValue(long long id) const {
    for (T const& v : *this)
      if (v.GetId() == id) return &v;
    return nullptr;
  }

  void ClearValues() { this->clear(); }

  int32_t GetCurrentValueByKey(long long id) const {
    T const* v = FindValue(id);
    return v ? v->GetInt() : kNoValue;
  }
  int32_t GetCurrentValueByMapKey(long long mapKey, long long id) const {
    T const* v = FindValue(id);
    return v ? v->GetMappedInt(mapKey) : kNoValue;
  }

  // (real scale x (step x v)) / 100 in single precision, truncated; 0 for an
  // identifier that no value has.
  int32_t GetCurrentRealMappedValue(long long mapKey, long long id) const
    requires std::is_base_of_v<CValue, T>
  {
    T const* v = FindValue(id);
    if (!v) return 0;
    const float real = static_cast<float>(v->GetRealScale()) *
                       (static_cast<float>(v->GetStep()) *
                        static_cast<float>(v->GetMappedInt(mapKey))) /
                       100.0f;
    return saturate(real);
  }

  // Out-of-range integers are ignored, not clamped.
  void SetCurrentValueByKey(long long id, int32_t value)
    requires std::is_base_of_v<CValue, T>
  {
    T* v = FindValue(id);
    if (v && v->GetMinValue() <= value && value <= v->GetMaxValue()) v->SetInt(value);
  }
  void SetCurrentValueByMapKey(long long mapKey, long long id, int32_t value)
    requires std::is_base_of_v<CValue, T>
  {
    T* v = FindValue(id);
    if (v && v->GetMinValue() <= value && value <= v->GetMaxValue()) v->GetMap()[mapKey] = value;
  }

private:
  static int32_t saturate(float f) {
    if (!(f == f)) return 0;
    if (f >= 2147483647.0f) return 2147483647;
    if (f <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int32_t>(f);
  }
};

class CValueList : public TValueList<CValue> {
public:
  virtual ~CValueList() = default;
  CValueList() = default;
  CValueList(CValueList const&) = default;
  CValueList& operator=(CValueList const&) = default;

  // RDF/XML value elements (value_file.h).
  virtual bool ToXML(std::wstring& text) const;
  virtual bool FromXML(std::wstring const& text);
};

class CValueDataList : public TValueList<CValueData> {
public:
  virtual ~CValueDataList() = default;
  CValueDataList() = default;
  CValueDataList(CValueDataList const&) = default;
  CValueDataList& operator=(CValueDataList const&) = default;
  CValueDataList(CValueDataList&&) = default;
  CValueDataList& operator=(CValueDataList&&) = default;

  virtual long long GetId() const { return m_listId; }
  virtual long long* GetIdPtr() { return &m_listId; }
  virtual void SetId(long long id) { m_listId = id; }
  // The definitions must be given; see value_file.h for the filter.
  virtual bool ToXML(std::wstring& text, CValueList const* definitions, int filter);
  virtual bool FromXML(std::wstring const& text, CValueList* definitions);

  // Copies the values only (not the list identifier).
  void AssignValues(TValueList<CValueData> const& other) {
    if (&other != this) TValueList<CValueData>::operator=(other);
  }

#if defined(VT_INSTALLER_BUILD)
  static long long LastGeneratedId;
  static long long GenerateUniqueId();
#endif

private:
  long long m_listId = 0;
};

#if !defined(VT_INSTALLER_BUILD)
// The process-wide identifier generator: seeded from the clock's seconds on
// first use, then counting up. Safe to call from several threads; the
// counter itself is written only by the generator (and by tests).
struct CValueListGlobalsInternal {
  static long long LastGeneratedId;
  static long long GenerateUniqueId();
};
#endif

class CValueConverter {
public:
  // v x step x real scale / 100, truncated toward zero. The product is
  // formed in 64 bits; a result beyond 32 bits saturates.
  static int32_t GetRealValue(CValueData const* data, CValue const* definition, bool useCurrent,
                              long long mapKey);
  static int32_t GetRealValue(long long id, CValueDataList const* data,
                              CValueList const* definitions, bool useCurrent, long long mapKey);
  // Hue on a 0..65535 circle: shift subtracts 4608, a negative result wraps
  // by 65535.
  static int32_t GetHueValue(CValueData const* data, CValue const* definition, bool shift,
                             bool useCurrent, long long mapKey);
};

VT_NAMESPACE_END
