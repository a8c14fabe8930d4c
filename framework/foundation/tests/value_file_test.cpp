// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/value_file.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using VT_NS::CValue;
using VT_NS::CValueData;
using VT_NS::CValueDataList;
using VT_NS::CValueList;
using VT_NS::XMLFormatter;
using Map = CValueData::IntMap;

constexpr long long kBl = 1886536300;  // 'prBl'
constexpr long long kWw = 1886541687;  // 'prWw'

// Builds a definition where just the id, limits, default, mapped flag and alternate tag vary. The
// default becomes the entry under key -1, the plain value.
CValue value(long long id, int32_t min, int32_t max, int32_t def, bool mapped = false,
             const wchar_t* alt = L"") {
  return CValue(id, L"N", L"T", L"D", min, max, def, 1, 100, VT_NS::ValueFormatNumber, 0, -1,
                -1, alt, mapped);
}

// Wraps a body in the enclosing RDF elements. The qfs prefix is bound to the dummy address "x", so
// rows that read back show that the reader goes by the prefix text and not by the namespace
// address.
std::wstring document(std::wstring const& body) {
  return L"<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\r\n"
         L"<rdf:Document rdf:about=\"\" xmlns:qfs=\"x\">\r\n" +
         body + L"</rdf:Document></rdf:RDF>";
}

TEST(ValueFile, WritesTheFixedLayout) {
  CValueList list;
  list.push_back(value(kWw, 1366, 10000, 1366));
  list.push_back(value(kBl, 0, 100, 80));
  // Writes straight into the map through the returned reference, so the limits are not applied
  // here.
  list.back().GetMap()[1700000000] = 65;
  list.push_back(value(-5, -10, 10, 0));
  // Replaces the whole map, default included, and uses a key too large for 32 bits.
  list.back().GetMap() = {{-1, -3}, {5000000000LL, 2}};
  list.push_back(value(9, 0, 1, 0));
  list.back().GetMap().clear();  // writes nothing

  std::wstring text;
  XMLFormatter::OpenRDF(text);
  XMLFormatter::OpenRDFDocument(text, L"qfs", XMLFormatter::PrefsAddress());
  // The last argument asks for a CDATA wrapper, which lets "a<b" be stored without escaping.
  XMLFormatter::Node(text, L"qfs", L"Header", L"a<b", true);
  XMLFormatter::Node(text, L"qfs", L"Plain", L"7", false);
  // Appends to the text already there, so the calls have to be made in document order.
  EXPECT_TRUE(list.ToXML(text));
  XMLFormatter::CloseRDFDocument(text);
  XMLFormatter::CloseNode(text, L"rdf", L"RDF");

  // Elements follow the order of the list, not of the ids, while the items inside one follow
  // ascending keys and are numbered from 1. The text is compared exactly, line breaks included.
  const std::wstring golden =
      L"<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\r\n"
      L"<rdf:Document rdf:about=\"\" xmlns:qfs=\"http://ns.vantrel.com/BV/2.0/prefs/\">\r\n"
      L"<qfs:Header><![CDATA[a<b]]></qfs:Header>\r\n"
      L"<qfs:Plain>7</qfs:Plain>\r\n"
      L"<qfs:VM_1886541687>\r\n<rdf:Seq>\r\n<rdf:_1>-1,1366</rdf:_1>\r\n</rdf:Seq>\r\n"
      L"</qfs:VM_1886541687>\r\n"
      L"<qfs:VM_1886536300>\r\n<rdf:Seq>\r\n<rdf:_1>-1,80</rdf:_1>\r\n"
      L"<rdf:_2>1700000000,65</rdf:_2>\r\n</rdf:Seq>\r\n</qfs:VM_1886536300>\r\n"
      // Keys are written as wide as they are read.
      L"<qfs:VM_-5>\r\n<rdf:Seq>\r\n<rdf:_1>-1,-3</rdf:_1>\r\n<rdf:_2>5000000000,2</rdf:_2>\r\n"
      L"</rdf:Seq>\r\n</qfs:VM_-5>\r\n"
      L"</rdf:Document></rdf:RDF>";
  EXPECT_EQ(text, golden);

  std::wstring header;
  ASSERT_TRUE(XMLFormatter::GetTagText(header, text, L"qfs", L"Header"));
  EXPECT_EQ(header, L"a<b");

  CValueList back;
  // The mapped flag matters: an unmapped value would keep just the plain entry, and key 5000000000
  // would be lost.
  back.push_back(value(-5, -10, 10, 0, true));
  ASSERT_TRUE(back.FromXML(text));
  EXPECT_EQ(back[0].GetMap(), (Map{{-1, -3}, {5000000000LL, 2}}))
      << "negative id read back; overrides leave the plain value alone";
}

