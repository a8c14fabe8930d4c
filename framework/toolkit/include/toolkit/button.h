// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Custom-drawn buttons: hover, press, optional auto-repeat while held (at
// 500 ms, then every 100 ms, on the event loop's clock), the action id
// fired on release inside the button, and the looks: classic, flat, flat
// gradient, round and rounded with selectable corners, with an optional
// themed image and caption. The push button of the dialogs, the image-only
// button of parameter groups and the close cross of a tab derive from it.

#include "foundation/namespace.h"
#include "foundation/timer.h"
#include "toolkit/control.h"
#include "toolkit/draw_types.h"

// Turns mouse input on a custom-drawn control into a small state number and a two-part drawing.
// The state is built from virtual queries (hot, pressed, checked, enabled), so a derived button
// changes its behaviour by answering those queries differently, not by keeping a second state.
// Background and foreground are separate virtual steps that can be replaced one at a time. The
// property setters only store their value, so the owner asks for a redraw after changing one, for
// example through UpdateControl.
VT_NAMESPACE_BEGIN

class MacControlDC;
class CTabStrip;

class CGenericButton : public CGenericControl, public vt::util::CTimerRepeatable {
 public:
  CGenericButton(CGenericControl* parent, const wchar_t* text);
  ~CGenericButton() override;

  virtual int GetStyle() { return m_style; }
  // Gives the address of the field itself, as do the other Ptr getters here. A write through it
  // bypasses the virtual setter, so an override of SetStyle does not see it.
  virtual int* GetStylePtr() { return &m_style; }
  virtual void SetStyle(int style) { m_style = style; }
  virtual int GetImagePadding() { return m_imagePadding; }
  virtual int* GetImagePaddingPtr() { return &m_imagePadding; }
  virtual void SetImagePadding(int padding) { m_imagePadding = padding; }
  virtual bool GetTimerRepeatable() { return m_timerRepeatable; }
  virtual bool* GetTimerRepeatablePtr() { return &m_timerRepeatable; }
  virtual void SetTimerRepeatable(bool repeatable) { m_timerRepeatable = repeatable; }
  virtual int GetTextLocation() { return m_textLocation; }
  virtual int* GetTextLocationPtr() { return &m_textLocation; }
  virtual void SetTextLocation(int location) { m_textLocation = location; }
  virtual int GetBgCustomColor() { return m_bgCustomColor; }
  virtual int* GetBgCustomColorPtr() { return &m_bgCustomColor; }
  virtual void SetBgCustomColor(int color) { m_bgCustomColor = color; }
  virtual bool IsToUpperCase() { return m_toUpperCase; }
  virtual void SetToUpperCase(bool upper) { m_toUpperCase = upper; }
  void OnRepeatTimer() override;
  // A button counts as pressed for as long as it holds mouse tracking; there is no separate
  // pressed flag in this class to keep in step.
  virtual bool IsPressed() { return IsTracking(); }
  // A plain button is never checked, so its state number lacks the 4 unless a derived class
  // overrides this.
  virtual bool IsChecked() { return false; }
  virtual void DrawButtonBackground(MacControlDC* dc, CDRect* rect, bool shadow, float* separators);
  virtual void DrawButtonForeground(MacControlDC* dc, CDRect* rect);
  // IsHot × 16 + IsPressed × 8 + IsChecked × 4 + IsEnabled.
  virtual int GetButtonState();
  virtual long long GetImageID() { return m_imageId; }
  virtual void SetImageID(long long id) { m_imageId = id; }
  virtual long long GetDisabledImageID() { return m_disabledImageId; }
  virtual void SetDisabledImageID(long long id) { m_disabledImageId = id; }
  virtual CDColor GetFocusFrameColor(MacControlDC* dc);
  virtual bool HasFocusFrame() { return HasFocus(); }

