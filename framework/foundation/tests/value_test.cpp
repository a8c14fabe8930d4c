// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/value.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using VT_NS::CValue;
using VT_NS::CValueConverter;
using VT_NS::CValueData;
using VT_NS::CValueDataList;
using VT_NS::CValueList;
using Map = CValueData::IntMap;

constexpr long long kBl = 1886536300;  // 'prBl'

// Step and scale matter to the converter test alone; the other tests leave them at 1 and 100,
// where the real value equals the stored one.
CValue limited(long long id, int32_t min, int32_t max, int32_t def, int32_t step = 1,
               int32_t scale = 100) {
  return CValue(id, L"Name", L"Text", L"Description", min, max, def, step, scale,
                VT_NS::ValueFormatNumber, 0, -1, -1, L"", false);
}

TEST(ValueData, MapOperations) {
  CValue v = limited(kBl, 0, 100, 80);
  EXPECT_EQ(v.GetInt(), 80);
  EXPECT_EQ(v.GetMap(), (Map{{-1, 80}}));
  v.SetCurrentMapKey(7);
  EXPECT_EQ(v.GetInt(), 80) << "a key without entry falls back to the plain value";
  // With key 7 current, setting writes both that entry and the plain one under -1.
  v.SetInt(30);
  EXPECT_EQ(v.GetMap(), (Map{{-1, 30}, {7, 30}}));

  struct Row {
    const char* name;
    Map before;
    void (*op)(CValueData&);
    // EnsureMappedInt adds a missing key with a copy of the plain value, or 0 if there is none,
    // and leaves an existing entry alone. The argument of RemoveAllMappedInts is the key that
    // stays, not the one that goes.
    Map after;
  } rows[] = {
      {"ensure copies plain", {{-1, 12}}, [](CValueData& d) { d.EnsureMappedInt(4); },
       {{-1, 12}, {4, 12}}},
      {"ensure on empty map", {}, [](CValueData& d) { d.EnsureMappedInt(4); }, {{4, 0}}},
      {"ensure keeps existing", {{-1, 1}, {4, 9}}, [](CValueData& d) { d.EnsureMappedInt(4); },
       {{-1, 1}, {4, 9}}},
      {"remove keeps plain", {{-1, 2}, {4, 7}}, [](CValueData& d) { d.RemoveAllMappedInts(-1); },
       {{-1, 2}}},
      {"remove to a key", {{-1, 2}, {4, 7}}, [](CValueData& d) { d.RemoveAllMappedInts(4); },
       {{4, 7}}},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.name);
    CValueData d;
    d.GetMap() = row.before;
    row.op(d);
    EXPECT_EQ(d.GetMap(), row.after);
  }

  CValueData empty;
  empty.GetMap().clear();
  // With neither a current nor a plain entry there is nothing to fall back on, and the result is
  // 0.
  EXPECT_EQ(empty.GetInt(), 0);
}

TEST(ValueData, EqualsComparesMapsAndCurrentKeyOnly) {
  // The ids differ on purpose: they take no part in the comparison.
  CValueData a(5, 1), b(5, 2);
  EXPECT_TRUE(a.EqualsTo(b));
  b.SetCurrentMapKey(3);
  EXPECT_FALSE(a.EqualsTo(b));
  // The key is put back so that the next difference comes from the map alone.
  b.SetCurrentMapKey(-1);
  b.GetMap()[3] = 5;
  EXPECT_FALSE(a.EqualsTo(b));
}

TEST(Value, CopiesAreDeep) {
  CValue v = limited(kBl, 0, 100, 80);
  v.AddEnumEntry(L"Black");
  CValue copy(&v);
  // The original is changed after the copy was made; shared storage would let "Silver" or 3 appear
  // in the copy.
  v.AddEnumEntry(L"Silver");
  v.SetInt(3);
  EXPECT_EQ(copy.GetEnumEntries(), std::vector<std::wstring>{L"Black"});
  EXPECT_EQ(copy.GetInt(), 80);
  EXPECT_EQ(copy.GetMaxValue(), 100);
  // The cast selects the constructor that takes a pointer. A null source gives a blank value whose
  // plain entry is 0.
  const CValue blank(static_cast<CValue const*>(nullptr));
  EXPECT_EQ(blank.GetMap(), (Map{{-1, 0}}));
}

