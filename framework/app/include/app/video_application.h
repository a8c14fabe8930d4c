// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The application object of every video plug-in deliverable.
//
// What the plug-in root does with it:
//   create     CApplicationGlobalsInternal::app = std::make_unique<CVideoApplication>();
//              app->SetHostInfo(host); app->InitAllParams(); app->LoadPreferences();
//   per start  if (CVideoApplication::EnableDC()) app->InitDC2(olderLogs, "VMW");
//   render     IsSilentMode(), TurnOffPreview(), EnableCache(), EnableDC()
//   button     static_cast<CVideoApplication&>(*app).ShowAbout(DialogInfo{});
//   delete     auto old = std::move(CApplicationGlobalsInternal::app); old.reset();
//
// The switches answer true exactly when their preference holds 1 ('prMc'
// cache, 'prTf' preview off, 'prDc' usage-data consent, 'prGp' GPU); with no
// application object, or without the preference, they answer false. They
// read under the preferences mutex, which every write of the record takes,
// so render threads may call them while a dialog stores preferences.
//
// After the About box closes, the data-sharing question is asked when 'prDa'
// is 1 and 'prDc' is not 1. The answer sets 'prDc' (1 "Yes", 0 otherwise)
// and 'prDa' (the state of the dialog's "ask again" box), and the
// preferences are saved. ('prDa', 'prDc') from the table: (1, -1) asks;
// "Yes" ticked gives (1, 1), never asked again; "No" ticked gives (1, 0),
// asked after every About box; the box cleared gives (0, 0 or 1), never
// asked again.

#include <atomic>
#include <mutex>
#include <string>

#include "app/application.h"
#include "foundation/namespace.h"

#if !defined(VT_PLUGIN_BUILD)
#error "the video application object exists in the plug-in builds only"
#endif

VT_NAMESPACE_BEGIN

// The About box's description; not read.
struct DialogInfo {};

class CVideoApplication : public CApplication {
 public:
  // The upload settings of this deliverable: the server setting and the
  // start delay of the Adobe builds that have one.
  static dc::manager::Settings DefaultUploadSettings();

  explicit CVideoApplication(dc::manager::Settings upload = DefaultUploadSettings());
  ~CVideoApplication() override;

  void ShowPreferences() override;
  void InitDataProvider() override {}
  void DestroyDataProvider() override {}
  long long GetPresetIDKey() override { return 0; }
  ui::image::CImage* CreateNewThumbImage(int) override { return nullptr; }
  ui::image::CImage* CreateNewThumbImage(ui::image::CImage*, int) override { return nullptr; }
  ui::image::CImage* CreateOrWrapImage(xImage*, bool) override { return nullptr; }
  ui::image::CImage* CreateXImage(xImage*) override { return nullptr; }
  bool IsRunningFromConsole() override { return false; }
  bool OnBeforeApply() override { return false; }
  void InitAllParams() override { InitPreferences(); }
  // The video plug-ins open their About box with ShowAbout(DialogInfo).
  void ShowAbout(bool) override {}
  int32_t GetProductBuildNumber() override;

  // The preference table, appended through AddPrefParam.
  void InitPreferences();

  // The About box, then the data-sharing question when the preferences ask
  // for it. Returns when both are closed; always true.
  bool ShowAbout(DialogInfo const& info);

  static bool EnableCache();
  static bool TurnOffPreview();
  static bool EnableDC();
  static bool UseGPU();

  static bool IsSilentMode() { return _isSilent.load(); }
  static void SetSilentMode(bool silent) { _isSilent.exchange(silent); }

  // "AEX", "PPR", "FPX", "DVC" for host index 0..3; empty otherwise.
  static std::string GetHostName();
  static std::wstring GetHostNameW();
  // "<build>.<V or P><code-base number>", e.g. "3071.V153".
  static std::string GetBuildNumberA();
  static std::wstring GetBuildNumberW();
  static std::wstring GetProductNameW();

  // Host index: 0 After Effects, 1 Premiere Pro, 2 Final Cut Pro, 3 OpenFX.
  static std::atomic<int32_t> _host;
  static std::atomic<bool> _isSilent;

 protected:
  std::mutex* PreferencesMutex() const override { return &m_preferencesMutex; }

 private:
  // A switch of the holder's application object.
  static bool preferenceIsOne(long long identifier);

  mutable std::mutex m_preferencesMutex;
};

VT_NAMESPACE_END
