// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The window the snapshots and the redraw benchmark paint: buttons in their
// states, 3-D frames, shapes, a gradient, text in every font number and a
// picture, each a control with its own view.

#include <string>
#include <vector>

#include "platform/appkit.h"
#include "toolkit/control.h"
#include "toolkit/dialog.h"
#include "toolkit/mac_dc.h"

namespace tktest {

#if !defined(VT_INSTALLER_BUILD)
using namespace VT_NS;
#endif

// Builds one titled window whose whole content is painted by plain functions, so a picture
// comparison and a redraw count can run on the same scene. The SnapshotWindow constructor ties the
// dialog to the window, adds the controls at fixed places, then creates and shows them. Painted
// forwards a draw call to its paint function together with its own draw rectangle. The controls
// share one counter, so paints() is the total over the window and not a figure for one control.
class SnapshotDialog : public CGenericDialog {
 public:
  SnapshotDialog() : CGenericDialog(nullptr) {}
  void DeclareDialog() override {}
};

// A control that paints with a function and counts its paints.
class Painted : public CGenericControl {
 public:
  using Paint = void (*)(Painted&, ControlDraw&, CDRect&);
  // Keeps the address of the counter, which the control does not own, so the int must stay in
  // place for as long as the control can paint.
  Painted(CGenericControl* parent, const wchar_t* text, Paint paint, int* counter)
      : CGenericControl(parent, text), m_paint(paint), m_counter(counter) {}
  void OnDraw(ControlDraw* dc) override {
    ++*m_counter;
    CDRect r;
    GetDrawRect(&r);
    m_paint(*this, *dc, r);
  }
  // The meaning depends on the paint function: paintButton reads it as one of seven looks,
  // paintLabel as the text alignment. The others ignore it.
  int state = 0;
  CDFont font = 0;

 private:
  Paint m_paint;
  int* m_counter;
};

// State 0 is the plain button and each other value switches one thing: 4 clears the flag that is
// otherwise true and also takes the inactive text colour, 6 changes only the number passed near
// the end.
inline void paintButton(Painted& c, ControlDraw& dc, CDRect& r) {
  const int s = c.state;
  dc.DrawButton(&r, s != 4, s == 1, s == 2, s == 3, s == 5, nullptr, s == 6 ? 2 : 0, nullptr);
  dc.DrawTextAlign(const_cast<wchar_t*>(c.GetText()), 3, &r, s == 4 ? dc.GetInactiveTextColor() : dc.GetTextColor(),
                   1, true, dc.GetTextShadowColor(), false, 0);
}

inline void paintLabel(Painted& c, ControlDraw& dc, CDRect& r) {
  dc.FillRect(&r, dc.GetDialogColor());
  dc.DrawTextAlign(const_cast<wchar_t*>(c.GetText()), c.font, &r, dc.GetTextColor(), c.state, false, 0, false, 0);
}

inline void paintWrapped(Painted& c, ControlDraw& dc, CDRect& r) {
  dc.FillRect(&r, dc.Get3DDarkFaceColor());
  dc.DrawTextAlign(const_cast<wchar_t*>(c.GetText()), 5, &r, dc.GetWhiteColor(), 0, false, 0, true, 0);
}

// The inner frame is worked out from r and not from the copy handed to the first Draw3DFrame. With
// 6 taken off each side, a rectangle 50 high and 70 wide leaves 38 by 58.
inline void paintFrame(Painted&, ControlDraw& dc, CDRect& r) {
  dc.FillRect(&r, dc.GetPreviewBgColor());
  CDRect frame = r;
  dc.Draw3DFrame(&frame, false, false, nullptr);
  CDRect inner(r.top + 6, r.left + 6, r.bottom - 6, r.right - 6);
  CDColor face = 0x3070C0;
  dc.Draw3DFrame(&inner, true, true, &face);
}

inline void paintShapes(Painted&, ControlDraw& dc, CDRect& r) {
  dc.FillRect(&r, dc.GetDialogColor());
  // Rectangles are given as top, left, bottom, right, so the pill is 20 high and 66 wide.
  CDRect pill(r.top + 4, r.left + 4, r.top + 24, r.left + 70);
  dc.FillRoundRectGradient(&pill, 0x2020E0, 0xFFFFFF, 0xE02020, false, -1);
  dc.DrawRoundRect(&pill, dc.GetTextColor(), -1);
  CDRect ellipse(r.top + 4, r.left + 80, r.top + 34, r.left + 110);
  dc.FillEllipse(&ellipse, 0x40C040, false, false);
  dc.DrawEllipse(&ellipse, dc.GetWhiteColor());
  CDRect corner(r.top + 8, r.left + 190, r.top + 30, r.left + 250);
  dc.FillRoundedCornerRect(&corner, dc.Get3DLightColor(), 5, 8, false);
  dc.DrawRoundedCornerRect(&corner, dc.GetWhiteColor(), 8, 5);
  // DrawCurve gets its points in twentieths of the unit used by the other shapes: a point 120 from
  // a left edge of 0 is passed as 2400.
  CDPoint curve[4] = {CDPoint((r.left + 120) * 20, (r.top + 32) * 20), CDPoint((r.left + 140) * 20, (r.top + 6) * 20),
                      CDPoint((r.left + 160) * 20, (r.top + 32) * 20), CDPoint((r.left + 180) * 20, (r.top + 8) * 20)};
  dc.DrawCurve(curve, 4, 0x00C0FF);
  CDPoint a(r.left + 4, r.bottom - 4), b(r.right - 4, r.bottom - 4);
  dc.DrawLine(&a, &b, dc.Get3DLightColor());
}

inline void paintPicture(Painted&, ControlDraw& dc, CDRect& r) {
  dc.FillRect(&r, dc.Get3DFaceColor());
  dc.DrawImage(&r, 901, 0);
}

struct SnapshotWindow {
  static constexpr int kWidth = 360, kHeight = 264;
  // Declared before the dialog, so it is destroyed after the dialog that was given its address.
  vtplatform::appkit::Window window{{100, 100, kWidth, kHeight}, vtplatform::appkit::kTitled};
  SnapshotDialog dialog;
  // In the order of adding: 0 to 6 are the buttons, 7 to 14 the labels, then the wrapped text, the
  // frame, the picture and the shapes, 19 in all. Adding a control in the middle shifts the later
  // indices.
  std::vector<Painted*> controls;
  int paintCount = 0;
  CDRect pictureRect;

