// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "app/preferences.h"

#include <gtest/gtest.h>

#include "foundation/file.h"
#include "platform/folders.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The installer's form: folder Vantrel/aa/bb/Settings, raw UTF-32 file, and
// a preset location that is a path defaulting to that folder.
TEST(InstallerPreferences, RawWideFileAndPathLocation) {
  testsupport::TempDir root;
  vtplatform::folders::SetRoot(root.path());
  const fs::path settings = root.path() / "home/.local/share/Vantrel/aa/bb/Settings";

  CPreferences p;
  p.push_back(CValue(1886536300, L"N", L"T", L"D", 0, 100, 80, 1, 100, ValueFormatNumber, 0, -1,
                     -1, L"", false));
  p.Default();
  EXPECT_EQ(p.GetPresetLocation(), settings);
  // Differs from the default 80, so the load at the end can prove that the number came from the
  // file.
  p.front().SetInt(33);
  ASSERT_TRUE(CPreferencesFile().Save(&p));

  const std::wstring text = util::file::ReadTextW(settings / "Preferences.xml", 0);
  EXPECT_EQ(text.rfind(L"<rdf:RDF xmlns:rdf=", 0), 0u);
  // A location equal to the default folder is written as an empty element, and reading an empty
  // element gives that folder back.
  EXPECT_NE(text.find(L"<qfs:PresetLocation><![CDATA[]]></qfs:PresetLocation>"),
            std::wstring::npos);
  // Four bytes for each character and nothing else, so there is no room for a byte-order mark.
  EXPECT_EQ(fs::file_size(settings / "Preferences.xml"), text.size() * 4);

  struct Row {
    const char* name;
    std::wstring location;  // stored element, or none when empty
    // Kept apart from the text because an empty element and a missing one are separate cases.
    bool hasElement;
    fs::path expected;
  } rows[] = {
      {"stored path", L"/opt/presets", true, "/opt/presets"},
      {"empty element", L"", true, settings},
      {"no element", L"", false, settings},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.name);
    CPreferences q = p;
    // A location that no row expects, which shows that reading replaces it even when the element
    // is missing.
    q.SetPresetLocation("/elsewhere");
    // The short form V_ holds one bare number instead of the list found in VM_.
    std::wstring doc = L"<qfs:V_1886536300>7</qfs:V_1886536300>";
    if (row.hasElement) doc += L"<qfs:PresetLocation>" + row.location + L"</qfs:PresetLocation>";
    EXPECT_TRUE(q.FromXML(doc));
    EXPECT_EQ(q.GetPresetLocation(), row.expected);
    EXPECT_EQ(q.front().GetInt(), 7);
  }

  CPreferences back = p;
  back.front().SetInt(0);
  ASSERT_TRUE(CPreferencesFile().Load(&back));
  EXPECT_EQ(back.front().GetInt(), 33);
  vtplatform::folders::ClearRoot();
}

TEST(InstallerPreferences, GeneratorIsAListMember) {
  const long long saved = CValueDataList::LastGeneratedId;
  // The counter is raised before it is returned, so 9 gives 10. It is shared by the process, hence
  // the saving and restoring.
  CValueDataList::LastGeneratedId = 9;
  EXPECT_EQ(CValueDataList::GenerateUniqueId(), 10);
  CValueDataList::LastGeneratedId = saved;
}

}  // namespace
