// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The framework's message box: an optional type icon, a centred message
// wrapped onto as many lines as it needs, one of five button sets and an
// optional "Copy to Clipboard" button that copies the message (never the
// title). Main thread only.

#include <string>

#include "foundation/namespace.h"
#include "toolkit/button.h"
#include "toolkit/dialog.h"
#include "toolkit/value_holder.h"

VT_NAMESPACE_BEGIN

// 0 no icon, 1 error, 2 warning, 3 information; others keep the icon's
// place without a picture.
using eMsgType = int32_t;
// 0 OK; 1 Cancel; 2 OK and Cancel; 3 Close (the cancel result); 4 Yes (OK)
// and No (cancel); others no action button.
using mdType = int32_t;

// The type icon: always drawn highlighted, never pressed or checked.
class CMessageButton : public CGenericButton {
 public:
  using CGenericButton::CGenericButton;
  bool IsHot() override { return true; }
  bool IsPressed() override { return false; }
  bool IsChecked() override { return false; }
};

class CCopyToClipboardButton : public CGenericButton {
 public:
  using CGenericButton::CGenericButton;
  void OnClicked(CDPoint* point) override;
};

class CMessageDialog : public CGenericDialog {
 public:
  explicit CMessageDialog(CApplication* application) : CGenericDialog(application) {}
  CMessageDialog(std::wstring const& message, std::wstring const& caption, eMsgType type, mdType buttons,
                 CApplication* application, bool copyButton);
  ~CMessageDialog() override = default;

  void CreateControl(bool update) override;
  void DeclareDialog() override;
  void OnShowDialog() override {}
  bool OnBeforeOK() override { return true; }
  virtual void SetMessageToClipboard();

  // The stored title; true when the dialog ended with OK.
  bool DoModal(CGenericDialog* parent, bool flag);
  void OnFunctionBtnClicked() { SetMessageToClipboard(); }

  // Replace the OK or Cancel caption (and tool tip) when not empty; read
  // when the dialog is declared.
  void SetOKCaption(std::wstring caption) { m_okCaption = std::move(caption); }
  void SetCancelCaption(std::wstring caption) { m_cancelCaption = std::move(caption); }

  std::wstring const& GetMessage() const { return m_message; }
  std::wstring const& GetTitle() const { return m_title; }
  CMessageButton* GetIconButton() const { return m_icon; }
  CFilterLabel* GetMessageLabel() const { return m_label; }

 private:
  CFilterParamGroup* m_panel = nullptr;
  CMessageButton* m_icon = nullptr;
  CFilterLabel* m_label = nullptr;
  std::wstring m_message;
  std::wstring m_title;
  mdType m_buttons = 0;
  eMsgType m_type = 0;
  std::wstring m_okCaption;
  std::wstring m_cancelCaption;
  bool m_copy = false;
};

VT_NAMESPACE_END
