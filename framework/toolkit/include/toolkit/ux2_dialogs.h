// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The declarative leaves (label, check box, button, each backed by a
// classic control that knows its element), the declarative dialog that runs
// on a hidden classic dialog, the value provider its inputs edit, and the
// data-sharing consent dialog built with them.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/namespace.h"
#include "toolkit/button.h"
#include "toolkit/dialog.h"
#include "toolkit/param_buttons.h"
#include "toolkit/ux2_layout.h"
#include "toolkit/value_holder.h"

VT_NAMESPACE_BEGIN

namespace ux2 {

class Label : public Control {
 public:
  class BackerLabel : public CFilterLabel {
   public:
    BackerLabel(CGenericControl* parent, const wchar_t* text) : CFilterLabel(parent, text) {}
    ~BackerLabel() override;
    // With a click target, a release on the label (edges included) clicks it.
    // Installer build: the target is the buddy element while it lives, and
    // a release outside the label is the plain control's.
    void OnMouseUp(CDPoint* point) override;
    Label* _element = nullptr;
    CGenericControl* _clickTarget = nullptr;
#if defined(VT_INSTALLER_BUILD)
    bool HasMouseEvents() override { return true; }
    std::weak_ptr<Element> _buddy;
#endif
  };
  explicit Label(wchar_t const* text) : _text(text ? text : L"") {}
  ~Label() override;
  // Creates the backing control in `_group`; false when the group refused it.
  bool attach();
  BackerLabel* backer() const { return static_cast<BackerLabel*>(_control); }

 private:
  std::wstring _text;
};

class Checkbox : public Control {
 public:
  class BackerCheckbox : public CImageCheckbox {
   public:
    BackerCheckbox(CGenericControl* parent, int* value) : CImageCheckbox(parent, L"", value) {}
    ~BackerCheckbox() override;
    void OnClicked(CDPoint* point) override;
    bool IsChecked() override { return GetInt() == GetCheckedValue(); }
    // The mark images only while checked.
    long long GetImageID() override { return IsChecked() ? CImageCheckbox::GetImageID() : 0; }
    long long GetDisabledImageID() override { return IsChecked() ? CImageCheckbox::GetDisabledImageID() : 0; }
    Checkbox* _element = nullptr;
  };
  explicit Checkbox(int& value) : _value(&value) {}
  ~Checkbox() override;
  bool attach();
  BackerCheckbox* backer() const { return static_cast<BackerCheckbox*>(_control); }

 private:
  int* _value;
};

class Button : public Control {
 public:
  class BackerButton : public CPushButton {
   public:
    BackerButton(CGenericControl* parent, const wchar_t* caption) : CPushButton(parent, caption) {}
    ~BackerButton() override;
    // Runs the element's function; nothing else.
    void OnClicked(CDPoint* point) override;
    Button* _element = nullptr;
  };
  explicit Button(wchar_t const* caption) : _caption(caption ? caption : L"") {}
  ~Button() override;
  bool attach();
  BackerButton* backer() const { return static_cast<BackerButton*>(_control); }

  std::function<void()> _onClick;

 private:
  std::wstring _caption;
};

// Keys order int before string, then by value.
class ValueProvider {
 public:
  using Key = std::variant<int32_t, std::string>;
  using Value = std::variant<int32_t, float, std::string, std::wstring>;
  std::map<Key, Value> _values;
};

class Dialog : public std::enable_shared_from_this<Dialog> {
 public:
  class BackerDialog : public CGenericDialog {
   public:
    BackerDialog(CApplication* app, ux2::Size size, Dialog* owner);
    ~BackerDialog() override;
    void CreateControl(bool update) override;
    void DeclareDialog() override;
    void PostUpdatePreview(int id, bool redraw, bool flag) override;
#if defined(VT_INSTALLER_BUILD)
    bool IsMainDialog() override { return _isMain; }
    // The hidden flags applied, then the owner's onShowDialog.
    void OnShowDialog() override;
    // The base's, then the owner's enableElements.
    void EnableElements(bool enable) override;
    // Places the controls again with the action buttons frozen.
    void ReAllign() override;
    // The owner's onKeyDown first, then the base's.
    bool OnKeyDown(int key, int modifiers) override;
    // The base's, then the minimum size (times the display scale).
    void Init() override;

    float _minimumWidth = 0, _minimumHeight = 0;
    bool _hasMinimumSize = false;
    bool _isMain = false;
#else
    bool IsMainDialog() override { return true; }
#endif
    // Arranges the tree in the local rectangle and places the controls
    // (the arguments are not used).
    void AlignDialogControls(AlignDirection, int, CDRect*, bool) override;

    std::shared_ptr<Group> _root;
    ux2::Size _size;
    Dialog* _owner;
  };

  explicit Dialog(Size size);
  virtual ~Dialog();
  // True when the dialog closed with OK.
  virtual bool doModal(CGenericDialog* parent, std::basic_string_view<wchar_t> title);
#if defined(VT_INSTALLER_BUILD)
  // The same, the dialog answering IsMainDialog with `isMain`; fixed-size
  // unless `_resizable` is set.
  virtual bool doModal(CGenericDialog* parent, std::basic_string_view<wchar_t> title, bool isMain);
  // Cancels the dialog; 0 without a backing dialog.
  virtual int dismissDialog();
  virtual void updateState() {}
  virtual void enableElements() {}
  virtual void onShowDialog() {}
#if defined(VT_INSTALLER_BUILD)
  // A key the dialog's controls left; true when handled (the dialog then
  // neither ends with OK on Return nor with Cancel on Escape).
  virtual bool onKeyDown(int key) { return false; }
#endif

  bool _resizable = false;
#endif
  virtual bool construct() = 0;

  BackerDialog* backer() const { return _backer.get(); }

 protected:
  std::unique_ptr<BackerDialog> _backer;
};

// The data-sharing consent question; "A" holds the state of its "Ask about
// sharing data." box (1 ticked). "Yes" is OK; "No" and the close box are not.
class MessageDialog : public Dialog, public ValueProvider {
 public:
  explicit MessageDialog(Size size) : Dialog(size) {}
  ~MessageDialog() override;
  bool construct() override;
};

}  // namespace ux2

VT_NAMESPACE_END
