// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/namespace.h"

#if defined(VT_PLUGIN_BUILD)
#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>

#include "app/translator.h"
#include "app/video_application.h"
#include "foundation/about.h"

// Builds the plug-in's preference set from a fixed table, shows the About and preferences dialogs,
// and answers questions about host, build and switches. InitPreferences turns table rows into
// values on the application object; the dialogs and the yes/no getters later work on those values.
// The getters go through the global application pointer instead of an object of their own, so they
// answer false while there is none. ShowAbout blocks while its box is open and may then store an
// answer about data sharing. The host number is shared state, kept atomic so that threads can read
// it while it is set.
VT_NAMESPACE_BEGIN

std::atomic<int32_t> CVideoApplication::_host{0};
std::atomic<bool> CVideoApplication::_isSilent{false};

namespace {

// Holds borrowed string pointers, so a row is good only as long as the translated texts it points
// to.
struct PreferenceRow {
  long long id;
  const wchar_t* name;
  const wchar_t* text;  // null: the name
  // The bounds are inclusive, and a default may sit on one: the window width starts at 1366, its
  // lowest allowed value.
  int32_t min, max, def;
  ValueFormat format;
};

// Built at first use: the texts are globals of another source file.
std::vector<PreferenceRow> preferenceTable() {
  using namespace TRANSLATOR;
  constexpr ValueFormat N = ValueFormatNumber, P = ValueFormatPercent, E = ValueFormatEnum;
  return {
      {MakePrefId("prWw"), _WindowWidth, nullptr, 1366, 10000, 1366, N},
      {MakePrefId("prWh"), _WindowHeight, nullptr, 752, 10000, 752, N},
      {MakePrefId("prWx"), L"Window Pos X", nullptr, -10000, 10000, -1, N},
      {MakePrefId("prWy"), L"Window Pos Y", nullptr, -10000, 10000, -1, N},
      {MakePrefId("prWz"), _WindowMaximized, nullptr, 0, 1, 0, N},
      {MakePrefId("prCg"), _CollapsedGroups, nullptr, 0, 2147483647, 0, N},
      {MakePrefId("prTm"), _ColorTheme, nullptr, 0, 1, 0, E},
      {MakePrefId("prBl"), _Brightness, nullptr, 0, 100, 80, N},
      {MakePrefId("prPb"), _BackgroundColor, _MainPreviewBackgroundColor, 0, 100, 50, P},
      {MakePrefId("prTb"), _Thumbnail, _ThumbnailBackgroundColor, 0, 100, 20, P},
      {MakePrefId("prMm"), _MatchBackgroundWithMaskColor, nullptr, 0, 1, 1, N},
      {MakePrefId("prXX"), _OpenPreviewAt100, nullptr, 0, 1, 0, N},
      {MakePrefId("prAP"), _UseImageColorProfile, nullptr, 0, 1, 1, N},
      {MakePrefId("prTc"), _ThreadCount, nullptr, 0, 8, 0, E},
      {MakePrefId("prPm"), _PreviewMode, nullptr, 0, 1, 1, N},
      {MakePrefId("prPs"), _PreviewSplitView, nullptr, 0, 2, 0, N},
      {MakePrefId("prMe"), _AutoExpandPreview, _AutoExpandMaskPreview, 0, 1, 1, N},
      {MakePrefId("prDc"), _DataCollectionAccepted, nullptr, -1, 1, -1, N},
      {MakePrefId("prDa"), _AskAboutDataCollection, nullptr, -1, 1, 1, N},
      {MakePrefId("prGp"), _UseGPU, nullptr, -1, 1, 1, N},
      {MakePrefId("prTf"), L"Turn off preview", nullptr, -1, 1, -1, N},
      {MakePrefId("prMc"), L"Enable Cache", nullptr, -1, 1, 1, N},
      {MakePrefId("prLn"), _Language, nullptr, 0, 3, 0, E},
  };
}

// Works on the value stored in the preferences, so the value must have been added before; with an
// unknown identifier nothing happens.
void addEnumEntries(CPreferences* prefs, long long id, std::initializer_list<const wchar_t*> entries) {
  if (CValue* v = prefs->FindValue(id))
    for (const wchar_t* e : entries) v->AddEnumEntry(e);
}

}  // namespace

// Keeps the default settings except for the start delay, which changes only when the build has one
// of the two prefixes below and the product letter is "P".
dc::manager::Settings CVideoApplication::DefaultUploadSettings() {
  dc::manager::Settings settings;
  const bool adobe = About::CodeBaseProductA() == "P";
#if defined(VT_PREFIX_MWV)
  if (adobe) settings.startDelay = dc::manager::kStartDelayFilmLookAdobe;
#elif defined(VT_PREFIX_QFV)
  if (adobe) settings.startDelay = dc::manager::kStartDelayNoiseReductionAdobe;
#else
  (void)adobe;
#endif
  return settings;
}

CVideoApplication::CVideoApplication(dc::manager::Settings upload) : CApplication(std::move(upload)) {}

CVideoApplication::~CVideoApplication() = default;