  int GetPlatformControlType() override { return 8; }
  // The base version does nothing; a button has to repaint, because its look depends on values
  // that the setters store silently.
  void UpdateControl() override { RedrawControl(true, false); }
  // The base control answers false, so a derived button that must ignore the mouse has to override
  // this again.
  bool HasMouseEvents() override { return true; }
  void OnMouseMove(CDPoint* point) override;
  void OnMouseTrack(CDPoint* point) override;
  void OnMouseDown(CDPoint* point) override;
  void OnMouseUp(CDPoint* point) override;
  void OnMouseLeave() override;
  void OnMouseEnter() override;
  void OnClicked(CDPoint* point) override;
  void OnDraw(ControlDraw* dc) override;

  CDRoundedStyle GetRoundedStyle() const { return m_roundedStyle; }
  void SetRoundedStyle(CDRoundedStyle style) { m_roundedStyle = style; }

 protected:
  // Starts at a value no real state can equal: with all four conditions true the state is 16 + 8 +
  // 4 + 1 = 29.
  int m_lastState = 0xFFFF;
  // Held by value, so it is destroyed with the button, before the CTimerRepeatable base that
  // receives its ticks.
  vt::util::CRepeatTimer m_repeatTimer;
  int m_style = 0;
  int m_imagePadding = 2;
  bool m_timerRepeatable = false;
  int m_textLocation = 0;
  int m_bgCustomColor = -1;
  bool m_toUpperCase = true;
  long long m_imageId = 0;
  long long m_disabledImageId = 0;
  CDRoundedStyle m_roundedStyle = 7;

 private:
  void updateState();
};

class CPushButton : public CGenericButton {
 public:
  CPushButton(CGenericControl* parent, const wchar_t* text);
  ~CPushButton() override;

  virtual bool IsDefault() { return m_default; }
  virtual void SetDefault(bool isDefault) { m_default = isDefault; }
  virtual int GetDefaultAlpha() { return m_defaultAlpha; }
  virtual int* GetDefaultAlphaPtr() { return &m_defaultAlpha; }
  virtual void SetDefaultAlpha(int alpha) { m_defaultAlpha = alpha; }
  void ShowControl(bool show) override { CGenericControl::ShowControl(show); }
  CDColor GetFocusFrameColor(MacControlDC* dc) override;
  // Asks the virtual IsDefault and not the field, so the default button keeps its frame while the
  // focus is elsewhere, and an override of IsDefault also moves the frame.
  bool HasFocusFrame() override { return HasFocus() || IsDefault(); }

 protected:
  bool m_default = false;
  int m_defaultAlpha = 0;
  // The dialog that made the button, for the dialog's own buttons; unused
  // by the others.
  CGenericControl* m_owner = nullptr;
};

class CImagePushButton : public CGenericButton {
 public:
  explicit CImagePushButton(CGenericControl* parent);
  ~CImagePushButton() override;
};

// Hover and press come from the setters here, not from tracking. GetButtonState sees them through
// the overridden queries: after SetHot(true) and SetPressed(true), an enabled cross gives 16 + 8 +
// 1 = 25.
class CTabCloseButton : public CPushButton {
 public:
  CTabCloseButton(CGenericControl* parent, CTabStrip* strip);
  ~CTabCloseButton() override;

  bool IsEnabled() override;
  bool IsHot() override { return m_hot; }
  // Only records the click and replaces the inherited handling. The flag stays set until
  // SetClicked(false), so whoever polls IsClicked has to reset it or will see the same click
  // again.
  void OnClicked(CDPoint* point) override { m_clicked = true; }
  bool IsPressed() override { return m_pressed; }
  // Deliberately empty: the cross is drawn by the foreground step alone.
  void DrawButtonBackground(MacControlDC*, CDRect*, bool, float*) override {}
  void DrawButtonForeground(MacControlDC* dc, CDRect* rect) override;

  void SetPressed(bool pressed) { m_pressed = pressed; }
  void SetHot(bool hot) { m_hot = hot; }
  bool IsClicked() const { return m_clicked; }
  void SetClicked(bool clicked) { m_clicked = clicked; }
  CTabStrip* GetTabStrip() const { return m_strip; }

 private:
  // Has no initialiser, unlike the flags below, so the constructor must set it.
  CTabStrip* m_strip;
  bool m_pressed = false;
  bool m_hot = false;
  bool m_clicked = false;
};

VT_NAMESPACE_END
