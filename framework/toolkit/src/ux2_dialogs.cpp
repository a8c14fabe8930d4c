// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/ux2_dialogs.h"

#include <algorithm>

#include "toolkit/application_services.h"
#include "toolkit/drop_down.h"
#include "toolkit/mac_dc.h"
#include "toolkit/param_group.h"

// Builds modal dialogs from a tree of layout elements, in which a leaf is paired with a toolkit
// control, its backer, that attach creates. The two halves point at each other, and whichever is
// destroyed first clears the other's pointer. A Dialog owns a BackerDialog, whose DeclareDialog
// makes the root Group and has the owner's construct fill it. AlignDialogControls then arranges
// that tree and writes the rectangles to the controls. In installer builds the backer also passes
// show, enable and key events to the owner. MessageDialog is one such dialog, asking for consent.
VT_NAMESPACE_BEGIN

namespace ux2 {

namespace {

constexpr const wchar_t* kPrivacyPolicy = L"https://www.vantrel.com/privacy";

}  // namespace

// ---- leaves ----

Label::BackerLabel::~BackerLabel() {
  if (_element) _element->_control = nullptr;
}

// Points on the edges count as inside and a null point counts as outside. With a live buddy
// control, the installer build still gives a release outside the label to CFilterLabel, while the
// other build ignores it once _clickTarget is set.
void Label::BackerLabel::OnMouseUp(CDPoint* point) {
  CDRect r;
  GetDrawRect(&r);
  const bool inside = point && point->x >= r.left && point->x <= r.right && point->y >= r.top && point->y <= r.bottom;
#if defined(VT_INSTALLER_BUILD)
  std::shared_ptr<Element> buddy = _buddy.lock();
  CGenericControl* target = buddy ? buddy->control() : nullptr;
  if (target && inside)
    target->OnClicked(point);
  else
    CFilterLabel::OnMouseUp(point);
#else
  if (!_clickTarget)
    CFilterLabel::OnMouseUp(point);
  else if (inside)
    _clickTarget->OnClicked(point);
#endif
}

Label::~Label() {
  if (backer()) backer()->_element = nullptr;
}

// If the group returns null, the label stays without a control, so code that uses backer() has to
// test it first, as MessageDialog::construct does. The two pointers are linked only after the
// group has taken the control.
bool Label::attach() {
  assert(_group && "Must have a nonnull container group");
  if (!_group) return false;
  auto* control = static_cast<BackerLabel*>(_group->AddElementSafe(new BackerLabel(_group, _text.c_str())));
  if (!control) return false;
  control->SetMultiline(false);
  control->_element = this;
  _control = control;
  return true;
}

Checkbox::BackerCheckbox::~BackerCheckbox() {
  if (_element) _element->_control = nullptr;
}

// The new value is stored before the preview update and the base handler run, so both see the
// toggled state. With the checked value 1 set in attach, a box at 0 goes to 1 and a box at 1 goes
// to 0. If the checked value were 0, the unchecked state would be 1 instead.
void Checkbox::BackerCheckbox::OnClicked(CDPoint* point) {
  if (!IsEnabled()) return;
  const int checked = GetCheckedValue();
  SetInt(!IsChecked() ? checked : (checked == 0 ? 1 : 0));
  if (CGenericDialog* dialog = GetDialog()) dialog->PostUpdatePreview(0, true, true);
  CGenericButton::OnClicked(point);
}

Checkbox::~Checkbox() {
  if (backer()) backer()->_element = nullptr;
}

bool Checkbox::attach() {
  assert(_group && "Must have a nonnull container group");
  if (!_group) return false;
  auto* control = static_cast<BackerCheckbox*>(_group->AddElementSafe(new BackerCheckbox(_group, _value)));
  if (!control) return false;
  control->SetCheckedValue(1);
  control->SetStyle(4);
  control->SetWidth(32);
  control->SetHeight(32);
  control->SetMargin(2);
  control->SetVAlign(AlignCenter);
  control->SetImageID(10004);
  control->SetDisabledImageID(20004);
  control->_element = this;
  _control = control;
  return true;
}

Button::BackerButton::~BackerButton() {
  if (_element) _element->_control = nullptr;
}

// Does nothing once the element is gone or while it has no callback. The base class handler is not
// called.
void Button::BackerButton::OnClicked(CDPoint*) {
  if (_element && _element->_onClick) _element->_onClick();
}

Button::~Button() {
  if (backer()) backer()->_element = nullptr;
}

bool Button::attach() {
  assert(_group && "Must have a nonnull container group");
  if (!_group) return false;
  auto* control = static_cast<BackerButton*>(_group->AddElementSafe(new BackerButton(_group, _caption.c_str())));
  if (!control) return false;
  control->SetStyle(4);
  control->SetToolTip(_caption.c_str());
  control->SetBgCustomColor(-1);
  control->_element = this;
  _control = control;
  return true;
}

// ---- the dialog and its backer ----

Dialog::BackerDialog::BackerDialog(CApplication* app, ux2::Size size, Dialog* owner)
    : CGenericDialog(app), _size(size), _owner(owner) {}

// Elements clear the back pointers in their controls as they go, so the tree is released here,
// while the base dialog is still whole.
Dialog::BackerDialog::~BackerDialog() { _root.reset(); }

// _root has to exist before construct runs, because construct reaches the stack through it and
// gives up if it is missing. The dialog is marked as declared only after the tree has been filled.
void Dialog::BackerDialog::DeclareDialog() {
  if (!GetMainGroup()) AddMainGroup();
  _root = std::make_shared<Group>(GetMainGroup());
  if (_owner) _owner->construct();
  SetDialogDeclared(true);
}

// The resize comes before the layout because AlignDialogControls measures the local rectangle.
// Hidden flags are applied last, to controls that already have their places.
void Dialog::BackerDialog::CreateControl(bool update) {
  CGenericDialog::CreateControl(update);
  Size(static_cast<int>(_size.width), static_cast<int>(_size.height), true);
  AlignDialogControls(AlignOverlay, 0, nullptr, false);
  if (_owner && _owner->backer() && _owner->backer()->_root && _owner->backer()->_root->stack())
    _owner->backer()->_root->stack()->ensureHidden();
}

// In installer builds a redraw request first goes through EnableElements, which calls the owner's
// enableElements. A checkbox click takes this path, so the owner can update dependent controls
// before they are drawn.
void Dialog::BackerDialog::PostUpdatePreview(int, bool redraw, bool flag) {
#if defined(VT_INSTALLER_BUILD)
  if (!redraw) return;
  EnableElements(true);
#endif
  if (redraw) RedrawControl(flag, false);
}

#if defined(VT_INSTALLER_BUILD)
void Dialog::BackerDialog::OnShowDialog() {
  if (!_owner) return;
  if (_root && _root->stack()) _root->stack()->ensureHidden();
  _owner->onShowDialog();
}

// The base class sets the general state first, so whatever the owner's enableElements decides for
// single controls has the last word.
void Dialog::BackerDialog::EnableElements(bool enable) {
  CGenericDialog::EnableElements(enable);
  if (_owner) _owner->enableElements();
}

// The owner sees the key first; when it returns true, the base dialog never gets it.
bool Dialog::BackerDialog::OnKeyDown(int key, int modifiers) {
  if (_owner && _owner->onKeyDown(key)) return true;
  return CGenericDialog::OnKeyDown(key, modifiers);
}

// The OK and Cancel buttons, where present, stay frozen through layout, enabling and redraw, and
// are released only at the end.
void Dialog::BackerDialog::ReAllign() {
  std::vector<CGenericControl*> buttons;
  for (CPushButton* b : {GetOKButton(), GetCancelButton()})
    if (b) buttons.push_back(b);
  for (CGenericControl* b : buttons) b->SetFreeze(true);
  AlignDialogControls(AlignOverlay, 0, nullptr, true);
  EnableElements(true);
  RedrawControl(true, true);
  for (CGenericControl* b : buttons) b->UnFreeze(false);
}

void Dialog::BackerDialog::Init() {
  CGenericDialog::Init();
  // The minimum is given in unscaled units: a width of 400 at a gXScale of 1.5 becomes 600.
  if (_hasMinimumSize)
    SetMinMaxInfo(static_cast<int>(_minimumWidth * gXScale), static_cast<int>(_minimumHeight * gYScale), 10000,
                  10000);
}
#endif

// The arguments are ignored: the layout always fills the current local rectangle, so callers may
// pass whatever suits the base signature. Before DeclareDialog has made _root this is a no-op.
void Dialog::BackerDialog::AlignDialogControls(AlignDirection, int, CDRect*, bool) {
  if (!_root) return;
  CDRect r;
  GetLocalRect(&r);
  const Arrangement got = _root->arrange(ux2::Size{static_cast<float>(r.right - r.left), static_cast<float>(r.bottom - r.top)});
  if (got) reposition({static_cast<float>(r.left), static_cast<float>(r.top)}, *got);
}

Dialog::Dialog(Size size)
    : _backer(std::make_unique<BackerDialog>(ApplicationServices().ProcessApplication(), size, this)) {}

Dialog::~Dialog() = default;

bool Dialog::doModal(CGenericDialog* parent, std::basic_string_view<wchar_t> title) {
  if (!_backer) return false;
  // A string_view need not end in a zero, so the title is copied into a string that lives until
  // DoModal returns.
  const std::wstring terminated(title);
  return _backer->DoModal(parent, terminated.c_str(), false);
}

#if defined(VT_INSTALLER_BUILD)
bool Dialog::doModal(CGenericDialog* parent, std::basic_string_view<wchar_t> title, bool isMain) {
  if (!_backer) return false;
  const std::wstring terminated(title);
  _backer->_isMain = isMain;
  return _backer->DoModal(parent, terminated.c_str(), _resizable);
}

// Returns 1 if the cancel was passed on and 0 if there is no backer to cancel.
int Dialog::dismissDialog() {
  if (!_backer) return 0;
  _backer->DoCancel();
  return 1;
}
#endif

// ---- the consent dialog ----

MessageDialog::~MessageDialog() { _values.clear(); }

bool MessageDialog::construct() {
  auto found = _values.find(Key(std::string("A")));
  // A missing entry, or one that holds another type, is replaced by 1, so the box starts ticked; a
  // stored 0 is kept. The second lookup is needed because the first iterator may be the end of the
  // map.
  if (found == _values.end() || !std::holds_alternative<int32_t>(found->second)) {
    _values[Key(std::string("A"))] = int32_t{1};
    found = _values.find(Key(std::string("A")));
  }
  int& ask = std::get<int32_t>(found->second);
  if (!_backer || !_backer->_root || !_backer->_root->stack()) return false;
  Stack& root = *_backer->_root->stack();
  float twenty = 20;

  Stack& s1 = root.add<Stack>(Vertical);
  // Called while s1 is still empty, because makeGroup only switches the stack's own group and does
  // not move children that are already there.
  s1.makeGroup();
  s1.add<Blank>();
  Stack& s2 = s1.add<Stack>(Horizontal);
  s1.add<Blank>(twenty);
  s1.add<Blank>(twenty);
  s1.add<Blank>();

  s2.add<Blank>(twenty);
  Stack& s3 = s2.add<Stack>(Vertical);
  const wchar_t* request = ApplicationServices().GetText(CToolkitText::DataSharingRequest);
  Label& first = s3.add<Label>(request ? request : L"");
  if (first.backer()) {
    first.backer()->SetMultiline(true);
    first.backer()->SetFont(3);
  }
  first._minHeight = 40;
  s3.add<Blank>(twenty);
  const std::wstring policy = std::wstring(L"By clicking \"YES\", I agree to the privacy policy.\n"
                                           L"For more information please visit ") +
                              kPrivacyPolicy + L".";
  Label& second = s3.add<Label>(policy.c_str());
  if (second.backer()) {
    second.backer()->SetMultiline(true);
    second.backer()->SetFont(7);
  }
  second._minHeight = 40;

  root.add<Blank>(twenty);
  Stack& s4 = root.add<Stack>(Horizontal);
  root.add<Blank>(twenty);

  s4.add<Blank>(twenty);
  Checkbox& box = s4.add<Checkbox>(ask);
  // The box keeps its size; the label is never narrower than its text.
  box._minWidth = box._maxWidth = 28;
  s4.add<Blank>(twenty);
  const wchar_t* askText = L"Ask about sharing data.";
  Label& askLabel = s4.add<Label>(askText);
  askLabel._minWidth = 120;
  if (askLabel.backer()) {
    int w = 0, h = 0;
    MacControlDC::GetTextSize(askLabel.backer(), askText, askLabel.backer()->GetFont(), w, h, false);
    // The 120 set above remains the width when there is no control to measure with. A measured
    // width of 150 gives 152, while 90 stays at 120.
    askLabel._minWidth = std::max(120.0f, float(w + 2));
  }
  // Equal minimum and maximum heights here and on the buttons carry over to s4 through Stack's
  // cross bounds, so spare height in the root does not stretch the row past 28.
  askLabel._minHeight = 28;
  askLabel._maxHeight = 28;
  s4.add<Blank>(twenty);
  s4.add<Blank>();  // shares the rest with the label, so the row keeps its width
  // The callbacks hold a plain pointer to the backer, which owns the tree the buttons sit in.
  BackerDialog* backer = _backer.get();
  auto button = [&](const wchar_t* caption, std::function<void()> action) {
    Button& b = s4.add<Button>(caption);
    b._minWidth = b._maxWidth = 80;
    b._minHeight = b._maxHeight = 28;
    b._onClick = std::move(action);
  };
  button(L"No", [backer] { backer->DoCancel(); });
  s4.add<Blank>(twenty);
  button(L"Yes", [backer] { backer->DoOK(); });
  s4.add<Blank>(twenty);
  return true;
}

}  // namespace ux2

VT_NAMESPACE_END
