// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The process-wide application object of a deliverable.
//
// Plug-in builds: CApplication owns the user's preferences, the host record
// (under the application mutex), the usage-report uploader, the session, the
// in-memory presets and, while one is open, the About box. It also carries
// the generic flow of a stand-alone filter application (Init, DoUI, Apply)
// whose product steps a CApplicationFunction supplies; the video plug-ins
// use CVideoApplication (video_application.h) and never run that flow.
// Dialogs are reached through a CDialogPresenter; without one nothing is
// shown.
//
// Installer build: a smaller revision holding only the main window and the
// preferences record.
//
// Threads: the holder is written only when the object is created or deleted
// (by the plug-in root, under its lock, while no render runs) and read
// without a lock while effect instances exist. The preferences record is
// filled and loaded before any render; afterwards copies go out and whole
// records come back through GetPreferences and SetPreferences, which the
// video form guards with its preferences mutex, also taken by
// LoadPreferences and SavePreferences around their reads and writes of the
// record. Dialog operations run on the host's main thread.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/dialog_presenter.h"
#include "app/preferences.h"
#include "foundation/namespace.h"
#include "foundation/value.h"

#if defined(VT_PLUGIN_BUILD)
#include "app/dc_manager.h"
#include "app/presets.h"
#include "app/session.h"
#include "foundation/host_info.h"

namespace VT_PSDK_NS {
class xImage;
}
#endif

VT_NAMESPACE_BEGIN

class CGenericDialog;

#if defined(VT_PLUGIN_BUILD)

// Opaque to the framework: stored and deleted only.
class CGenericImageFilter {
 public:
  virtual ~CGenericImageFilter() = default;
};

class CImageTileData;
class CViewImageTileBase;
class ControlDraw;
struct CDRect;
struct CDRectF;
struct CDPoint;
struct CDColor;
namespace ui::image {
class CImage;
}
using VT_PSDK_NS::xImage;

class CApplication;

// The product steps of the stand-alone flow.
class CApplicationFunction {
 public:
  explicit CApplicationFunction(CApplication* app) : m_app(app) {}
  virtual CApplication* GetApplication() const { return m_app; }
  virtual void SetApplication(CApplication* app) { m_app = app; }
  virtual ~CApplicationFunction() = default;

  virtual void InitFilterParams() = 0;
  virtual void InitPrefParams() = 0;
  virtual CGenericDialog* CreateMainWindow() = 0;
  virtual CGenericImageFilter* CreateImageFilter() = 0;
  virtual bool ApplyPreset(CPreset* preset) = 0;
  virtual void ShowHelp() = 0;
  virtual void ShowPreferences() = 0;

 private:
  CApplication* m_app;
};

// Every operation has a neutral answer.
class CImageDataProvider {
 public:
  CImageDataProvider() = default;
  virtual ~CImageDataProvider() = default;
  virtual int32_t GetImageWidth() { return -1; }
  virtual int32_t GetImageHeight() { return -1; }
  virtual int32_t GetImageBPP() { return -1; }
  virtual int32_t GetPixelDepth() { return -1; }
  virtual bool IsSelectionMaskExist() { return false; }
  virtual bool IsTransparencyExist() { return false; }
  virtual bool IsTransparencyAvailable() { return false; }
  virtual bool LoadSourceTileData(CImageTileData*, CDRect const&, bool) { return false; }
  virtual bool SaveSourceTileData(void*, void*, void*, CDRect const&, int, int, int) { return false; }
  virtual void DisplayTile(ControlDraw*, CViewImageTileBase*, void*, CDRectF*, bool) {}
  virtual void GetPixelAtPoint(ui::image::CImage*, CDPoint*, CDColor*) {}
};

class CFakeWindow {
 public:
  void DisableParentWnd() {}
  void EnableParentWnd() {}
};

class CApplication {
 public:
  // The uploader is built with `upload` (server, start delay, sender).
  explicit CApplication(dc::manager::Settings upload = {});
  CApplication(CApplication const&) = delete;
  CApplication& operator=(CApplication const&) = delete;

