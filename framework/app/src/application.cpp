// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "app/application.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <atomic>

#include "app/application_links.h"
#include "app/translator.h"
#include "foundation/file.h"
#include "foundation/strings.h"
#include "toolkit_services.h"

#if defined(VT_PLUGIN_BUILD)
#include "foundation/about.h"
#endif

// Holds the application object that ties preferences, session, presets and dialogs together, in
// two variants chosen at build time. In the plug-in build the constructor fills process-wide
// function links, through which sessions and presets reach the application, and Init stores the
// function object before asking it for the image filter and the parameters. Preferences are loaded
// and saved through CPreferencesFile, which gets the same mutex that the copying and reading
// methods here lock. Dialogs are run by the presenter, so DoUI and ShowAbout do nothing until one
// is set. The installer build is a smaller version that takes no locks.
VT_NAMESPACE_BEGIN

namespace {

std::atomic<DialogDeleter> g_dialogDeleter{nullptr};

}  // namespace

void SetDialogDeleter(DialogDeleter deleter) { g_dialogDeleter.store(deleter); }

void DeleteDialog(CGenericDialog* dialog) {
  // The pointer is loaded once, so the null test and the call see the same deleter even if another
  // thread registers a new one in between.
  if (DialogDeleter deleter = g_dialogDeleter.load(); dialog && deleter) deleter(dialog);
}

#if defined(VT_PLUGIN_BUILD)

std::unique_ptr<CApplication> CApplicationGlobalsInternal::app;

namespace {

void fillApplicationLinks() {
  static std::once_flag once;
  // The links are shared by the whole process, so they are filled once however many applications
  // are constructed. The lambdas capture nothing and get the application as an argument, which
  // lets one set serve them all.
  std::call_once(once, [] {
    CApplicationLinks& links = ApplicationLinks();
    links.getSession = [](CApplication* app) { return app->GetSession(); };
    links.getPresetIDKey = [](CApplication* app) { return app->GetPresetIDKey(); };
    links.findPreset = [](CApplication* app, long long id) { return app->FindPreset(id); };
    links.applyPreset = [](CApplication* app, CPreset* preset) {
      CApplicationFunction* function = app->GetFunction();
      // False tells the caller that no function object took the preset; a session then copies the
      // preset's values itself.
      if (!function) return false;
      function->ApplyPreset(preset);
      return true;
    };
  });
}

void deletePresetFile(CPreset const& preset) {
  util::file::DeleteFile(std::filesystem::path(util::WSTR2STR(preset.GetFileName())));
}

}  // namespace

CApplication::CApplication(dc::manager::Settings upload) : m_uploader(std::move(upload)) {
  fillApplicationLinks();
  RegisterToolkitServices();
  m_preferences.SetApplication(this);
  m_session.GetHistory()->SetApplication(this);
}

CApplication::~CApplication() {
  // The About box owns itself through m_about; the main window points at it
  // only while it is on screen.
  if (m_mainWindow && m_mainWindow != m_about.get()) DeleteDialog(m_mainWindow);
  m_mainWindow = nullptr;
  delete m_imageFilter;
  m_imageFilter = nullptr;
  // In a destructor a virtual call reaches this class's own version, so the provider is deleted
  // here even when a derived class overrides the method with an empty one.
  DestroyDataProvider();
  delete m_function;
  m_function = nullptr;
  m_about.reset();
  // m_uploader's destructor stops and joins the upload thread.
}

CValue CApplication::GetFilterValueCopy(long long identifier) {
  CValue const* v = m_session.GetCurrent()->FindValue(identifier);
  return v ? *v : CValue();
}

void CApplication::SetSession(CSession& session) {
  // The assignment copies the application pointers of the session and of its history too, so the
  // session passed in must already carry them for undo and redo to work afterwards.
  if (&session != &m_session) m_session = session;
}

void CApplication::SetPresets(std::vector<CPreset>& presets) {
  if (&presets != &m_presets) m_presets = presets;
}

CPreferences CApplication::GetPreferences() const {
  // The lock starts empty and stays so when PreferencesMutex gives null, which leaves the record
  // unguarded. Otherwise it is held until the returned copy has been made.
  std::unique_lock<std::mutex> lock;
  if (std::mutex* guard = PreferencesMutex()) lock = std::unique_lock<std::mutex>(*guard);
  return m_preferences;
}

