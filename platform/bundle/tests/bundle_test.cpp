// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/bundle.h"

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

namespace bundle = vtplatform::bundle;
namespace fs = std::filesystem;

// Checks how a bundle's root is found from a binary's path, how a handle for a root behaves, and
// how the main bundle can be replaced. The layout test compares paths alone, while the second
// writes a small bundle to a temporary folder and reads it back. The last test changes
// process-wide state, so it walks through override, empty override and reset in that order.
TEST(BundleLayout, RootIsTheFolderAboveContents) {
  // A match needs exactly one folder between Contents and the binary, the spelling "Contents" and
  // a named folder above it: "/Contents/Linux-x86-64/x.ofx" has nothing above but "/", so it gives
  // no value.
  struct Case {
    const char* binary;
    std::optional<fs::path> root;
  } const cases[] = {
      {"/usr/OFX/Plugins/Mosswick3.ofx.bundle/Contents/Linux-x86-64/Mosswick3.ofx",
       fs::path("/usr/OFX/Plugins/Mosswick3.ofx.bundle")},
      {"/opt/Installer.app/Contents/Linux-x86-64/Installer", fs::path("/opt/Installer.app")},
      {"/opt/x.bundle/Contents/Linux-x86-64/../Linux-x86-64/x.ofx", fs::path("/opt/x.bundle")},
      {"/usr/lib/libc.so.6", std::nullopt},
      {"/opt/x.bundle/Contents/x.ofx", std::nullopt},
      {"/opt/x.bundle/contents/Linux-x86-64/x.ofx", std::nullopt},
      {"/Contents/Linux-x86-64/x.ofx", std::nullopt},
      {"", std::nullopt},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.binary);
    EXPECT_EQ(bundle::BundleRootOf(c.binary), c.root);
  }
}

TEST(BundleLayout, BundleReadsItsInfoOnceAndKeepsOneHandlePerRoot) {
  testsupport::TempDir dir;
  const fs::path root = dir / "Probe.ofx.bundle";
  dir.write("Probe.ofx.bundle/Contents/Info.plist",
            "<plist><dict><key>CFBundleIdentifier</key><string>com.vantrel.probe</string></dict></plist>");
  bundle::BundleRef b = bundle::BundleAt(root);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(bundle::Identifier(b), "com.vantrel.probe");
  // The expected path is canonical because the temporary folder may be reached through a symbolic
  // link.
  EXPECT_EQ(bundle::ResourcesPath(b), fs::canonical(root) / "Contents" / "Resources");
  // Another spelling of the same folder must give the same handle, not a second one.
  EXPECT_EQ(bundle::BundleAt(root / "."), b);

  bundle::BundleRef missing = bundle::BundleAt(dir / "Gone.ofx.bundle");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(bundle::Identifier(missing), "");

  EXPECT_EQ(bundle::Identifier(nullptr), "");
  EXPECT_EQ(bundle::ResourcesPath(nullptr), fs::path());
  EXPECT_EQ(bundle::Info(nullptr), nullptr);
  // The handle for the missing folder has an empty identifier too, yet a lookup by the empty
  // string must not find it.
  EXPECT_EQ(bundle::BundleWithIdentifier(""), nullptr);
  EXPECT_EQ(bundle::BundleWithIdentifier("com.vantrel.nothing.loaded"), nullptr);
}

TEST(MainBundle, OverrideStandsInForTheExecutablesBundle) {
  // The test program is not laid out as a bundle.
  EXPECT_EQ(bundle::MainBundle(), nullptr);

  bundle::InfoDictionary info;
  info.set("CFBundleIdentifier", "com.example.host");
  info.set("CFBundleVersion", "1.2");
  bundle::OverrideMainBundle(info);
  bundle::BundleRef main = bundle::MainBundle();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(bundle::Identifier(main), "com.example.host");
  EXPECT_EQ(bundle::Info(main)->get("CFBundleVersion"), "1.2");
  // An override carries values but no folder, hence the empty path.
  EXPECT_EQ(bundle::ResourcesPath(main), fs::path());

  bundle::OverrideMainBundle(std::nullopt);
  EXPECT_EQ(bundle::MainBundle(), nullptr);
  EXPECT_EQ(bundle::Identifier(main), "com.example.host");  // earlier handles stay valid

  bundle::ResetMainBundle();
  EXPECT_EQ(bundle::MainBundle(), nullptr);
}
