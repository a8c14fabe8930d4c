// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "dialogs/preferences_dialog.h"

#if defined(VT_PLUGIN_BUILD)

#include <string>

#include "app/application.h"
#include "app/preferences.h"
#include "app/translator.h"
#include "app/video_application.h"
#include "foundation/logger.h"
#include "foundation/strings.h"
#include "toolkit/param_group.h"
#include "toolkit/services.h"
#include "toolkit/tab_bar.h"
#include "toolkit/value_holder.h"

// Shows the plug-in's preferences on three tab pages and saves them on OK. CreateChildren loads
// the application's preferences into two equal lists: the controls edit m_values, while m_base
// keeps the state at loading. A check box click or a reset ends in PostUpdatePreview, which works
// out from m_values which dependent controls are enabled and redraws. OnBeforeOK passes both lists
// to the application, and OnOK notifies the main window; on cancel the edited list is simply not
// passed on.
VT_NAMESPACE_BEGIN

namespace {

template <class T>
T* add(CGenericControl* parent, T* child) {
  // Without a parent nothing would own the child, so it is deleted here and the result is null.
  // The helpers spacer, subGroup and label each test for that, which lets a missing tab page pass
  // through them.
  return parent ? static_cast<T*>(parent->AddElementSafe(child)) : (delete child, nullptr);
}

void spacer(CGenericControl* parent, int w, int h) {
  if (auto* b = add(parent, new CBlankControl(parent, L""))) {
    b->SetWidth(w);
    b->SetHeight(h);
  }
}

// Its own height, the parent's width.
CFilterParamGroup* subGroup(CGenericControl* parent, const wchar_t* title) {
  CFilterParamGroup* g = add(parent, new CFilterParamGroup(parent, title));
  if (g) {
    g->SetVAlign(AlignNear);
    g->SetHAlign(AlignFill);
  }
  return g;
}

// A captioned group drawn with a frame.
CFilterParamGroup* framed(CGenericControl* parent, const wchar_t* title) {
  CFilterParamGroup* g = subGroup(parent, title);
  if (g) g->SetBorderStyle(5);
  return g;
}

// Children from left to right, no border.
CFilterParamGroup* row(CGenericControl* parent) {
  CFilterParamGroup* g = subGroup(parent, L"");
  if (!g) return nullptr;
  g->SetDirection(AlignRow);
  g->SetBorder(false);
  return g;
}

CFilterLabel* label(CGenericControl* parent, const wchar_t* text, int w, int h, CDFont font, bool multiline) {
  auto* l = add(parent, new CFilterLabel(parent, text));
  if (!l) return nullptr;
  l->SetWidth(w);
  l->SetHeight(h);
  l->SetFont(font);
  l->SetMultiline(multiline);
  l->SetVAlign(AlignCenter);
  return l;
}

void styleButton(CPushButton* b) {
  if (!b) return;
  b->SetStyle(4);
  b->SetHeight(34);
  b->SetMargin(3);
}

bool isAdobeHost() {
  // Host codes 0 and 1 count as Adobe; CreateChildren adds the Exporting group only for these.
  const int host = CVideoApplication::_host.load();
  return host == 0 || host == 1;
}

}  // namespace

// ---- check box ----

CDCCheckBox::CDCCheckBox(CGenericControl* parent, CValue* value) : CImageCheckbox(parent, L"", value) {
  // With 1 as the checked value, clicks switch the preference between 0 and 1.
  SetCheckedValue(1);
  SetStyle(4);
  SetWidth(34);
  SetHeight(34);
  SetMargin(3);
  SetImageID(10004);
  SetDisabledImageID(20004);
  SetVAlign(AlignCenter);
}

// Anything but the checked value counts as unchecked: a value of 2 shows no tick, and the next
// click makes it 1.
bool CDCCheckBox::IsChecked() { return GetInt() == GetCheckedValue(); }

void CDCCheckBox::OnClicked(CDPoint* point) {
  if (!IsEnabled()) return;
  // The value has to change before PostUpdatePreview runs, since that reads the working values.
  // Ticking "prDc", for example, disables the "prDa" row within the same click.
  SetInt(IsChecked() ? 0 : GetCheckedValue());
  if (CGenericDialog* dialog = GetDialog()) dialog->PostUpdatePreview(0, true, true);
  CGenericButton::OnClicked(point);
}

// The tick is the image itself, so id 0 is given while unchecked. The picture follows the value
// and there is no separate state to keep in step.
long long CDCCheckBox::GetImageID() { return IsChecked() ? CImageCheckbox::GetImageID() : 0; }

