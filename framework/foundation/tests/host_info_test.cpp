// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/host_info.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/bundle.h"

using Provider = VT_NS::CHostInfoProvider;
using Version = Provider::HOST_VERSION;
namespace hostpriv = VT_PLUGINROOT_NS::priv;

// Checks how a plug-in recognises the application it runs in and reads that application's version.
// One route compares the main bundle's identifier and parses a version string from its info
// dictionary; the other classifies an OpenFX host by the description it supplies. Both routes read
// process-wide state that the tests replace, so the fixtures reset it after each test. The text
// parser and printer are tested by themselves first, because the bundle cases build on the same
// four-number version.
TEST(HostVersion, ParsesDottedText) {
  struct Case {
    const char* text;
    // Dots separate the numbers and other non-digits are skipped without ending one. In "v2.5
    // build 7" the second number collects 5 and 7 into 57, and an empty part, as in "1..2", counts
    // as 0. Numbers after the fourth are dropped.
    Version expected;
  } const cases[] = {
      {"", {0, 0, 0, 0}},          {"19.1.3", {19, 1, 3, 0}},
      {"16.0b3", {16, 3, 0, 0}},   {"1..2", {1, 0, 2, 0}},
      {"1.2.3.4.5", {1, 2, 3, 4}}, {"v2.5 build 7", {2, 57, 0, 0}},
      {"abc", {0, 0, 0, 0}},       {"4294967295.4294967296", {4294967295u, 0, 0, 0}},  // wraps modulo 2^32
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VT_NS::priv::_str2version(c.text), c.expected);
  }
}

TEST(HostVersion, PrintsFourDecimalNumbers) {
  // All four numbers are printed, trailing zeros included, so text of three parts does not come
  // back in its original form.
  EXPECT_EQ(Provider::HostVersionToWStr({19, 1, 3, 0}), L"19.1.3.0");
  EXPECT_EQ(Provider::HostVersionToWStr({4294967295u, 0, 0, 0}), L"4294967295.0.0.0");
}

class MainBundleTest : public testing::Test {
 protected:
  // Removes the override even when a check failed, so later tests do not see a fake host.
  void TearDown() override { vtplatform::bundle::ResetMainBundle(); }
};

TEST_F(MainBundleTest, RecognisesHostsByIdentifierAndReadsTheirVersion) {
  using Test = bool (*)(Version&);
  // A value that no case parses to. It tells a version that was never written from one that was
  // set to zeros.
  const Version untouched{9, 9, 9, 9};
  struct Case {
    const char* name;
    // False stands for a process without any main bundle, which differs from a bundle whose
    // dictionary lacks the identifier.
    bool hasBundle;
    std::map<std::string, std::string> info;
    Test test;
    bool result;
    // Three outcomes are possible. Success stores the parsed version. A foreign identifier or a
    // missing version key leaves the caller's value alone. A version text that is present but
    // empty, unconvertible or too long returns false and still sets the version to zeros.
    Version version;
  } const cases[] = {
      {"exact identifier",
       true,
       {{"CFBundleIdentifier", "com.adobe.Photoshop"}, {"CFBundleVersion", "25.0"}},
       Provider::IsPhotoshop,
       true,
       {25, 0, 0, 0}},
      {"equal test refuses a suffix",
       true,
       {{"CFBundleIdentifier", "com.adobe.Photoshop.beta"}, {"CFBundleVersion", "25.0"}},
       Provider::IsPhotoshop,
       false,
       untouched},
      {"equal test is case-sensitive",
       true,
       {{"CFBundleIdentifier", "com.adobe.photoshop"}, {"CFBundleVersion", "25.0"}},
       Provider::IsPhotoshop,
       false,
       untouched},
      {"contains test takes a suffix",
       true,
       {{"CFBundleIdentifier", "com.adobe.AfterEffects.beta"}, {"CFBundleVersion", "23.2.1.45"}},
       Provider::IsAfterEffects,
       true,
       {23, 2, 1, 45}},
      {"short version key",
       true,
       {{"CFBundleIdentifier", "com.seriflabs.affinityphoto2"},
        {"CFBundleShortVersionString", "2.4.1"},
        {"CFBundleVersion", "3000"}},
       Provider::IsAffinity,
       true,
       {2, 4, 1, 0}},
      {"version key missing",
       true,
       {{"CFBundleIdentifier", "com.seriflabs.affinityphoto2"}, {"CFBundleVersion", "3000"}},
       Provider::IsAffinity,
       false,
       untouched},
      {"empty version text",
       true,
       {{"CFBundleIdentifier", "com.adobe.PremierePro.24"}, {"CFBundleVersion", ""}},
       Provider::IsPremierPro,
       false,
       {0, 0, 0, 0}},
      {"unconvertible version text",
       true,
       {{"CFBundleIdentifier", "com.adobe.ame.application"}, {"CFBundleVersion", "24.0 \xCE\xB2"}},
       Provider::IsMediaEncoder,
       false,
       {0, 0, 0, 0}},
      {"version text too long",
       true,
       {{"CFBundleIdentifier", "com.adobe.ame.application"}, {"CFBundleVersion", std::string(256, '1')}},
       Provider::IsMediaEncoder,
       false,
       {0, 0, 0, 0}},
      {"other host",
       true,
       {{"CFBundleIdentifier", "com.example.editor"}, {"CFBundleVersion", "1.0"}},
       Provider::IsMediaEncoder,
       false,
       untouched},
      {"no identifier", true, {{"CFBundleVersion", "1.0"}}, Provider::IsAfterEffects, false, untouched},
      {"no main bundle", false, {}, Provider::IsAfterEffects, false, untouched},
      {"lightroom is never recognised",
       true,
       {{"CFBundleIdentifier", "com.adobe.Lightroom"}, {"CFBundleVersion", "1"}},
       Provider::IsLightroom,
       false,
       untouched},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.hasBundle) {
      vtplatform::bundle::OverrideMainBundle(vtplatform::bundle::InfoDictionary(c.info));
    } else {
      vtplatform::bundle::OverrideMainBundle(std::nullopt);
    }
    // Each case starts from the marker again, so a version stored by an earlier case cannot
    // satisfy this one.
    Version v = untouched;
    EXPECT_EQ(c.test(v), c.result);
    EXPECT_EQ(v, c.version);
  }
}

