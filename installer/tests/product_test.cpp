// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/product.h"

#include <gtest/gtest.h>

#include <set>

using product::File_Action;
using product::PluginCode;
using product::PluginHost;
using product::PluginKind;
using product::PluginName;

// The strings are matched case-sensitively, and one unknown half is enough to lose the display
// name. Lower-case "mw" gives PluginCode::None while "PS" still yields a host and a kind;
// lower-case "dvc" gives no host, so KindOf has only PluginHost::None to work from and returns
// None.
TEST(ProductModel, CodesHostsKindsAndDisplayNames) {
  struct Case {
    const char *code, *host;
    PluginCode pc;
    PluginHost ph;
    PluginKind kind;
    const wchar_t *full, *shortened;
  } const cases[] = {
      {"VMW", "DVC", PluginCode::VMW, PluginHost::DVC, PluginKind::Video, L"Mosswick plugin for DaVinci Resolve",
       L"Mosswick plugin for DaVinci Resolve"},
      {"VBV", "PPR", PluginCode::VBV, PluginHost::PPR, PluginKind::Video,
       L"Brevane plugin for Premiere Pro / After Effects", L"Brevane plugin for Premiere Pro / AE"},
      {"HX", "LR", PluginCode::HX, PluginHost::LR, PluginKind::Photo, L"Quenfold plugin for Lightroom Classic",
       L"Quenfold plugin for Lightroom Classic"},
      {"VTD", "FPX", PluginCode::VTD, PluginHost::FPX, PluginKind::Video, L"Tindral plugin for Final Cut Pro",
       L"Tindral plugin for Final Cut Pro"},
      {"BV", "AF", PluginCode::BV, PluginHost::AF, PluginKind::Photo, L"Brevane plugin for Affinity",
       L"Brevane plugin for Affinity"},
      {"mw", "PS", PluginCode::None, PluginHost::PS, PluginKind::Photo, L"", L""},
      {"VQF", "dvc", PluginCode::VQF, PluginHost::None, PluginKind::None, L"", L""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.code) + "/" + c.host);
    const PluginName name{c.code, c.host, 3};
    EXPECT_EQ(name.pluginCode(), c.pc);
    EXPECT_EQ(name.pluginHost(), c.ph);
    EXPECT_EQ(product::KindOf(name.pluginHost()), c.kind);
    EXPECT_EQ(name.displayName(false), c.full);
    // The two forms differ in one row, VBV for PPR, where "After Effects" becomes "AE".
    EXPECT_EQ(name.displayName(true), c.shortened);
  }
  EXPECT_EQ(PluginName::displayName(PluginCode::VQF), L"Quenfold Plugin");
  // A code without a name adds nothing, so only the suffix with its leading space is left.
  EXPECT_EQ(PluginName::displayName(PluginCode::None), L" Plugin");
}

TEST(ProductModel, OrderIsCodeThenHostThenLicver) {
  EXPECT_LT((PluginName{"MW", "PS", 2}), (PluginName{"MW", "PS", 3}));
  // "MW" is a prefix of "MWX" and sorts first, although the host and the licver taken alone would
  // order the pair the other way.
  EXPECT_LT((PluginName{"MW", "PS", 9}), (PluginName{"MWX", "AF", 0}));
  EXPECT_LT((PluginName{"MW", "AF", 9}), (PluginName{"MW", "PS", 0}));
  EXPECT_LT((PluginName{"MW", "PS", -1}), (PluginName{"MW", "PS", 0}));
  // Bytes compare unsigned: a byte above 0x7f sorts after every ASCII letter.
  EXPECT_LT((PluginName{"MZ", "PS", 0}), (PluginName{"M\xC3", "PS", 0}));
  EXPECT_NE((PluginName{"MW", "PS", 2}), (PluginName{"MW", "PS", 3}));
  const std::set<PluginName> keys{{"MW", "PS", 2}, {"MW", "PS", 3}, {"MW", "PS", 2}};
  EXPECT_EQ(keys.size(), 2u);
}

// The expectations are those of std::filesystem's operator/: a separator is added only where the
// destination lacks one, an absolute name replaces the destination, and an empty name leaves a
// trailing slash.
TEST(ProductModel, TargetPathJoinsDestinationAndName) {
  struct Case {
    const char *dst, *name, *path;
  } const cases[] = {
      {"/Library/OFX/Plugins/Vantrel", "Mosswick3.ofx.bundle", "/Library/OFX/Plugins/Vantrel/Mosswick3.ofx.bundle"},
      {"/Applications/Vantrel/Ardenmoor/", "VantrelEULA.html", "/Applications/Vantrel/Ardenmoor/VantrelEULA.html"},
      {"", "Info.lua", "Info.lua"},
      {"a/b", "", "a/b/"},
      {"/ignored", "/abs/item", "/abs/item"},
      {"/x//", "y", "/x//y"},
  };
  for (auto const& c : cases) {
    File_Action a;
    a.dst = c.dst;
    a.name = c.name;
    // Comparing native() checks the exact text. Comparing paths would go element by element and
    // accept "/x/y" for "/x//y".
    EXPECT_EQ(a.filePath().native(), c.path) << c.dst << " + " << c.name;
  }
}
