// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/bundle.h"

using vtplatform::bundle::ParseInfoPlist;
using Strings = std::map<std::string, std::string>;

// Pins down what the property list reader keeps and how it behaves on damaged text. The first test
// feeds it one well-formed document mixing value types, nesting and escapes; the second runs a
// table of broken inputs. Both compare the complete map of strings, so an extra pair fails as
// surely as a missing one.
TEST(InfoPlist, ReadsStringPairsOfTheTopLevelDictionary) {
  const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- identity -->
<dict>
  <key>CFBundleIdentifier</key>
  <string>com.vantrel.Mosswick3</string>
  <key>CFBundleVersion</key><string>3.0.71</string>
  <key>LSMinimumSystemVersion</key>
  <array><string>ignored</string><dict><key>x</key><string>y</string></dict></array>
  <key>NSHighResolutionCapable</key><true/>
  <key>CFBundleInfoDictionaryVersion</key><integer>6</integer>
  <key>ProductName</key><string>Tom &amp; Jerry &lt;&quot;&apos;&gt; &#233;&#x20AC;</string>
  <key>Empty</key><string/>
  <key>Data</key><string><![CDATA[a<b>&amp;]]></string>
</dict>
</plist>)";
  // The array, the boolean and the integer leave no entry, and neither does the pair nested inside
  // the array. An empty string element does count as a value. Character references become UTF-8:
  // &#233; is U+00E9, bytes C3 A9, and &#x20AC; is U+20AC, bytes E2 82 AC. Inside CDATA, &amp;
  // stays as written.
  EXPECT_EQ(ParseInfoPlist(xml).strings(), (Strings{
                                               {"CFBundleIdentifier", "com.vantrel.Mosswick3"},
                                               {"CFBundleVersion", "3.0.71"},
                                               {"ProductName", "Tom & Jerry <\"'> \xC3\xA9\xE2\x82\xAC"},
                                               {"Empty", ""},
                                               {"Data", "a<b>&amp;"},
                                           }));
}

TEST(InfoPlist, MalformedTextKeepsThePairsReadBeforeTheFault) {
  // A pair counts once its value is closed, so B is dropped when its string is cut off while A
  // survives. A fault also ends the reading: after a value without a key, the sound pair A that
  // follows is not picked up. References to 0 or to the surrogate D800 name no valid character and
  // stay as text.
  struct Case {
    const char* name;
    const char* xml;
    Strings expected;
  } const cases[] = {
      {"empty", "", {}},
      {"no dictionary", "<plist><array/></plist>", {}},
      {"not xml", "\x01\x02 <<<>>> &&&", {}},
      {"truncated value", "<dict><key>A</key><string>1</string><key>B</key><string>2", {{"A", "1"}}},
      {"unclosed tag", "<dict><key>A</key><string>1</string><key", {{"A", "1"}}},
      {"value without key", "<dict><string>x</string><key>A</key><string>1</string></dict>", {}},
      {"key inside key", "<dict><key>A<key>B</key></key><string>1</string></dict>", {}},
      {"unterminated comment", "<dict><key>A</key><string>1</string><!-- ", {{"A", "1"}}},
      {"unterminated cdata", "<dict><key>A</key><string><![CDATA[1", {}},
      {"unknown entities stay literal",
       "<dict><key>A</key><string>&bogus; &#0; &#xD800; &</string></dict>",
       {{"A", "&bogus; &#0; &#xD800; &"}}},
      {"unclosed nested value", "<dict><key>A</key><string>1</string><key>B</key><array><string>", {{"A", "1"}}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseInfoPlist(c.xml).strings(), c.expected);
  }
}