// A V_ element holds one plain number, a VM_ element numbered "key,number" items. If both are
// present the VM_ element wins, even when it comes first in the text. Numbers are clamped to the
// limits, so 250 becomes 100.
TEST(ValueFile, ReadsElements) {
  struct Row {
    const char* name;
    std::wstring body;
    // A mapped value lays the items over the entries it has: -1,7 and 5,8 over {-1: 40, 3: 30}
    // give {-1: 7, 3: 30, 5: 8}. An unmapped value ends with the plain entry alone, so key 3 goes
    // as well. Without a -1 item, the last item read supplies the plain value in both cases.
    bool mapped;
    // Whether something was read for the value. An element whose items are all unusable counts as
    // not found and leaves the map as it was.
    bool found;
    Map after;  // value limited to 0..100, starting at {-1: 40, 3: 30}
  } rows[] = {
      {"plain digits then letters", L"<qfs:V_1886536300>  12abc</qfs:V_1886536300>", false,
       true, {{-1, 12}}},
      {"letters only read as 0", L"<qfs:V_1886536300>abc</qfs:V_1886536300>", false, true,
       {{-1, 0}}},
      {"above the maximum", L"<qfs:V_1886536300>250</qfs:V_1886536300>", false, true,
       {{-1, 100}}},
      {"below the minimum", L"<qfs:V_1886536300>-5</qfs:V_1886536300>", false, true, {{-1, 0}}},
      {"huge number clamps, not wraps",
       L"<qfs:V_1886536300>4294967297</qfs:V_1886536300>", false, true, {{-1, 100}}},
      {"20 digits clamp, not wrap", L"<qfs:V_1886536300>18446744073709551620</qfs:V_1886536300>",
       false, true, {{-1, 100}}},
      {"beyond 64 bits", L"<qfs:V_1886536300>-99999999999999999999999</qfs:V_1886536300>",
       false, true, {{-1, 0}}},
      {"alternate tag", L"<qfs:Bright>33</qfs:Bright>", false, true, {{-1, 33}}},
      {"closing tag first", L"</qfs:VM_1886536300><qfs:VM_1886536300>", false, false,
       {{-1, 40}, {3, 30}}},
      {"other prefix or attribute", L"<x:V_1886536300>5</x:V_1886536300><qfs:V_1886536300 a=\"\">5</qfs:V_1886536300>",
       false, false, {{-1, 40}, {3, 30}}},
      {"item without comma is skipped",
       L"<qfs:VM_1886536300><rdf:Seq><rdf:_1>-1,7</rdf:_1><rdf:_2>9</rdf:_2>"
       L"<rdf:_3>4,8</rdf:_3></rdf:Seq></qfs:VM_1886536300>",
       true, true, {{-1, 7}, {3, 30}, {4, 8}}},
      {"numbering gap ends the items",
       L"<qfs:VM_1886536300><rdf:_1>-1,7</rdf:_1><rdf:_3>4,8</rdf:_3></qfs:VM_1886536300>",
       true, true, {{-1, 7}, {3, 30}}},
      {"non-canonical item names are not items",
       L"<qfs:VM_1886536300><rdf:_01>-1,7</rdf:_01></qfs:VM_1886536300>", true, false,
       {{-1, 40}, {3, 30}}},
      {"plain then mapped, mapped last",
       L"<qfs:VM_1886536300><rdf:_1>-1,7</rdf:_1></qfs:VM_1886536300>"
       L"<qfs:V_1886536300>20</qfs:V_1886536300>",
       false, true, {{-1, 7}}},
      {"unmapped value keeps only the plain entry",
       L"<qfs:VM_1886536300><rdf:_1>-1,7</rdf:_1><rdf:_2>3,9</rdf:_2></qfs:VM_1886536300>",
       false, true, {{-1, 7}}},
      {"mapped value without a plain item takes the last item as its plain value",
       L"<qfs:VM_1886536300><rdf:_1>3,9</rdf:_1><rdf:_2>5,250</rdf:_2></qfs:VM_1886536300>",
       true, true, {{-1, 100}, {3, 9}, {5, 100}}},
      {"unmapped value without a plain item keeps the last item",
       L"<qfs:VM_1886536300><rdf:_1>3,9</rdf:_1><rdf:_2>5,8</rdf:_2></qfs:VM_1886536300>",
       false, true, {{-1, 8}}},
      {"a plain item keeps its own integer",
       L"<qfs:VM_1886536300><rdf:_1>-1,7</rdf:_1><rdf:_2>5,8</rdf:_2></qfs:VM_1886536300>",
       true, true, {{-1, 7}, {3, 30}, {5, 8}}},
      {"entities and CDATA stay text", L"<qfs:V_1886536300><![CDATA[&#55;]]></qfs:V_1886536300>",
       false, true, {{-1, 0}}},
      {"missing value keeps its state", L"<qfs:VM_1>x</qfs:VM_1>", false, false,
       {{-1, 40}, {3, 30}}},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.name);
    CValueList list;
    list.push_back(value(kBl, 0, 100, 40, row.mapped, L"Bright"));
    // A second entry beside the plain one, so that a row shows whether reading keeps or drops the
    // other keys.
    list[0].GetMap()[3] = 30;
    EXPECT_EQ(list.FromXML(document(row.body)), row.found);
    EXPECT_EQ(list[0].GetMap(), row.after);
    // Items are read under many keys, yet the current key must end where it began.
    EXPECT_EQ(list[0].GetCurrentMapKey(), -1);
  }
}