long long CDCCheckBox::GetDisabledImageID() { return IsChecked() ? CImageCheckbox::GetDisabledImageID() : 0; }

// ---- buttons ----

void COpenLocationPushButton::OnClicked(CDPoint* point) {
  if (CGenericDialog* dialog = GetDialog()) dialog->OpenURL(helper::Logger::location());
  CPushButton::OnClicked(point);
}

void CResetDefaultPushButton::OnClicked(CDPoint* point) {
  if (auto* dialog = dynamic_cast<CPreferencesDialog*>(GetDialog())) {
    // This changes the working list only; the application's preferences stay as they are until OK.
    // The update afterwards brings the enabled states and the display into line with the restored
    // values.
    dialog->ResetWorkingValues();
    dialog->PostUpdatePreview(0, true, true);
  }
  CPushButton::OnClicked(point);
}

// ---- the dialog ----

CPreferencesDialog::CPreferencesDialog(CApplication* application) : CGenericDialog(application) {}

CPreferencesDialog::~CPreferencesDialog() = default;

// The parameter type takes exactly four characters and the terminating zero, so an id of another
// length does not compile. The result points into m_values and can be null, which callers that
// read the value must test.
CValue* CPreferencesDialog::GetWorkingValue(const char (&id)[5]) { return m_values.FindValue(MakePrefId(id)); }

CDCCheckBox* CPreferencesDialog::GetCheckBox(const char (&id)[5]) const {
  const long long key = MakePrefId(id);
  // Boxes are matched by the id of the value they are bound to, and a box without a value is
  // passed over. Asking for "prTf" gives null when the Exporting group was left out.
  for (CDCCheckBox* box : m_boxes)
    if (box->GetValue() && box->GetValue()->GetId() == key) return box;
  return nullptr;
}

// Goes back to the preferences the application holds now, not to built-in defaults.
void CPreferencesDialog::ResetWorkingValues() {
  CApplication* app = GetDialogApplication();
  if (!app) return;
  // In place: the controls hold pointers into the working list.
  const CPreferences stored = app->GetPreferences();
  // Values are matched by id and not by position. One that the application's list lacks keeps its
  // edited state.
  for (CValue& v : m_values)
    if (CValue const* s = stored.FindValue(v.GetId())) v = *s;
}

void CPreferencesDialog::DeclareDialog() {
  if (!GetMainGroup()) AddMainGroup();
  if (CFilterParamGroup* main = GetMainGroup()) {
    if (CFilterParamGroup* g = main->AddGroup(L"")) {
      g->SetBorderStyle(4);
      g->SetVAlign(AlignFillSides);
      g->SetHAlign(AlignFill);
      g->SetPadding(5);
      g->SetTopPadding(0);
      g->SetBottomPadding(50);
      g->SetFirstElementPos(1);
      g->SetBorderPadding(1);
      g->SetElementPadding(1);
      CreateChildren(g, g, nullptr);
    }
  }
  if (CPushButton* ok = AddOKButton()) {
    styleButton(ok);
    ok->SetBgCustomColor(0xFFFFFF);
  }
  styleButton(AddCancelButton());
  styleButton(AddFunctionButton<CResetDefaultPushButton>(TRANSLATOR::_Reset));
  SetDialogDeclared(true);
}

void CPreferencesDialog::CreateControl(bool update) {
  CGenericDialog::CreateControl(update);
  Size(480, 480, true);
  // CreateChildren leaves each page hidden; this brings the first one, General, into view.
  if (m_tabBar) m_tabBar->SelectTab(0);
  AlignDialogControls(AlignOverlay, 2, nullptr, false);
}

// Builds one line from left to right: an optional gap, the box, a spacer of 10 and the text. The
// text is a separate label, as the box itself is created without a caption. The box is also
// recorded in m_boxes, where GetCheckBox finds it.
CDCCheckBox* CPreferencesDialog::checkRow(CGenericControl* parent, const char (&id)[5], const wchar_t* text,
                                          int height, bool multiline, int gap) {
  CFilterParamGroup* r = row(parent);
  if (!r) return nullptr;
  // A gap of 0 adds nothing. The "prDa" row passes 10 because it stands directly on its page,
  // outside the framed groups.
  if (gap) spacer(r, gap, gap);
  auto* box = add(r, new CDCCheckBox(r, GetWorkingValue(id)));
  if (box) m_boxes.push_back(box);
  spacer(r, 10, 10);
  label(r, text, 400, height, 0, multiline);
  return box;
}

