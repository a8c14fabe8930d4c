// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "dialogs/message_dialog.h"

#include <algorithm>

#include "app/translator.h"
#include "toolkit/dialog_panel.h"
#include "toolkit/mac_dc.h"
#include "toolkit/param_group.h"
#include "toolkit/services.h"

// Builds a modal message box with an optional icon, the text, up to two action buttons and an
// optional copy button. The constructor forms the title from the message type, and DoModal hands
// it to the base. DeclareDialog creates the controls and estimates the label's height;
// CreateControl derives the window size from that label, so the estimate has to be in place first.
// The copy button looks up its dialog when clicked and has it put the message on the clipboard.
VT_NAMESPACE_BEGIN

namespace {

constexpr int kLabelWidth = 350;

struct TypeLook {
  const wchar_t* prefix;
  long long image;
  const wchar_t* tip;
};

// Types 1 to 3; null for the others.
TypeLook const* lookOf(eMsgType type) {
  static const TypeLook looks[] = {{TRANSLATOR::_MSG_Error, 2108, TRANSLATOR::_Error},
                                   {TRANSLATOR::_MSG_Warning, 10023, TRANSLATOR::_Warning},
                                   {TRANSLATOR::_MSG_Info, 10003, TRANSLATOR::_Info}};
  // The table begins at type 1, so type 2 reads looks[1], the warning entry. Type 0 and anything
  // above 3 give null, which callers must test.
  return type >= 1 && type <= 3 ? &looks[type - 1] : nullptr;
}

template <class T>
T* add(CGenericControl* parent, T* child) {
  // `parent` is used without a test, so callers check it first.
  return static_cast<T*>(parent->AddElementSafe(child));
}

// A group without border stacking its children by the direction.
CFilterParamGroup* borderless(CFilterParamGroup* parent, AlignDirection direction) {
  CFilterParamGroup* group = parent->AddGroup(L"");
  if (!group) return nullptr;
  group->SetBorder(false);
  group->SetDirection(direction);
  return group;
}

void caption(CPushButton* button, const wchar_t* text) {
  // A null button is accepted, so DeclareDialog can caption ok or cancel without asking which of
  // them it created.
  if (!button) return;
  button->SetText(text);
  button->SetToolTip(text);
}

}  // namespace

CMessageDialog::CMessageDialog(std::wstring const& message, std::wstring const& caption, eMsgType type,
                               mdType buttons, CApplication* application, bool copyButton)
    : CGenericDialog(application), m_message(message), m_buttons(buttons), m_type(type), m_copy(copyButton) {
  TypeLook const* look = lookOf(type);
  // A type without a look leaves the caption as given, with no prefix.
  m_title = look ? look->prefix + caption : caption;
}

bool CMessageDialog::DoModal(CGenericDialog* parent, bool flag) {
  // The view points into a member, so the characters last as long as the dialog does.
  return CGenericDialog::DoModal(parent, std::wstring_view(m_title), flag);
}