// Outside files may be anything: none of these may crash, hang or throw, and
// every value they do not hold keeps its default.
TEST(ValueFile, SurvivesHostileDocuments) {
  std::wstring deep;
  // The tags are never closed. A reader that recursed once per level could run out of stack here.
  for (int i = 0; i < 200000; ++i) deep += L"<a>";
  std::wstring manyItems = L"<qfs:VM_1886536300>";
  // The items share key -1, so the last one decides: 100000 % 90 is 10. Searching from the start
  // of the text again for each item would make this row very slow.
  for (int i = 1; i <= 100000; ++i)
    manyItems += L"<rdf:_" + std::to_wstring(i) + L">-1," + std::to_wstring(i % 90) +
                 L"</rdf:_" + std::to_wstring(i) + L">";
  manyItems += L"</qfs:VM_1886536300>";

  struct Row {
    const char* name;
    std::wstring text;
    // 80 and 1366 are the defaults and show that nothing was taken. For ww, 1366 is also the
    // minimum, so text that reads as 0 is clamped to the same number; the entity row cannot tell
    // these two apart.
    int32_t bl, ww;
  } rows[] = {
      {"empty", L"", 80, 1366},
      {"deep nesting", deep + L"<qfs:V_1886536300>5</qfs:V_1886536300>", 5, 1366},
      {"unterminated", L"<qfs:VM_1886536300><rdf:Seq><rdf:_1>-1,5", 80, 1366},
      {"entity bomb text", L"<!DOCTYPE x [<!ENTITY a \"&a;&a;\">]><qfs:V_1886541687>&a;</qfs:V_1886541687>",
       80, 1366},
      {"100000 items read in one pass", manyItems, 100000 % 90, 1366},
      {"binary noise", std::wstring(L"\x1\xFFFD<<<>>>]]><![CDATA[\0x", 20), 80, 1366},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.name);
    // Fresh values for each row, so nothing read from one document carries over into the next.
    CValueList list;
    list.push_back(value(kBl, 0, 100, 80));
    list.push_back(value(kWw, 1366, 10000, 1366));
    EXPECT_NO_THROW(list.FromXML(row.text));
    EXPECT_EQ(list[0].GetInt(), row.bl);
    EXPECT_EQ(list[1].GetInt(), row.ww);
  }
}

// Text around the section is dropped, so "x" and "y" vanish. When the closing mark comes before
// the opening one there is no section, and the input is returned unchanged.
TEST(ValueFile, UnwrapsOnlyAWellFormedCdata) {
  struct Row {
    const wchar_t* in;
    const wchar_t* out;
  } rows[] = {
      {L"x<![CDATA[abc]]>y", L"abc"},
      {L"]]><![CDATA[abc", L"]]><![CDATA[abc"},
      {L"<![CDATA[]]>", L""},
      {L"plain", L"plain"},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(row.in)));
    // Old content shows that the result replaces the string, which matters most for the empty
    // section.
    std::wstring out = L"old";
    XMLFormatter::UpwrapCDATA(out, row.in);
    EXPECT_EQ(out, row.out);
  }
}

