// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit_services.h"

#include <mutex>

#include "app/application.h"
#include "app/translator.h"
#include "toolkit/application_services.h"

// Answers the toolkit's requests by passing them to the application object, through one
// ShellServices object registered for the whole process. A null application yields an empty answer
// or no action. The plug-in build reads and changes a copy of the preferences and hands it back,
// while the other build works on the record itself.
VT_NAMESPACE_BEGIN

namespace {

#if defined(VT_PLUGIN_BUILD)
// A copy: the plug-in's record is guarded by the application object.
CPreferences record(CApplication& app) { return app.GetPreferences(); }
#else
CPreferences const& record(CApplication& app) { return *app.GetPreferences(); }
#endif

class ShellServices final : public CApplicationServices {
 public:
  CGenericDialog* GetMainWindow(CApplication* app) override { return app ? app->GetMainWindow() : nullptr; }

  CAppearancePrefs GetAppearancePrefs(CApplication* app) override {
    if (!app) return {};
    // The const reference keeps the plug-in build's temporary copy alive to the end of the method,
    // and avoids a copy in the other build.
    auto const& prefs = record(*app);
    return {prefs.GetColorTheme(), prefs.GetBlackThemeLight(), prefs.GetPreviewBgColor(), prefs.GetThumbBgColor()};
  }
  uint32_t GetCollapsedGroups(CApplication* app) override { return app ? record(*app).GetCollapsedGroups() : 0; }

#if defined(VT_PLUGIN_BUILD)
  CApplication* ProcessApplication() override { return CApplicationGlobalsInternal::app.get(); }

  // Null when the application, session, value list or value is absent.
  CValue* FindSessionValue(CApplication* app, long long id) override {
    CSession* session = app ? app->GetSession() : nullptr;
    CValueList* current = session ? session->GetCurrent() : nullptr;
    return current ? current->FindValue(id) : nullptr;
  }

  void SetCollapsedGroups(CApplication* app, uint32_t bits) override {
    if (!app) return;
    CPreferences prefs = app->GetPreferences();
    CValue* value = prefs.FindValue(MakePrefId("prCg"));
    if (!value) return;
    // The cast keeps the bit pattern, and GetCollapsedGroups casts back, so bit 31 survives being
    // stored as a negative number.
    value->SetInt(static_cast<int32_t>(bits));
    // Without this the change would stay in the local copy.
    app->SetPreferences(prefs);
  }

  void ShowHelp(CApplication* app) override {
    if (app) app->ShowHelp();
  }
#else
  // The installer's application object has no session and no help; its
  // preferences record is changed in place.
  void SetCollapsedGroups(CApplication* app, uint32_t bits) override {
    CValue* value = app ? app->GetPreferences()->FindValue(MakePrefId("prCg")) : nullptr;
    if (value) value->SetInt(static_cast<int32_t>(bits));
  }
#endif

  void About(CApplication* app) override {
    if (app) app->About();
  }
  void ShowAbout(CApplication* app, bool main) override {
    if (app) app->ShowAbout(main);
  }
  void ShowPreferences(CApplication* app) override {
    if (app) app->ShowPreferences();
  }

  // Reads the TRANSLATOR pointer at each call, so a text replaced there shows up in the next
  // answer. An unlisted value gives null.
  const wchar_t* GetText(CToolkitText text) override {
    switch (text) {
      case CToolkitText::Auto: return TRANSLATOR::_Auto;
      case CToolkitText::DataSharingRequest: return TRANSLATOR::_Please_help_us_improve_your_experience_with_our_products;
    }
    return nullptr;
  }
};

}  // namespace

void RegisterToolkitServices() {
  // Static because the toolkit is given its address, which must stay valid after this function
  // returns.
  static ShellServices services;
  static std::once_flag once;
  std::call_once(once, [] { SetApplicationServices(&services); });
}

VT_NAMESPACE_END