void CPreferencesDialog::CreateChildren(CFilterParamGroup* group, CFilterParamGroup*, CGenericControl*) {
  // The lists are filled before the first control is created, because each control receives a
  // pointer to its value in m_values. Assigning the whole list later could leave those pointers
  // dangling.
  if (CApplication* app = GetDialogApplication()) m_values = m_base = app->GetPreferences();
  // Drops boxes recorded by an earlier call, so that GetCheckBox cannot return one of them.
  m_boxes.clear();

  // Without a group or a tab bar the page lambda gives null for each title, and the framed groups
  // below are skipped.
  m_tabBar = group ? group->AddTabBar() : nullptr;
  if (m_tabBar && m_tabBar->CreateTabGroup()) {
    CFilterParamGroup* pages = m_tabBar->GetTabGroup();
    pages->SetPadding(0);
    pages->SetTopPadding(0);
    pages->SetLeftPadding(0);
    m_tabBar->SetTabGroupHeight(370);
  }
  // A tab's page, hidden once filled (the first is shown when selected).
  auto page = [this](const wchar_t* title) -> CFilterParamGroup* {
    CTabStrip* tab = m_tabBar ? m_tabBar->AddTab(title, nullptr, nullptr, true) : nullptr;
    return tab ? tab->GetPage() : nullptr;
  };
  auto hide = [](CFilterParamGroup* p) {
    if (p) p->ShowControl(false);
  };

  CFilterParamGroup* general = page(L"General");
  spacer(general, 3, 3);
  if (CFilterParamGroup* gpu = framed(general, L"GPU Processing")) {
    spacer(gpu, 10, 10);
    checkRow(gpu, "prGp", L"Use GPU when possible.", 20, false, 0);
    spacer(gpu, 10, 10);
  }
  spacer(general, 3, 3);
  if (CFilterParamGroup* cache = framed(general, L"Cache")) {
    spacer(cache, 10, 10);
    checkRow(cache, "prMc", L"Enable Memory Cache.", 20, true, 0);
    spacer(cache, 10, 10);
  }
  // For other hosts "prTf" has no control here, so it keeps its loaded value through OK.
  if (isAdobeHost()) {
    spacer(general, 3, 3);
    if (CFilterParamGroup* exporting = framed(general, L"Exporting")) {
      spacer(exporting, 10, 10);
      checkRow(exporting, "prTf", L"Automaticaly turn off Before/After view when exporting via Media Encoder.", 34,
               true, 0);
      spacer(exporting, 10, 10);
    }
  }

  hide(general);

  CFilterParamGroup* analytics = page(L"Analytics");
  spacer(analytics, 3, 3);
  if (CFilterParamGroup* diagnostics = framed(analytics, L"Diagnostics")) {
    spacer(diagnostics, 1, 1);
    label(diagnostics, L"Location", 400, 20, 3, false);
    // The converted path is held in a local so that the pointer passed to the label stays valid
    // during the call.
    const std::wstring folder = util::STR2WSTR(helper::Logger::location().string());
    label(diagnostics, folder.c_str(), 400, 20, 1, false);
    if (auto* browse = add(diagnostics, new COpenLocationPushButton(diagnostics, L"Browse"))) {
      browse->SetWidth(100);
      browse->SetHeight(34);
      browse->SetHAlign(AlignNear);
      browse->SetStyle(4);
      browse->SetMargin(3);
      browse->SetToolTip(L"Open log location");
    }
  }
  if (CFilterParamGroup* sharing = framed(analytics, L"Data sharing")) {
    spacer(sharing, 1, 1);
    label(sharing, TRANSLATOR::_Please_help_us_improve_your_experience_with_our_products, 400, 34, 3, true);
    spacer(sharing, 1, 1);
    checkRow(sharing, "prDc", L"Share diagnostic and usage data", 20, true, 0);
    spacer(sharing, 1, 1);
    label(sharing, TRANSLATOR::_By_checking_this_box_I_agree_to_the_privacy_policy, 330, 36, 7, true);
  }
  spacer(analytics, 1, 1);
  // Kept in a member because PostUpdatePreview enables or disables this row according to "prDc".
  m_ask = checkRow(analytics, "prDa", L"Ask me about sharing data.", 20, false, 10);

  hide(analytics);

  CFilterParamGroup* look = page(TRANSLATOR::_Interface_);
  spacer(look, 3, 3);
  if (CFilterParamGroup* theme = framed(look, TRANSLATOR::_ColorTheme)) {
    spacer(theme, 10, 10);
    // The drop-down and the slider are created only when their preference exists, whereas checkRow
    // makes its box even for a missing value.
    if (CValue* choice = GetWorkingValue("prTm")) {
      m_theme = add(theme, new CFilterDropDown(theme, TRANSLATOR::_SelectTheme, choice));
      if (m_theme) {
        m_theme->SetLeftPadding(10);
        m_theme->SetLabelWidth(100);
        m_theme->SetWidth(230);
        m_theme->SetHeight(32);
        m_theme->SetHAlign(AlignNear);
        m_theme->SetStyle(4);
        m_theme->SetTextAlign(1);
        m_theme->SetMargin(3);
      }
    }
    spacer(theme, 3, 3);
    if (CValue* light = GetWorkingValue("prBl")) {
      // The format follows the range: a minimum of -100 selects 3, a minimum of 0 selects 1.
      const ValueFormat format = ValueFormat(light->GetMinValue() < 0 ? 3 : 1);
      const std::wstring name = light->GetName();
      m_brightness = add(theme, new CFilterSlider(theme, name.c_str(), light, format));
      if (m_brightness) {
        m_brightness->SetLabelWidth(100);
        m_brightness->SetLeftPadding(10);
        m_brightness->SetWidth(400);
        m_brightness->SetHAlign(AlignNear);
      }
    }
    spacer(theme, 5, 5);
  }
  spacer(look, 3, 3);
  spacer(look, 3, 3);
  hide(look);

  // Sets the initial enabled states. It has to follow the creation of m_ask and m_brightness,
  // since controls that are still null are skipped.
  PostUpdatePreview(0, true, true);
}

