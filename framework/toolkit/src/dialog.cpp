// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/dialog.h"

#include <algorithm>

#include "platform/appkit.h"

VT_NAMESPACE_BEGIN

std::vector<CGenericDialog*> CGenericDialogGlobalsInternal::all_dialogs;

int CDialogControlCollection::AddControl(CGenericControl* control) {
  if (m_count >= kCapacity) return -1;
  m_controls[m_count] = control;
  return m_count++;
}

void CDialogControlCollection::RemoveControl(CGenericControl* control) {
  for (int i = 0; i < m_count; ++i) {
    if (m_controls[i] != control) continue;
    std::copy(m_controls + i + 1, m_controls + m_count, m_controls + i);
    --m_count;
    return;
  }
}

CGenericControl* CDialogControlCollection::GetControl(int index) const {
  return (index >= 0 && index < m_count) ? m_controls[index] : nullptr;
}

CGenericDialog::CGenericDialog(CApplication* application)
    : CGenericContainer(nullptr, nullptr), m_application(application) {
  CGenericDialogGlobalsInternal::all_dialogs.push_back(this);
}

CGenericDialog::~CGenericDialog() {
  auto& all = CGenericDialogGlobalsInternal::all_dialogs;
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  m_registry.Clear();
  m_focus = nullptr;
  SetTrackControl(nullptr);
}

bool CGenericDialog::IsValidDialog(CGenericDialog* dialog) {
  auto const& all = CGenericDialogGlobalsInternal::all_dialogs;
  return dialog && std::find(all.begin(), all.end(), dialog) != all.end();
}

void CGenericDialog::GetLocalRect(CDRect* rect) {
  if (!rect) return;
  if (!m_window) {
    *rect = CDRect();
    return;
  }
  const auto size = m_window->contentSize();
  *rect = CDRect(0, 0, int(size.height), int(size.width));
}

CGenericControl* CGenericDialog::GetFocusControl() {
  for (int i = 0; i < m_registry.GetControlCount(); ++i) {
    CGenericControl* c = m_registry.GetControl(i);
    if (c->HasFocus() && c->IsVisible() && c->IsEnabled()) return c;
  }
  return nullptr;
}

void CGenericDialog::ControlGone(CGenericControl* control) {
  m_registry.RemoveControl(control);
  if (m_focus == control) m_focus = nullptr;
  if (GetTrackControl() == control) SetTrackControl(nullptr);
}

VT_NAMESPACE_END
