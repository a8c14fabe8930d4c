// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/value.h"

#include <chrono>
#include <limits>
#include <mutex>

// Holds integer settings with optional overrides per key, and turns them into scaled real values.
// CValueData maps keys to integers, where key -1 is the plain value that lookups of absent keys
// fall back to. CValue adds the range, step and scale, and CValueConverter combines a value with
// such a definition. Identifiers come from a counter seeded once from the clock.
VT_NAMESPACE_BEGIN

namespace {

long long unixSeconds() {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  return us / 1000000;
}

// Callers on several threads each get their own identifier.
long long nextId(long long& last) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  // Zero marks an unseeded counter. With a clock at 1700000000 the first id is 1700000001, and
  // later ids count up from there whatever the clock does.
  if (last == 0) last = static_cast<int32_t>(static_cast<uint32_t>(unixSeconds()));
  return ++last;
}

int32_t saturate32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

int32_t CValueData::GetInt() const { return GetMappedInt(m_currentKey); }

// With entries -1:5 and 3:7, key 3 gives 7 and key 4 falls back to 5. Without a plain entry an
// absent key gives 0.
int32_t CValueData::GetMappedInt(long long key) const {
  auto it = m_ints.find(key);
  if (it != m_ints.end()) return it->second;
  if (key != -1) {
    it = m_ints.find(-1);
    if (it != m_ints.end()) return it->second;
  }
  return 0;
}

// Writing under an override key changes the plain value too: with current key 3, SetInt(9) stores
// 9 under both 3 and -1.
void CValueData::SetInt(int32_t value) {
  if (m_currentKey != -1) m_ints[m_currentKey] = value;
  m_ints[-1] = value;
}

void CValueData::EnsureMappedInt(long long key) {
  if (key == -1 || m_ints.count(key)) return;
  auto plain = m_ints.find(-1);
  m_ints[key] = plain != m_ints.end() ? plain->second : 0;
}

// Leaves exactly one entry, under key. The value is copied out before clear() destroys it. For key
// -1 EnsureMappedInt does nothing, and the lookup below creates a missing plain entry as 0.
void CValueData::RemoveAllMappedInts(long long key) {
  EnsureMappedInt(key);
  const int32_t kept = m_ints[key];
  m_ints.clear();
  m_ints[key] = kept;
}

long long CValueData::GetUniqueMapKey() { return unixSeconds(); }

bool CValueData::EqualsTo(CValueData const& other) const {
  return m_ints == other.m_ints && m_currentKey == other.m_currentKey;
}

void CValueData::AssignValueData(CValueData const& other) {
  // Self-assignment just skips the map copy; the other members are harmless to copy onto
  // themselves.
  if (&other != this) m_ints = other.m_ints;
  m_currentKey = other.m_currentKey;
  m_id = other.m_id;
}

CValue::CValue(long long identifier, const wchar_t* name, const wchar_t* text,
               const wchar_t* description, int32_t minimum, int32_t maximum,
               int32_t defaultValue, int32_t step, int32_t realScale, ValueFormat format,
               int32_t carried1, long long carried2, long long carried3, const wchar_t* altTag,
               bool mapped)
    : CValueData(defaultValue, identifier),
      m_min(minimum),
      m_max(maximum),
      m_step(step),
      m_realScale(realScale),
      m_default(defaultValue),
      m_format(format),
      m_name(name ? name : L""),
      m_altTag(altTag ? altTag : L""),
      m_text(text ? text : L""),
      m_description(description ? description : L""),
      m_carried1(carried1),
      m_carried2(carried2),
      m_carried3(carried3),
      m_mapped(mapped) {}

CValue::CValue(CValue const* source) {
  if (source) *this = *source;
}

void CValue::AddEnumEntry(const wchar_t* entry) { m_enumEntries.emplace_back(entry ? entry : L""); }

#if defined(VT_INSTALLER_BUILD)
long long CValueDataList::LastGeneratedId = 0;
long long CValueDataList::GenerateUniqueId() { return nextId(LastGeneratedId); }
#else
long long CValueListGlobalsInternal::LastGeneratedId = 0;
long long CValueListGlobalsInternal::GenerateUniqueId() { return nextId(LastGeneratedId); }
#endif

int32_t CValueConverter::GetRealValue(CValueData const* data, CValue const* definition,
                                      bool useCurrent, long long mapKey) {
  if (!data || !definition) return 0;
  const int64_t v = useCurrent ? data->GetInt() : data->GetMappedInt(mapKey);
  // v x step always fits 64 bits; the third factor may not.
  int64_t product = 0;
  if (__builtin_mul_overflow(v * int64_t{definition->GetStep()},
                             int64_t{definition->GetRealScale()}, &product)) {
    // The sign comes from the three factors because the product is unusable after overflow. No
    // factor can be zero here, and the true result lies far outside 32 bits even after division by
    // 100, so the limit is the right answer.
    const bool negative =
        ((v < 0) != (definition->GetStep() < 0)) != (definition->GetRealScale() < 0);
    return negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
  }
  // Division truncates toward zero: value 7, step 5 and scale 50 give 1750 / 100 = 17.
  return saturate32(product / 100);
}

int32_t CValueConverter::GetRealValue(long long id, CValueDataList const* data,
                                      CValueList const* definitions, bool useCurrent,
                                      long long mapKey) {
  if (!data || !definitions) return 0;
  CValueData const* d = data->FindValue(id);
  CValue const* def = definitions->FindValue(id);
  return (d && def) ? GetRealValue(d, def, useCurrent, mapKey) : 0;
}

int32_t CValueConverter::GetHueValue(CValueData const* data, CValue const* definition,
                                     bool shift, bool useCurrent, long long mapKey) {
  int64_t r = GetRealValue(data, definition, useCurrent, mapKey);
  // Done in 64 bits, so subtracting from the smallest 32-bit value cannot overflow. With shift,
  // 1000 becomes -3608 and then wraps to 61927. The wrap is applied once.
  if (shift) r -= 4608;
  if (r < 0) r += 65535;
  return saturate32(r);
}

VT_NAMESPACE_END