  // Returns the control so that the constructor can still set its state, font or text, which must
  // happen before CreateControl at the end.
  Painted* add(const wchar_t* text, Painted::Paint paint, CDRect r) {
    auto* c = static_cast<Painted*>(dialog.AddElementSafe(new Painted(&dialog, text, paint, &paintCount)));
    c->SetRect(&r);
    controls.push_back(c);
    return c;
  }

  SnapshotWindow() {
    window.setBackgroundColor({0, 0, 0, 1});
    dialog.SetWindowHandle(&window);
    const wchar_t* captions[] = {L"OK", L"Hot", L"Pressed", L"Checked", L"Disabled", L"Focus", L"Flat"};
    // Four buttons to a row. Number 5, "Focus", is in row 1 and column 1, which gives top 40, left
    // 96, bottom 62 and right 176.
    for (int i = 0; i < 7; ++i) {
      const int row = i / 4, col = i % 4;
      add(captions[i], paintButton, CDRect(10 + row * 30, 10 + col * 86, 32 + row * 30, 90 + col * 86))->state = i;
    }
    const CDFont fonts[] = {0, 3, 4, 5, 6, 7, 8, 9};
    // The lines are 18 high with no gap between them. The last runs from 200 to 218 and so ends
    // just above the shapes at 222.
    for (int i = 0; i < 8; ++i) {
      const std::wstring text = L"Font " + std::to_wstring(fonts[i]) + L" \u00c4gypt 1.5%";
      auto* label = add(nullptr, paintLabel, CDRect(74 + i * 18, 10, 92 + i * 18, 180));
      label->SetText(text.c_str());
      label->font = fonts[i];
      label->state = i % 3;  // left, centred, right
    }
    add(L"Help us improve your experience by allowing automatic sharing of anonymous diagnostic data.", paintWrapped,
        CDRect(76, 190, 130, 350));
    add(nullptr, paintFrame, CDRect(140, 190, 190, 260));
    pictureRect = CDRect(145, 285, 165, 305);  // the 1x picture's own size
    add(nullptr, paintPicture, pictureRect);
    add(nullptr, paintShapes, CDRect(222, 10, 262, 350));
    dialog.CreateControl(true);
    window.makeKeyAndOrderFront();
  }
  // A point on the picture's ring: 2 from the left edge of its 20 x 20
  // picture, on the middle row.
  int pictureRingX() const { return pictureRect.left + 2; }
  // With the picture at top 145 and left 285 the ring point is x 287, y 155.
  int pictureRingY() const { return pictureRect.top + 10; }
  int paints() const { return paintCount; }
};

}  // namespace tktest