void CApplication::SetPreferences(CPreferences preferences) {
  // The argument is already a copy: its parts are moved in, so the lock
  // covers no allocation.
  CPreferences::PresetLocation location = preferences.GetPresetLocation();
  std::unique_lock<std::mutex> lock;
  if (std::mutex* guard = PreferencesMutex()) lock = std::unique_lock<std::mutex>(*guard);
  // Only the value list is swapped; the former values end up in the argument and are freed after
  // the lock is released. The argument keeps its own application pointer, which is why that is set
  // separately below.
  static_cast<CValueList&>(m_preferences).swap(preferences);
  m_preferences.SetPresetLocation(std::move(location));
  m_preferences.SetApplication(preferences.GetApplication());
}

bool CApplication::ReadPreference(long long identifier, int32_t& value) const {
  std::unique_lock<std::mutex> lock;
  if (std::mutex* guard = PreferencesMutex()) lock = std::unique_lock<std::mutex>(*guard);
  CValue const* v = m_preferences.FindValue(identifier);
  // The output is left alone when the value is missing, so a caller can put its default there
  // first.
  if (!v) return false;
  value = v->GetInt();
  return true;
}

void CApplication::AddFilterParam(CValue& value) { m_session.GetCurrent()->push_back(value); }

void CApplication::AddPrefParam(CValue& value) { m_preferences.push_back(value); }

void CApplication::About() {
  LoadPreferences();
  ShowAbout(true);
}

bool CApplication::DoUI() {
  if (!m_function || !m_dialogs) return false;
  CGenericDialog* window = m_function->CreateMainWindow();
  SetMainWindow(window);
  if (!window) return false;
  // A zoomed window ('prWz' = 1) is the toolkit's business when it opens.
  OnBeforeUI();
  const bool result = m_dialogs->DoModal(*window, nullptr, About::VtProductName(), true);
  OnAfterUI();
  return result;
}

bool CApplication::Init(CApplicationFunction* function) {
  InitDataProvider();
  m_session.SetApplication(this);
  // The function object must be stored before InitAllParams, whose version in this class does
  // nothing without one.
  SetFunction(function);
  if (function) SetImageFilter(function->CreateImageFilter());
  InitAllParams();
  return true;
}

void CApplication::ShowHelp() {
  if (m_function) m_function->ShowHelp();
}

void CApplication::ShowPreferences() {
  if (m_function) m_function->ShowPreferences();
}

CPreset* CApplication::FindPreset(long long identifier) {
  // The first match wins if identifiers repeat. The pointer refers into m_presets, so replacing or
  // erasing presets can invalidate it.
  for (CPreset& p : m_presets)
    if (p.GetId() == identifier) return &p;
  return nullptr;
}

bool CApplication::DeletePreset(long long identifier) {
  auto it = std::find_if(m_presets.begin(), m_presets.end(), [&](CPreset const& p) { return p.GetId() == identifier; });
  if (it == m_presets.end()) return false;
  // The file goes first, because its name is read from the entry that is erased next.
  deletePresetFile(*it);
  m_presets.erase(it);
  return true;
}

bool CApplication::DeletePresets(const wchar_t* group) {
  // A null group counts as the empty name and so matches the presets that have no group.
  const std::wstring name = group ? group : L"";
  // The predicate also deletes the file; erase_if calls it exactly once per preset.
  const auto removed = std::erase_if(m_presets, [&](CPreset const& p) {
    if (name != p.GetGroupName()) return false;
    deletePresetFile(p);
    return true;
  });
  return removed > 0;
}

// The mutex is passed on unlocked because Load takes it itself; locking it here as well would
// block the thread on its own lock.
bool CApplication::LoadPreferences() { return CPreferencesFile().Load(GetPreferencesPtr(), PreferencesMutex()); }

bool CApplication::SavePreferences() { return CPreferencesFile().Save(GetPreferencesPtr(), PreferencesMutex()); }

bool CApplication::SavePreferenceChanges(CValueList const& base, CValueList const& edited) {
  return CPreferencesFile().SaveChanges(GetPreferencesPtr(), base, edited, PreferencesMutex());
}