class OfxHostTest : public testing::Test {
 protected:
  // An empty function removes the source, which returns later tests to the state without a host
  // description.
  void TearDown() override { hostpriv::SetHostDescriptionSource({}); }
  static void host(hostpriv::HostDescription d) {
    // The description is captured by value, because the source is called later, when the parameter
    // of this helper no longer exists.
    hostpriv::SetHostDescriptionSource([d] { return std::optional(d); });
  }
};

TEST_F(OfxHostTest, RecognisesResolveAndVegasByName) {
  struct Case {
    // Matching ignores case and looks for a part of the name. A name with both words,
    // "DaVinciVegasLite", counts as Resolve, while "DaVinc" is too short to match.
    const char* name;
    const char* label;
    // May have any length; missing numbers become 0. For Resolve the fourth number is not taken
    // from here but tells the Lite edition: "davinci resolve lite" with {2, 3, 4, 5} gives
    // 2.3.4.1. Vegas gets no such mark.
    std::vector<int> version;
    const char* code;
    // Recognised hosts show their own label, converted from UTF-8. For an unknown host the label
    // and version are dropped in favour of fixed values.
    std::wstring hostName;
    std::wstring versionText;
    Version expected;
  } const cases[] = {
      {"DaVinciResolveLite", "DaVinci Resolve", {18, 6, 4}, "DVC", L"DaVinci Resolve", L"18.6.4.1", {18, 6, 4, 1}},
      {"DaVinciResolve",
       "DaVinci Resolve Studio",
       {19, 1, 3},
       "DVC",
       L"DaVinci Resolve Studio",
       L"19.1.3.0",
       {19, 1, 3, 0}},
      {"DAVINCI", "Seven", {1}, "DVC", L"Seven", L"1.0.0.0", {1, 0, 0, 0}},
      {"davinci resolve lite", "r", {2, 3, 4, 5}, "DVC", L"r", L"2.3.4.1", {2, 3, 4, 1}},
      {"DaVinci R\xC3\xA9solve", "R\xC3\xA9solve", {1, 2, 3}, "DVC", L"R\u00e9solve", L"1.2.3.0", {1, 2, 3, 0}},
      {"DaVinciVegasLite", "both", {}, "DVC", L"both", L"0.0.0.1", {0, 0, 0, 1}},
      {"Sony Vegas Pro", "VEGAS Pro", {21, 0}, "VGP", L"VEGAS Pro", L"21.0.0.0", {21, 0, 0, 0}},
      {"vegas", "v", {20, 1, 2}, "VGP", L"v", L"20.1.2.0", {20, 1, 2, 0}},
      {"vegasLITE", "v", {20}, "VGP", L"v", L"20.0.0.0", {20, 0, 0, 0}},
      {"DaVinc", "Six", {1, 2, 3}, "UNK", L"Plugin Host", L"", {0, 0, 0, 0}},
      {"OtherHost", "Other Host", {5, 1, 0}, "UNK", L"Plugin Host", L"", {0, 0, 0, 0}},
      {"", "", {}, "UNK", L"Plugin Host", L"", {0, 0, 0, 0}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    host({c.name, c.label, c.version});
    const VT_NS::CHostInfo info = hostpriv::CollectHostInfo();
    EXPECT_EQ(info.code, c.code);
    EXPECT_EQ(info.name, c.hostName);
    EXPECT_EQ(info.versionText, c.versionText);
    EXPECT_EQ(info.version, c.expected);
  }
}

TEST_F(OfxHostTest, NoDescriptionGivesTheUnknownHost) {
  // The same expectation serves three situations: no source installed, a source that returns no
  // description and a source that throws. The exception must be absorbed by the collecting
  // function, since nothing here catches it.
  auto expectUnknown = [] {
    const VT_NS::CHostInfo info = hostpriv::CollectHostInfo();
    EXPECT_EQ(info.code, "UNK");
    EXPECT_EQ(info.name, L"Plugin Host");
    EXPECT_EQ(info.versionText, L"");
    EXPECT_EQ(info.version, Version{});
  };
  expectUnknown();
  hostpriv::SetHostDescriptionSource([] { return std::optional<hostpriv::HostDescription>(); });
  expectUnknown();
  hostpriv::SetHostDescriptionSource(
      []() -> std::optional<hostpriv::HostDescription> { throw std::runtime_error("host description unavailable"); });
  expectUnknown();
}