TEST(ValueList, LookUpsAndSetters) {
  CValueList list;
  list.push_back(limited(1, 0, 1, 0));
  list.push_back(limited(2, 0, 100, 9));
  list.push_back(limited(2, 0, 100, 50));  // a second value with one id: never found

  // INT_MAX is the answer for an unknown id, so a caller has to tell it apart from a stored
  // number.
  EXPECT_EQ(list.GetCurrentValueByKey(99), INT_MAX);
  EXPECT_EQ(list.GetCurrentValueByMapKey(5, 99), INT_MAX);
  list.SetCurrentValueByKey(1, 2);
  EXPECT_EQ(list.GetCurrentValueByKey(1), 0) << "out of range is ignored";
  list.SetCurrentValueByKey(1, 1);
  EXPECT_EQ(list.GetCurrentValueByKey(1), 1);

  // The arguments are map key, id and number. Just the entry for key 5 is written; the plain 9
  // stays, and key 6 still falls back to it.
  list.SetCurrentValueByMapKey(5, 2, 3);
  EXPECT_EQ(list[1].GetMap(), (Map{{-1, 9}, {5, 3}}));
  EXPECT_EQ(list.GetCurrentValueByMapKey(6, 2), 9);
  EXPECT_EQ(list.GetCurrentValueByMapKey(5, 2), 3);
  EXPECT_EQ(list[1].GetMap(), (Map{{-1, 9}, {5, 3}})) << "look-ups leave the list alone";
  // 101 is above the maximum of 100 and is dropped, not clamped, so 3 remains.
  list.SetCurrentValueByMapKey(5, 2, 101);
  EXPECT_EQ(list.GetCurrentValueByMapKey(5, 2), 3);
  EXPECT_EQ(list[2].GetInt(), 50);
}

// The real value is number x step x scale / 100, cut toward zero: 7 x 1 x 50 / 100 is 3.5 and
// gives 3. The saturating row multiplies INT_MAX three times, which is too large even for 64 bits.
TEST(ValueConverter, RealAndHueForms) {
  struct Row {
    const char* name;
    int32_t v, step, scale;
    int32_t real;
  } rows[] = {
      {"truncates", 7, 1, 50, 3},
      {"toward zero", -7, 1, 50, -3},
      // 50,000,000 x 100 leaves 32 bits before the division.
      {"wide product", 50000000, 1, 100, 50000000},
      {"wide negative", -50000000, 1, 100, -50000000},
      {"beyond 32 bits saturates", INT_MAX, INT_MAX, INT_MAX, INT_MAX},
      {"negative saturates", INT_MIN, 1, 1000, INT_MIN},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.name);
    CValue def = limited(1, INT_MIN, INT_MAX, row.v, row.step, row.scale);
    // One object serves as both the data and its definition.
    EXPECT_EQ(CValueConverter::GetRealValue(&def, &def, true, -1), row.real);
  }

  CValue def = limited(1, 0, 100000, 0);
  CValueData data(0, 1);
  data.GetMap() = {{-1, 1000}, {4, 4608}};
  // The hue form subtracts 4608 and adds 65535 if the result is negative: 1000 gives 61927 and
  // 4608 gives 0. With the first flag false the stored number comes back unshifted, here the plain
  // 1000 because key 9 has no entry.
  EXPECT_EQ(CValueConverter::GetHueValue(&data, &def, true, true, -1), 61927);
  EXPECT_EQ(CValueConverter::GetHueValue(&data, &def, true, false, 4), 0);
  EXPECT_EQ(CValueConverter::GetHueValue(&data, &def, false, false, 9), 1000);

  CValueDataList dataList;
  dataList.push_back(data);
  CValueList defs;
  defs.push_back(def);
  EXPECT_EQ(CValueConverter::GetRealValue(1, &dataList, &defs, false, 4), 4608);
  // An id that neither list holds gives 0, unlike the INT_MAX of the list look-ups.
  EXPECT_EQ(CValueConverter::GetRealValue(2, &dataList, &defs, true, -1), 0);
}

TEST(ValueList, GeneratedIdsCountUp) {
  // A reference to the shared counter itself, so the test has to put the saved number back at the
  // end.
  auto& last = VT_NS::CValueListGlobalsInternal::LastGeneratedId;
  const long long saved = last;
  last = 41;
  EXPECT_EQ(VT_NS::CValueListGlobalsInternal::GenerateUniqueId(), 42);
  EXPECT_EQ(VT_NS::CValueListGlobalsInternal::GenerateUniqueId(), 43);
  // Zero means not yet seeded: the next id is then taken from the clock instead of being 1.
  last = 0;
  EXPECT_GT(VT_NS::CValueListGlobalsInternal::GenerateUniqueId(), 1600000000) << "seeded from the clock";
  last = saved;
}

}  // namespace