  // The identifier must be in the session's current list; a blank value
  // when it is not.
  virtual CValue GetFilterValueCopy(long long identifier);
  virtual CImageDataProvider* GetImageDataProvider() { return m_dataProvider; }
  virtual void SetImageDataProvider(CImageDataProvider* provider) { m_dataProvider = provider; }
  virtual CGenericImageFilter* GetImageFilter() { return m_imageFilter; }
  virtual void SetImageFilter(CGenericImageFilter* filter) { m_imageFilter = filter; }
  virtual CGenericDialog* GetMainWindow() { return m_mainWindow; }
  virtual void SetMainWindow(CGenericDialog* window) { m_mainWindow = window; }
  virtual CSession* GetSession() { return &m_session; }
  virtual void SetSession(CSession& session);
  virtual std::vector<CPreset>* GetPresets() { return &m_presets; }
  virtual void SetPresets(std::vector<CPreset>& presets);
  // A copy of the record: values, application pointer, preset location.
  virtual CPreferences GetPreferences() const;
  virtual CPreferences* GetPreferencesPtr() { return &m_preferences; }
  virtual void SetPreferences(CPreferences preferences);
  virtual CApplicationFunction* GetFunction() { return m_function; }
  virtual void SetFunction(CApplicationFunction* function) { m_function = function; }
  virtual bool IsUserCancelled() { return m_userCancelled; }
  virtual void SetUserCancelled(bool cancelled) { m_userCancelled = cancelled; }
  virtual int32_t GetEndStatus() const { return m_endStatus; }
  virtual int32_t* GetEndStatusPtr() { return &m_endStatus; }
  virtual void SetEndStatus(int32_t status) { m_endStatus = status; }
  virtual ~CApplication();
  virtual void AddFilterParam(CValue& value);
  virtual void AddPrefParam(CValue& value);
  virtual void About();
  virtual bool Run() { return true; }
  virtual bool DoUI();
  virtual void PrepareForApply() {}
  virtual bool Apply() { return !IsUserCancelled(); }
  virtual bool Init(CApplicationFunction* function);
  virtual void LoadLastParams() { m_session.LoadLastUsed(); }
  virtual void SaveLastParams() { m_session.SaveLastUsed(); }
  virtual void ShowHelp();
  virtual void ShowPreferences();
  virtual void LoadPresets(bool) {}
  virtual void ImportPresets() {}
  virtual long long AddPreset(wchar_t* name, wchar_t* group, wchar_t* description, CValueDataList* values) { return 0; }
  virtual CPreset* FindPreset(long long identifier);
  virtual bool DeletePreset(long long identifier);
  virtual bool DeletePresets(const wchar_t* group);
  virtual bool LoadPreferences();
  virtual bool SavePreferences();
  // Stores the values of `edited` that differ from `base` (a copy of the
  // record taken before they were edited) into the record and the file,
  // keeping what other processes saved meanwhile (CPreferencesFile::
  // SaveChanges); false when the file could not be written.
  virtual bool SavePreferenceChanges(CValueList const& base, CValueList const& edited);
  // The preferences folder; `path` unchanged when it cannot be had.
  virtual void GetPreferencesPath(std::wstring& path);
  virtual void InitDataProvider() = 0;
  virtual void DestroyDataProvider();
  virtual long long GetPresetIDKey() = 0;
  virtual ui::image::CImage* CreateNewThumbImage(int size) = 0;
  virtual ui::image::CImage* CreateNewThumbImage(ui::image::CImage* source, int size) = 0;
  virtual ui::image::CImage* CreateOriginalImage(bool) { return nullptr; }
  virtual ui::image::CImage* CreateOrWrapImage(xImage* image, bool wrap) = 0;
  virtual ui::image::CImage* CreateXImage(xImage* image) = 0;
  virtual bool IsRunningFromConsole() = 0;
  virtual void OnBeforeUI() {}
  virtual void OnAfterUI() {}
  virtual bool OnBeforeApply() = 0;
  virtual void OnBeforeFilter() {}
  virtual void InitAllParams();
  // Starts the upload of `files` when the preference 'prDc' holds 1 (the
  // user's consent), stopping a running one first; true when started.
  virtual bool InitDC2(std::vector<std::filesystem::path> const& files, std::string const& appCode);
  // Stops the upload and waits for it; true when one had been set up.
  virtual bool StopDC2();
  virtual void ShowAbout(bool main);
  virtual int32_t GetProductBuildNumber() = 0;

  bool IsOldVersionMode() const { return false; }

  // The host record, copied in and out under the application mutex.
  void SetHostInfo(CHostInfo const& host);
  CHostInfo GetHostInfo() const;

  // Dialogs; none are shown without a presenter.
  void SetDialogPresenter(std::shared_ptr<CDialogPresenter> presenter);
  std::shared_ptr<CDialogPresenter> GetDialogPresenter() const { return m_dialogs; }
  // True while an About box opened by this object is on screen.
  bool IsAboutOpen() const { return m_about != nullptr; }

  // The current integer of a preference, read under the preferences mutex
  // without copying the record; false when the record has no such value.
  bool ReadPreference(long long identifier, int32_t& value) const;

 protected:
  // The mutex that guards copies into and out of the record; none here.
  virtual std::mutex* PreferencesMutex() const { return nullptr; }
  std::shared_ptr<CGenericDialog>& AboutBox() { return m_about; }

 private:
  CImageDataProvider* m_dataProvider = nullptr;
  CGenericImageFilter* m_imageFilter = nullptr;
  CGenericDialog* m_mainWindow = nullptr;
  CSession m_session;
  std::vector<CPreset> m_presets;
  CPreferences m_preferences;
  CApplicationFunction* m_function = nullptr;
  bool m_userCancelled = false;
  int32_t m_endStatus = 0;
  mutable std::mutex m_mutex;
  CHostInfo m_hostInfo;
  std::shared_ptr<CDialogPresenter> m_dialogs;
  dc::manager::Manager m_uploader;
  std::shared_ptr<CGenericDialog> m_about;
};

// The deliverable's one application object.
struct CApplicationGlobalsInternal {
  static std::unique_ptr<CApplication> app;
};

#else  // installer build

class CApplication {
 public:
  CApplication();
  CApplication(CApplication const&) = delete;
  CApplication& operator=(CApplication const&) = delete;

  virtual CGenericDialog* GetMainWindow() { return m_mainWindow; }
  virtual void SetMainWindow(CGenericDialog* window) { m_mainWindow = window; }
  // The held record itself.
  virtual CPreferences* GetPreferences() { return &m_preferences; }
  virtual void SetPreferences(CPreferences& preferences);
  virtual ~CApplication();
  virtual void AddPrefParam(CValue& value);
  virtual void About();
  virtual bool LoadPreferences();
  virtual bool SavePreferences();
  // Assigns the preferences folder (possibly empty) to `path`.
  virtual void GetPreferencesPath(std::filesystem::path& path);
  virtual void ShowAbout(bool main) = 0;
  virtual void ShowPreferences() = 0;

  // 'prDc' holds 1.
  bool EnableDC() const;
  std::string GetBuildNumberA() const;
  std::wstring GetBuildNumberW() const;
  std::wstring GetProductNameW() const;

 private:
  CGenericDialog* m_mainWindow = nullptr;
  CPreferences m_preferences;
};

#endif

VT_NAMESPACE_END