// The rows sit on both sides of the 64-bit limits. Wrapping would turn 18446744073709551615 into
// -1 and 18446744073709551620 into 4; both must stop at the maximum. Leading space and a plus sign
// are accepted, reading stops at the first other character, and a lone minus gives 0.
TEST(ValueFile, ParseSaturatedNeverWraps) {
  struct Row {
    const wchar_t* text;
    long long value;
  } rows[] = {
      {L"9223372036854775807", std::numeric_limits<long long>::max()},
      {L"9223372036854775808", std::numeric_limits<long long>::max()},
      {L"-9223372036854775808", std::numeric_limits<long long>::min()},
      {L"-9223372036854775809", std::numeric_limits<long long>::min()},
      {L"18446744073709551615", std::numeric_limits<long long>::max()},
      {L"18446744073709551620", std::numeric_limits<long long>::max()},
      {L"-18446744073709551620", std::numeric_limits<long long>::min()},
      {L"184467440737095516200000", std::numeric_limits<long long>::max()},
      {L" +42x", 42},
      {L"-", 0},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(row.text)));
    EXPECT_EQ(VT_NS::valuetext::ParseSaturated(row.text), row.value);
  }
}

// Keys are 64-bit in memory and in the file: a mapped record reads back as
// the record that was saved, whatever its keys.
TEST(ValueFile, SavedMapReadsBackAsItself) {
  // Two keys would change if cut to 32 bits: 4294967301 would become 5 and -4294967296 would
  // become 0. The outer two are the limits of the type.
  const Map saved{{std::numeric_limits<long long>::min(), 1},
                  {-4294967296LL, 2},
                  {-1, 3},
                  {4294967301LL, 4},
                  {std::numeric_limits<long long>::max(), 5}};
  CValueList list;
  list.push_back(value(kBl, 0, 100, 0, true));
  list[0].GetMap() = saved;
  std::wstring text;
  list.ToXML(text);
  CValueList back;
  back.push_back(value(kBl, 0, 100, 0, true));
  // ToXML writes just the value elements, so the enclosing document is added before reading.
  ASSERT_TRUE(back.FromXML(document(text)));
  EXPECT_EQ(back[0].GetMap(), saved);
}

TEST(ValueFile, DataListFilterAndRead) {
  CValueList defs;
  for (long long id : {1, 2, 3, 4}) defs.push_back(value(id, 0, 100, 10 * id));
  // Id 1 keeps no flags, 2 has a low bit, 3 and 4 have different high bits, and 5 gets no
  // definition at all.
  defs[1].SetFlags(0x1);
  defs[2].SetFlags(0x10000);
  defs[3].SetFlags(0x20000);

  CValueDataList data;
  for (long long id : {1, 2, 3, 4, 5}) data.push_back(CValueData(static_cast<int32_t>(id), id));

  struct Row {
    int filter;
    // Worked for filter 0x1: id 2 shares the bit. Ids 1 and 4 are clear of 0x1FFFF and pass too,
    // while id 3 has 0x10000 and is left out. Id 5 has no definition to test and is written in
    // every row.
    const char* written;  // ids, one digit each
  } rows[] = {
      {0, "12345"},
      {0x1, "1245"},       // flags & filter, or flags clear of (filter << 16) | 0xFFFF
      {0x10000, "35"},     // only flags & filter
      {0x30000, "345"},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.filter);
    std::wstring text;
    EXPECT_TRUE(data.ToXML(text, &defs, row.filter));
    std::string got;
    for (char id = '1'; id <= '5'; ++id)
      if (text.find(std::wstring(L"<qfs:VM_") + wchar_t(id) + L">") != std::wstring::npos)
        got += id;
    EXPECT_EQ(got, row.written);
  }

  std::wstring text;
  data.ToXML(text, &defs, 0);
  CValueDataList read;
  // The definitions say which ids to look for, so reading without them fails.
  EXPECT_FALSE(read.FromXML(text, nullptr));
  ASSERT_TRUE(read.FromXML(text, &defs));
  // The text holds five elements, but id 5 has no definition and is not read.
  ASSERT_EQ(read.size(), 4u) << "one value data per definition found";
  EXPECT_EQ(read[3].GetId(), 4);
  EXPECT_EQ(read[3].GetInt(), 4);
  EXPECT_EQ(defs[3].GetInt(), 40) << "definitions are not changed";
}

}  // namespace