void CMessageDialog::DeclareDialog() {
  if (!GetMainGroup()) AddMainGroup();
  CFilterParamGroup* panel = GetMainGroup() ? GetMainGroup()->AddGroup(L"") : nullptr;
  m_panel = panel;
  if (panel) {
    panel->SetBorderStyle(4);
    panel->SetVAlign(AlignFillSides);
    panel->SetHAlign(AlignFill);
    panel->SetPadding(5);
    panel->SetTopPadding(0);
    panel->SetBottomPadding(50);
    if (auto* blank = add(panel, new CBlankControl(panel, L""))) {
      blank->SetWidth(3);
      blank->SetHeight(3);
    }
  }
  CFilterParamGroup* inner = panel ? panel->AddGroup(L"") : nullptr;
  if (inner) {
    inner->SetBorderStyle(5);
    inner->SetPadding(0);
    inner->SetBorderPadding(10);
  }
  // Type 0 has no icon and the text fills the group alone; other types get a row with the icon
  // before the text.
  CFilterParamGroup* row = inner ? borderless(inner, m_type != 0 ? AlignRow : AlignOverlay) : nullptr;
  if (row && m_type != 0) {
    if (CFilterParamGroup* iconGroup = borderless(row, AlignOverlay)) {
      iconGroup->SetWidth(50);
      m_icon = add(iconGroup, new CMessageButton(iconGroup, L""));
      if (m_icon) {
        m_icon->SetStyle(3);
        m_icon->SetHAlign(AlignCenter);
        m_icon->SetVAlign(AlignCenter);
        m_icon->SetWidth(50);
        m_icon->SetHeight(50);
        m_icon->SetPadding(0);
        m_icon->SetMargin(3);
        m_icon->SetImagePadding(2);
        // A type other than 0 that lookOf does not know keeps the icon's space but gets no image
        // or tooltip.
        if (TypeLook const* look = lookOf(m_type)) {
          m_icon->SetImageID(look->image);
          m_icon->SetToolTip(look->tip);
        }
      }
    }
  }
  CFilterParamGroup* textGroup = row ? borderless(row, AlignOverlay) : nullptr;
  if (textGroup) m_label = add(textGroup, new CFilterLabel(textGroup, m_message.c_str()));
  if (m_label) {
    m_label->SetWidth(kLabelWidth);
    int width = 0, measured = 0, lineHeight = 0, sampleWidth = 0;
    MacControlDC::GetTextSize(m_label, m_message.c_str(), m_label->GetFont(), width, measured, false);
    // The line pitch: what a second line adds.
    int oneLine = 0, twoLines = 0;
    MacControlDC::GetTextSize(m_label, L"Ag", m_label->GetFont(), sampleWidth, oneLine, false);
    MacControlDC::GetTextSize(m_label, L"Ag\nAg", m_label->GetFont(), sampleWidth, twoLines, false);
    // Two lines can measure more than twice one line because of the gap between them: with 16 for
    // one and 36 for two, the pitch is 20.
    lineHeight = std::max(oneLine, twoLines - oneLine);
    // The width is divided by the label's width and rounded up, and each newline adds one. A width
    // of 800 with one newline gives 1149 / 350 = 3, plus 1, so 4 lines. A width of 0 gives 0
    // lines, which the height below raises to 1.
    int lines = (width + kLabelWidth - 1) / kLabelWidth + int(std::count(m_message.begin(), m_message.end(), L'\n'));
    m_label->SetMultiline(lines >= 2);
    m_label->SetHeight(std::max(lines, 1) * lineHeight);
    m_label->SetHAlign(AlignCenter);
    m_label->SetVAlign(AlignCenter);
    m_label->SetTextAlign(1);
    const int height = m_label->GetHeight() + 80;
    textGroup->SetHeight(height);
  }

  CPushButton* ok = nullptr;
  CPushButton* cancel = nullptr;
  // Button sets: 0 is OK, 1 is Cancel, 2 is both, 3 is Cancel captioned as Close, and 4 is both
  // captioned Yes and No. Other values add neither button.
  if (m_buttons == 0 || m_buttons == 2 || m_buttons == 4) StyleActionButton(ok = AddOKButton());
  if (m_buttons >= 1 && m_buttons <= 4) StyleActionButton(cancel = AddCancelButton());
  if (m_buttons == 3) caption(cancel, TRANSLATOR::_Close);
  if (m_buttons == 4) {
    caption(ok, TRANSLATOR::_Yes);
    caption(cancel, TRANSLATOR::_No);
  }
  // Custom captions come last so that they replace Yes, No and Close. One set for a button that
  // was not created has no effect.
  if (!m_okCaption.empty()) caption(ok, m_okCaption.c_str());
  if (!m_cancelCaption.empty()) caption(cancel, m_cancelCaption.c_str());
  if (m_copy) {
    if (auto* copy = AddFunctionButton<CCopyToClipboardButton>(TRANSLATOR::_Copy_to_Clipboard)) {
      StyleDialogButton(copy);
      copy->SetWidth(140);
      copy->SetTextAlign(1);
    }
  }
  SetDialogDeclared(true);
}

void CMessageDialog::CreateControl(bool update) {
  CGenericDialog::CreateControl(update);
  // A label of 350 by 40 gives a window of 450 by 200; without a label it is 450 by 160.
  const int width = m_label ? m_label->GetWidth() : kLabelWidth;
  const int height = m_label ? m_label->GetHeight() : 0;
  Size(width + 100, height + 160, true);
  AlignDialogControls(AlignOverlay, 0, nullptr, false);
}

void CMessageDialog::SetMessageToClipboard() { SetClipboardText(m_message); }

void CCopyToClipboardButton::OnClicked(CDPoint* point) {
  // In another kind of dialog the cast gives null: nothing is copied, but the base still handles
  // the click.
  if (auto* dialog = dynamic_cast<CMessageDialog*>(GetDialog())) dialog->SetMessageToClipboard();
  CGenericButton::OnClicked(point);
}

VT_NAMESPACE_END