// Adds the rows in table order. Enum texts follow in a second step for the rows handled below.
void CVideoApplication::InitPreferences() {
  for (PreferenceRow const& row : preferenceTable()) {
    // Example: prBl has a null text and uses its name throughout, while prPb keeps a short name
    // next to a longer text.
    const wchar_t* text = row.text ? row.text : row.name;
    CValue value(row.id, row.name, text, text, row.min, row.max, row.def, 1, 100, row.format, 0, -1, -1, L"", false);
    AddPrefParam(value);
    // The entries go to the copy found through GetPreferencesPtr(), not to the local value, so
    // this has to come after AddPrefParam.
    if (value.GetId() == MakePrefId("prTm")) {
      addEnumEntries(GetPreferencesPtr(), value.GetId(), {TRANSLATOR::_Black, TRANSLATOR::_Silver});
    } else if (value.GetId() == MakePrefId("prTc")) {
      // Nine entries match the range 0 to 8: counted from 0, "Auto" is the default 0 and "4" sits
      // at 4. Changing the list means changing the row's maximum too.
      addEnumEntries(GetPreferencesPtr(), value.GetId(),
                     {TRANSLATOR::_Auto, L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8"});
    }
  }
}

int32_t CVideoApplication::GetProductBuildNumber() { return About::ProductBuildNumber(); }

// Returns true on every path, also when no box could be shown, so the result doesn't tell whether
// the user saw it.
bool CVideoApplication::ShowAbout(DialogInfo const&) {
  // A reference, not a copy: the box stored through it below makes a call that arrives while the
  // dialog is open return at once.
  std::shared_ptr<CGenericDialog>& box = AboutBox();
  std::shared_ptr<CDialogPresenter> dialogs = GetDialogPresenter();
  if (box || !dialogs) return true;
  box = dialogs->CreateAboutDialog(this, CDialogPresenter::AboutKind::VideoMain);
  if (!box) return true;
  SetMainWindow(box.get());
  dialogs->DoModal(*box, GetMainWindow(), TRANSLATOR::_AboutBrevane, false);

  // The question belongs to the box just closed, so it asks about this
  // object's preferences.
  const CPreferences before = GetPreferences();
  // Two copies are needed: before stays as it was and prefs takes the edits, so the save can tell
  // which values this dialog changed.
  CPreferences prefs = before;
  CValue* ask = prefs.FindValue(MakePrefId("prDa"));
  // Stays null unless prDa is exactly 1, which skips the question. With the table's defaults, prDa
  // 1 and prDc -1, the question is asked.
  CValue* consent = ask && ask->GetInt() == 1 ? prefs.FindValue(MakePrefId("prDc")) : nullptr;
  // Both -1 and an earlier 0 lead to the question again, as long as prDa is still 1.
  if (consent && consent->GetInt() != 1) {
    // Starts at 1, so an untouched value keeps the question coming.
    int askAgain = 1;
    const bool yes = dialogs->AskDataSharing(this, GetMainWindow(), askAgain);
    consent->SetInt(yes ? 1 : 0);
    // The range of prDa is -1 to 1, so an answer of 5 would be stored as 1.
    ask->SetInt(std::clamp(askAgain, ask->GetMinValue(), ask->GetMaxValue()));
    SavePreferenceChanges(before, prefs);
  }

  // The main window is a raw pointer into the box, so it is cleared before the box is released.
  // Emptying the box then lets the next call open a new one.
  SetMainWindow(nullptr);
  box.reset();
  return true;
}

void CVideoApplication::ShowPreferences() {
  if (std::shared_ptr<CDialogPresenter> dialogs = GetDialogPresenter()) dialogs->ShowPreferences(this, GetMainWindow());
}

// False covers three cases: no application object, a preference that can't be read, and any value
// other than 1. A -1 therefore looks the same as a 0.
bool CVideoApplication::preferenceIsOne(long long identifier) {
  CApplication* app = CApplicationGlobalsInternal::app.get();
  int32_t value = 0;
  return app && app->ReadPreference(identifier, value) && value == 1;
}

// With the table's defaults, caching and GPU use come out true, and turning off the preview and
// data collection false.
bool CVideoApplication::EnableCache() { return preferenceIsOne(MakePrefId("prMc")); }
bool CVideoApplication::TurnOffPreview() { return preferenceIsOne(MakePrefId("prTf")); }
bool CVideoApplication::EnableDC() { return preferenceIsOne(MakePrefId("prDc")); }
bool CVideoApplication::UseGPU() { return preferenceIsOne(MakePrefId("prGp")); }

std::string CVideoApplication::GetHostName() {
  // The position is the host number, so the order must not change: 0 gives "AEX" and 3 gives
  // "DVC".
  static constexpr const char* kNames[] = {"AEX", "PPR", "FPX", "DVC"};
  // Loaded once, so the range check and the index use the same number even if another thread
  // stores a new one in between.
  const int32_t host = _host.load();
  return host >= 0 && host < 4 ? kNames[host] : "";
}

// Copying char by char is enough because the names are plain ASCII.
std::wstring CVideoApplication::GetHostNameW() {
  const std::string name = GetHostName();
  return std::wstring(name.begin(), name.end());
}

// Build number 1001, product letter a and code base 132 give "1001.a132".
std::string CVideoApplication::GetBuildNumberA() {
  return fmt::format("{}.{}{}", About::ProductBuildNumber(), About::CodeBaseProductA(), About::CodeBaseNumber());
}

std::wstring CVideoApplication::GetBuildNumberW() {
  return fmt::format(L"{}.{}{}", About::ProductBuildNumber(), About::CodeBaseProduct(), About::CodeBaseNumber());
}

std::wstring CVideoApplication::GetProductNameW() { return About::VtProductName(); }

VT_NAMESPACE_END

#endif
