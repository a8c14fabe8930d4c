// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "app/presets.h"

#include <gtest/gtest.h>

#include "app/application_links.h"

namespace {

using VT_NS::CPreset;
using VT_NS::CValue;
using VT_NS::CValueData;
using VT_NS::CValueList;

// Reading a preset accepts only values defined here, so the tests use identifiers such as 99 for
// unknown ones.
CValueList definitions() {
  CValueList defs;
  for (long long id : {11, 12, 13})
    defs.push_back(CValue(id, L"N", L"T", L"D", -100, 100, 0, 1, 100, VT_NS::ValueFormatNumber,
                          0, -1, -1, L"", true));
  return defs;
}

// Uses a negative identifier and texts with markup characters, and leaves out value 12 so that a
// gap has to survive the round trip.
CPreset sample() {
  CPreset p;
  p.SetId(-77);
  p.SetName(L"Warm <look>");
  p.SetGroupName(L"Film");
  p.SetDescription(L"a]b");
  // The number comes first, then the identifier. It is kept in the map under key -1, next to the
  // extra entry 42 set below.
  CValueData d(5, 11);
  d.GetMap()[42] = -6;
  p.push_back(d);
  p.push_back(CValueData(-9, 13));
  return p;
}

TEST(Preset, RoundTripsWithItsIdentifier) {
  CValueList defs = definitions();
  CPreset p = sample();
  std::wstring text;
  EXPECT_TRUE(p.ToXML(text, &defs, 0));
  EXPECT_EQ(text.rfind(L"<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\r\n"
                       L"<rdf:Document rdf:about=\"\" xmlns:qfs=\"http://ns.vantrel.com/BV/2.0/filter/\">\r\n"
                       L"<qfs:ID>-77</qfs:ID>\r\n"
                       L"<qfs:Name><![CDATA[Warm <look>]]></qfs:Name>\r\n"
                       L"<qfs:Group><![CDATA[Film]]></qfs:Group>\r\n"
                       L"<qfs:Description><![CDATA[a]b]]></qfs:Description>\r\n"
                       L"<qfs:VM_11>\r\n",
                       0),
            0u);

  CPreset back;
  ASSERT_TRUE(back.FromXML(text, &defs));
  EXPECT_EQ(back.GetId(), -77);
  EXPECT_STREQ(back.GetName(), L"Warm <look>");
  EXPECT_STREQ(back.GetGroupName(), L"Film");
  EXPECT_STREQ(back.GetDescription(), L"a]b");
  // Two, not three: a definition without a value in the document adds nothing.
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].GetId(), 11);
  EXPECT_EQ(back[0].GetMap(), (CValueData::IntMap{{-1, 5}, {42, -6}}));
  EXPECT_EQ(back[1].GetId(), 13);
  EXPECT_EQ(back[1].GetInt(), -9);
}

TEST(Preset, IdentifierKeyOfTheApplication) {
  CValueList defs = definitions();
  CPreset p = sample();
  // Its address just serves as a non-null application pointer; the callback below ignores it.
  int app = 0;
  p.SetApplication(reinterpret_cast<VT_NS::CApplication*>(&app));
  auto& links = VT_NS::ApplicationLinks();
  // Names value 13 as the holder of the identifier. The sample stores -9 there, which replaces -77
  // both in the preset and in the text.
  links.getPresetIDKey = [](VT_NS::CApplication*) { return 13LL; };
  std::wstring text;
  p.ToXML(text, &defs, 0);
  // The links are shared by the process, so the callback is removed before the checks.
  links.getPresetIDKey = nullptr;
  EXPECT_EQ(p.GetId(), -9) << "the keyed value's integer becomes the identifier";
  EXPECT_NE(text.find(L"<qfs:ID>-9</qfs:ID>"), std::wstring::npos);
}

// The digits right before the extension become the identifier, with leading zeros dropped and the
// extension matched in either case. Without them, or with another extension, a new one is
// generated; too many digits end at the largest 64-bit number.
TEST(Preset, IdentifierFromTheFileName) {
  auto& last = VT_NS::CValueListGlobalsInternal::LastGeneratedId;
  const long long saved = last;
  struct Row {
    const wchar_t* file;
    long long id;  // -1: generated
  } rows[] = {
      {L"Warm 12.qfs", 12}, {L"/p/look0042.QFS", 42}, {L"look.qfs", -1},
      {L"look12.xml", -1},  {L".qfs", -1},            {L"qf", -1},
      {L"99999999999999999999999.qfs", 9223372036854775807LL},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(row.file)));
    // Fixes the counter so that a generated identifier is known to be 501.
    last = 500;
    CPreset p;
    p.SetFileName(row.file);
    EXPECT_EQ(p.GetCustomPresetId(), row.id == -1 ? 501 : row.id);
  }

  // A document without ID (or ID 0) takes it from the file name.
  CValueList defs = definitions();
  for (const wchar_t* id : {L"", L"<qfs:ID>0</qfs:ID>"}) {
    CPreset p;
    p.SetFileName(L"x 7.qfs");
    EXPECT_TRUE(p.FromXML(std::wstring(id) + L"<qfs:Name>n</qfs:Name><qfs:VM_12><rdf:_1>-1,3</rdf:_1></qfs:VM_12>", &defs));
    EXPECT_EQ(p.GetId(), 7);
  }
  // Puts the shared counter back for other tests.
  last = saved;
}

TEST(Preset, DocumentsThatDoNotRead) {
  CValueList defs = definitions();
  CPreset p = sample();
  // Value 99 has no definition, so nothing is read and the preset keeps its former name and
  // values.
  EXPECT_FALSE(p.FromXML(L"<qfs:Name>Other</qfs:Name><qfs:VM_99><rdf:_1>-1,3</rdf:_1></qfs:VM_99>",
                         &defs));
  EXPECT_STREQ(p.GetName(), L"Warm <look>") << "no values: the header is left alone";
  EXPECT_EQ(p.size(), 2u);

  CPreset unnamed;
  // The empty name makes the result false, but unlike above the identifier and the value have
  // already been taken over.
  EXPECT_FALSE(unnamed.FromXML(L"<qfs:ID>5</qfs:ID><qfs:Name></qfs:Name><qfs:V_12>400</qfs:V_12>",
                               &defs));
  EXPECT_EQ(unnamed.GetId(), 5);
  ASSERT_EQ(unnamed.size(), 1u);
  EXPECT_EQ(unnamed[0].GetInt(), 100) << "clamped to the definition";
}

}  // namespace