// The arguments are ignored: each call works out the states afresh from m_values, so it can be
// repeated at will.
void CPreferencesDialog::PostUpdatePreview(int, bool, bool) {
  if (m_brightness) {
    CValue* theme = GetWorkingValue("prTm");
    // Brightness can be set only while the theme's value is 0; a missing theme preference disables
    // the slider too.
    m_brightness->EnableControl(theme && theme->GetInt() == 0);
  }
  if (m_ask) {
    // Once "prDc" is 1 there is nothing left to ask, so the row is disabled. With 0, or with no
    // such preference, it stays enabled.
    CValue* consent = GetWorkingValue("prDc");
    // The whole row, so that the box's label dims with it.
    const bool ask = !consent || consent->GetInt() != 1;
    if (CGenericControl* row = m_ask->GetParentControl()) row->EnableControl(ask);
    m_ask->EnableControl(ask);
  }
  RedrawControl(true, true);
  CApplication* app = GetDialogApplication();
  if (CGenericDialog* main = app ? app->GetMainWindow() : nullptr) main->RedrawControl(true, true);
}

bool CPreferencesDialog::OnBeforeOK() {
  CGenericDialog::OnBeforeOK();
  CApplication* app = GetDialogApplication();
  if (!app) return true;
  // Only what was changed here: another instance may have saved meanwhile.
  if (!app->SavePreferenceChanges(m_base, m_values)) {
    // The record in memory has the changes; only the file is behind.
    std::wstring folder;
    app->GetPreferencesPath(folder);
    helper::Logger::mark("preferences not saved in " + util::WSTR2STR(folder), helper::Logger::WithTime);
    // The folder can still be empty after the call above; the message then leaves out the part
    // that names it.
    const std::wstring text = L"The preferences could not be saved" +
                              (folder.empty() ? std::wstring() : L" in \"" + folder + L"\"") +
                              L". The changes apply until the plug-in is unloaded.";
    MessageBox(text.c_str(), false);
  }
  if (CGenericDialog* main = app->GetMainWindow()) main->RedrawControl(true, true);
  // The result is true on each path, so a failed save does not refuse the OK.
  return true;
}

void CPreferencesDialog::OnOK() {
  CGenericDialog::OnOK();
  CApplication* app = GetDialogApplication();
  // OnBeforeOK only redraws the main window; this call is what tells it that preferences may have
  // changed.
  if (CGenericDialog* main = app ? app->GetMainWindow() : nullptr) main->OnPreferencesChange();
}

bool CPreferencesDialog::OnBeforeCancel(bool closing) {
  CGenericDialog::OnBeforeCancel(closing);
  CApplication* app = GetDialogApplication();
  // There is nothing to undo, as the edits exist only in m_values; the main window is just
  // redrawn.
  if (CGenericDialog* main = app ? app->GetMainWindow() : nullptr) main->RedrawControl(true, true);
  return true;
}

VT_NAMESPACE_END

#endif
