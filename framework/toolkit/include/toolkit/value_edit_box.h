// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The numeric field: a value component that shows its bound integer as
// text and edits it in place. Every key starts from the text of the
// current value, builds a new text, parses it and stores the number when
// it lies within the holder's limits. One shared timer blinks the caret of
// the focused box every 500 ms; it exists while any box does. Main thread
// only.

#include <set>

#include "foundation/namespace.h"
#include "foundation/timer.h"
#include "toolkit/components.h"

VT_NAMESPACE_BEGIN

// Appends `source` to `destination` within `capacity` characters: 0; 22
// for a zero capacity or a null pointer; 34 when it would not fit (the
// destination is then emptied).
int wcscat_safe(wchar_t* destination, std::size_t capacity, const wchar_t* source);

class CValueEditBox final : public CValueComponent {
 public:
  CValueEditBox(CGenericControl* control, CValueHolder* holder);
  ~CValueEditBox();

  virtual bool IsAuto() { return m_auto; }
  virtual void SetAuto(bool on) { m_auto = on; }
  // The value's text by the holder's format, at most count characters with
  // the terminator.
  virtual void GetValueText(wchar_t* buffer, int count);
  virtual int CalcCurrentPos(int x);

  void OnDraw(MacControlDC* dc) override;
  void OnMouseUp(CDPoint*) override { m_selecting = false; }
  void OnMouseDown(CDPoint* point) override;
  void OnMouseTrack(CDPoint* point) override;
  bool OnSetCursor(CDPoint* point) override;
  // A platform virtual key code; true when handled.
  bool OnKeyDown(int keyCode) override;

  // Digit keys through the current keyboard layout (a dead key completed
  // by a space); false without layout data.
  bool GetNumericCharacter(int keyCode, wchar_t& character);
  bool DeleteSelection(wchar_t* text);
  bool GetSelection(const wchar_t* text, int& from, int& to, wchar_t* out, bool positionsOnly);
  void ToggleCursorBlink();
  void OnMouseLeave(CDPoint*) { m_selecting = false; }

  int GetCaret() const { return m_caret; }
  void SetCaret(int caret) { m_caret = caret; }
  int GetAnchor() const { return m_anchor; }
  void SetAnchor(int anchor) { m_anchor = anchor; }
  bool IsCaretVisible() const { return m_caretVisible; }
  int GetBoundary(int i) const { return (i >= 0 && i < 255) ? m_boundaries[i] : 0; }

 private:
  bool editing();
  bool m_auto = false;
  int m_caret = 0;
  int m_anchor = -1;
  int m_boundaries[255] = {};
  bool m_caretVisible = true;
  bool m_selecting = false;
};

class CValueEditBoxTimer : public vt::util::CTimer {
 public:
  static void AddBox(CValueEditBox* box);
  static void RemoveBox(CValueEditBox* box);
  void OnTimer() override;

  static CValueEditBoxTimer* self;
  static int refCount;

 private:
  CValueEditBoxTimer();
  std::set<CValueEditBox*> m_boxes;
};

VT_NAMESPACE_END
