// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// What the toolkit asks of the application object. Controls and dialogs
// hold the application object as an opaque CApplication* and reach it only
// through the registered services, which the application shell implements
// and registers when it makes its first application object. Every answer
// of this base class, the one in place until then, is that of no
// application: no main window, no session value, preferences read as 0,
// menu commands do nothing, no text. A null application gets the same
// answers from every implementation.

#include <cstdint>

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN

class CApplication;
class CGenericDialog;
class CValue;

// The user-interface texts the toolkit shows.
enum class CToolkitText {
  Auto,                // the value edit box's automatic state
  DataSharingRequest,  // the consent dialog's first label
};

// The preferences the drawing context reads ('prTm', 'prBl', 'prPb', 'prTb').
struct CAppearancePrefs {
  int32_t colorTheme = 0;
  int32_t blackThemeLight = 0;
  int32_t previewBgColor = 0;
  int32_t thumbBgColor = 0;
};

class CApplicationServices {
 public:
  virtual ~CApplicationServices() = default;

  // The deliverable's one application object; null in the installer build.
  virtual CApplication* ProcessApplication() { return nullptr; }
  virtual CGenericDialog* GetMainWindow(CApplication* app) { return nullptr; }
  // The value with that identifier in the session's current list.
  virtual CValue* FindSessionValue(CApplication* app, long long id) { return nullptr; }

  virtual CAppearancePrefs GetAppearancePrefs(CApplication* app) { return {}; }
  // 'prCg': bit n set while the n-th expandable group is folded.
  virtual uint32_t GetCollapsedGroups(CApplication* app) { return 0; }
  // Stores 'prCg'; nothing when the preferences have no such value.
  virtual void SetCollapsedGroups(CApplication* app, uint32_t bits) {}

  // The menu commands.
  virtual void About(CApplication* app) {}
  virtual void ShowAbout(CApplication* app, bool main) {}
  virtual void ShowPreferences(CApplication* app) {}
  virtual void ShowHelp(CApplication* app) {}

  // The text in the application's language; null when it has none.
  virtual const wchar_t* GetText(CToolkitText text) { return nullptr; }
};

// The registered services (one per product build); the base class's
// answers until SetApplicationServices names others.
CApplicationServices& ApplicationServices();
// Borrowed: the object must outlive every toolkit call. Null goes back to
// the base class.
void SetApplicationServices(CApplicationServices* services);

VT_NAMESPACE_END