void CApplication::GetPreferencesPath(std::wstring& path) {
  const std::filesystem::path folder = CPreferencesFile().GetPreferencesPath();
  // Without a folder the caller's string keeps its former content.
  if (!folder.empty()) path = util::STR2WSTR(folder.string());
}

void CApplication::DestroyDataProvider() {
  delete m_dataProvider;
  m_dataProvider = nullptr;
}

void CApplication::InitAllParams() {
  if (!m_function) return;
  m_function->InitFilterParams();
  m_function->InitPrefParams();
}

bool CApplication::InitDC2(std::vector<std::filesystem::path> const& files, std::string const& appCode) {
  // Stays -1 when there is no 'prDc' value, so a missing answer is passed on as neither 1 nor 0.
  int32_t consent = -1;
  ReadPreference(MakePrefId("prDc"), consent);
  return m_uploader.Init(files, appCode, dc::manager::ConsentFromPreference(consent));
}

bool CApplication::StopDC2() { return m_uploader.Cancel(); }

void CApplication::ShowAbout(bool main) {
  // m_about is set for as long as a box is open, so a call arriving from within the modal loop
  // returns here instead of opening a second one.
  if (m_about || !m_dialogs) return;
  using Kind = CDialogPresenter::AboutKind;
  m_about = m_dialogs->CreateAboutDialog(this, main ? Kind::Main : Kind::Plain);
  if (!m_about) return;
  const std::wstring title = TRANSLATOR::_AboutBrevane;
  if (main) {
    SetMainWindow(m_about.get());
    m_dialogs->DoModal(*m_about, GetMainWindow(), title, false);
    // Cleared before m_about is reset, so the main window never points at a deleted box.
    SetMainWindow(nullptr);
  } else {
    m_dialogs->DoModal(*m_about, GetMainWindow(), title, false);
  }
  m_about.reset();
}

void CApplication::SetHostInfo(CHostInfo const& host) {
  std::lock_guard lock(m_mutex);
  m_hostInfo = host;
}

CHostInfo CApplication::GetHostInfo() const {
  // The lock covers the copying, so a reader never gets a half-written record.
  std::lock_guard lock(m_mutex);
  return m_hostInfo;
}

void CApplication::SetDialogPresenter(std::shared_ptr<CDialogPresenter> presenter) { m_dialogs = std::move(presenter); }

#else  // installer build

CApplication::CApplication() {
  RegisterToolkitServices();
  m_preferences.SetApplication(this);
}

CApplication::~CApplication() {
  DeleteDialog(m_mainWindow);
  m_mainWindow = nullptr;
}

void CApplication::SetPreferences(CPreferences& preferences) {
  if (&preferences == &m_preferences) {
    m_preferences.SetApplication(preferences.GetApplication());
    return;
  }
  // Replaces the values, the preset location and the application pointer together.
  m_preferences = preferences;
}

void CApplication::AddPrefParam(CValue& value) { m_preferences.push_back(value); }

void CApplication::About() {
  LoadPreferences();
  ShowAbout(true);
}

bool CApplication::LoadPreferences() { return CPreferencesFile().Load(GetPreferences()); }

bool CApplication::SavePreferences() { return CPreferencesFile().Save(GetPreferences()); }

// Unlike the plug-in version, this one overwrites the path with an empty one when there is no
// folder.
void CApplication::GetPreferencesPath(std::filesystem::path& path) { path = CPreferencesFile().GetPreferencesPath(); }

bool CApplication::EnableDC() const {
  CValue const* v = m_preferences.FindValue(MakePrefId("prDc"));
  // Only a stored 1 counts as consent; a missing value, 0 or -1 gives false.
  return v && v->GetInt() == 1;
}

// The parts join to "1001.a132"; the wide version below must be kept in step.
std::string CApplication::GetBuildNumberA() const { return fmt::format("{}.{}{}", 1001, "a", 132); }

std::wstring CApplication::GetBuildNumberW() const { return fmt::format(L"{}.{}{}", 1001, L"a", 132); }

std::wstring CApplication::GetProductNameW() const { return L"11111111111"; }

#endif

VT_NAMESPACE_END
