// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A drawing context that records its primitive calls, and small fixtures
// shared by the toolkit tests.

#include <fmt/format.h>

#include <string>
#include <vector>

#include "toolkit/control.h"
#include "toolkit/dialog.h"
#include "toolkit/draw.h"

namespace tktest {

#if !defined(VT_INSTALLER_BUILD)
using namespace VT_NS;
#endif

// Edges come out in the order the CDRect constructor takes them, so CDRect(2, 2, 12, 22) reads
// "2,2,12,22", with 12 as the bottom and 22 as the right.
inline std::string rectText(CDRect const& r) { return fmt::format("{},{},{},{}", r.top, r.left, r.bottom, r.right); }

// Nothing is painted: a call becomes a line of text with its name, arguments and colour. The
// nesting, clip and memory context calls leave no line, so tests see only what would be drawn.
class RecordingDC final : public ControlDraw {
 public:
  explicit RecordingDC(CGenericControl* control = nullptr) : ControlDraw(control) {}
  // Lines are in call order and nothing here clears them, so a test that looks at a second paint
  // must clear them itself or start from the current size.
  std::vector<std::string> calls;

  // There is no surface behind this class, so code that draws straight through the handle has
  // nothing to draw on.
  vtplatform::graphics::Context* GetHandle() override { return nullptr; }
  CDColor GetBackgroundColor() override { return 1; }
  // 13619151 is 0xCFCFCF and the shadow colour below is 0x8F8F8F, the same values MacControlDC
  // gives.
  CDColor GetLightColor() override { return 13619151; }
  CDColor GetShadowColor() override { return 9408399; }
  CDColor GetBlackColor() override { return 0; }
  CDColor GetRedColor() override { return 255; }
  // High byte of each 16-bit component, unclamped.
  CDColor GetRGBColor(int r, int g, int b) override {
    // Red moves down to the low byte, green already sits in the middle one and blue moves up:
    // 0x1234, 0x5678, 0x9ABC give 0x12 | 0x5600 | 0x9A0000 = 0x9A5612.
    return CDColor(static_cast<uint32_t>(r >> 8) | static_cast<uint32_t>(g & 0xFF00) |
                   (static_cast<uint32_t>(b & 0xFF00) << 8));
  }

  void DrawLine(CDPoint* a, CDPoint* b, CDColor c) override {
    // Points are written x first, unlike rects, which start with the top. Both pointers are read,
    // so neither may be null.
    log("DrawLine", fmt::format("{},{}-{},{}", a->x, a->y, b->x, b->y), c);
  }
  void DrawLineSmooth(CDPoint* a, CDPoint* b, CDColor c) override {
    log("DrawLineSmooth", fmt::format("{},{}-{},{}", a->x, a->y, b->x, b->y), c);
  }
  void DrawRect(CDRect* r, CDColor c) override { log("DrawRect", rectText(*r), c); }
  void DrawRoundRect(CDRect* r, CDColor c, int radius) override {
    log("DrawRoundRect", fmt::format("{} r{}", rectText(*r), radius), c);
  }
  // The CDRectF overloads end in F and leave out the geometry. A test can tell which overload was
  // used, but not where it drew.
  void DrawRoundRect(CDRectF*, CDColor c, float) override { log("DrawRoundRectF", "", c); }
  void DrawRoundedCornerRect(CDRect* r, CDColor c, int radius, CDRoundedStyle s) override {
    log("DrawRoundedCornerRect", fmt::format("{} r{} s{}", rectText(*r), radius, s), c);
  }
  void DrawRoundedCornerRect(CDRectF*, CDColor c, float, CDRoundedStyle) override { log("DrawRoundedCornerRectF", "", c); }
  void DrawSelectRect(CDRect* r, CDColor c) override { log("DrawSelectRect", rectText(*r), c); }
  void DrawDashRect(CDRect* r, CDColor c) override { log("DrawDashRect", rectText(*r), c); }
  void FillRect(CDRect* r, CDColor c) override { log("FillRect", rectText(*r), c); }
  // The overload with alpha has its own name, so a test can tell it from the opaque fill even when
  // the alpha is 255.
  void FillRect(CDRect* r, CDColor c, int a) override { log("FillRectAlpha", fmt::format("{} a{}", rectText(*r), a), c); }
  // The last flag is not recorded, so two calls that differ only in it give the same line.
  void FillRoundRect(CDRect* r, CDColor c, int radius, bool) override {
    log("FillRoundRect", fmt::format("{} r{}", rectText(*r), radius), c);
  }
  void FillRoundRect(CDRectF*, CDColor c, float, bool) override { log("FillRoundRectF", "", c); }
  void FillRoundedCornerRect(CDRect* r, CDColor c, CDRoundedStyle s, int radius, bool) override {
    log("FillRoundedCornerRect", fmt::format("{} r{} s{}", rectText(*r), radius, s), c);
  }
  void FillRoundedCornerRect(CDRectF*, CDColor c, CDRoundedStyle, float, bool) override {
    log("FillRoundedCornerRectF", "", c);
  }
  void DrawEllipse(CDRect* r, CDColor c) override { log("DrawEllipse", rectText(*r), c); }
  void FillEllipse(CDRect* r, CDColor c, bool, bool) override { log("FillEllipse", rectText(*r), c); }
  // A picture has no colour, so this line is built without log and ends with the id and the
  // margin.
  void DrawImage(CDRect* r, int id, int margin) override {
    calls.push_back(fmt::format("DrawImage {} {} {}", rectText(*r), id, margin));
  }
  // Only the number of points is kept for polygons, curves and line runs, and the array is never
  // read.
  void FillPolygon(CDPoint*, int n, CDColor c) override { log("FillPolygon", fmt::format("n{}", n), c); }
  void DrawPolygon(CDPoint*, int n, CDColor c) override { log("DrawPolygon", fmt::format("n{}", n), c); }
  void DrawCurve(CDPoint*, int n, CDColor c) override { log("DrawCurve", fmt::format("n{}", n), c); }
  void DrawLines(CDPoint*, int n, CDColor c) override { log("DrawLines", fmt::format("n{}", n), c); }
  void FillRectGradient(CDRect* r, CDColor a, CDColor b, bool v) override {
    // The two colours are joined by ">" in argument order, and " v" is added only when the flag is
    // set.
    calls.push_back(fmt::format("FillRectGradient {} {:06X}>{:06X}{}", rectText(*r), a.rgb, b.rgb, v ? " v" : ""));
  }
  void FillRoundRectGradient(CDRect* r, CDColor a, CDColor b, bool v, int radius) override {
    calls.push_back(fmt::format("FillRoundRectGradient {} {:06X}>{:06X} r{}{}", rectText(*r), a.rgb, b.rgb, radius,
                                v ? " v" : ""));
  }
  void FillRoundRectGradient(CDRect* r, CDColor a, CDColor b, CDColor c, bool v, int radius) override {
    calls.push_back(fmt::format("FillRoundRectGradient3 {} {:06X}>{:06X}>{:06X} r{}{}", rectText(*r), a.rgb, b.rgb,
                                c.rgb, radius, v ? " v" : ""));
  }
  void FillHSLColorBedMask(CDRect*, CDColor) override {}
  // The text itself is not recorded, nor its alignment: only the rect, the font number and the
  // colour.
  void DrawTextAlign(const wchar_t*, CDFont f, CDRect* r, CDColor c, CDTextAlign, bool, CDColor, bool, int) override {
    log("DrawTextAlign", fmt::format("{} f{}", rectText(*r), f), c);
  }
  void DrawBitmap(unsigned char*, int, int, CDPoint*, CDRect*, CDColorSpace const*, void const*, int) override {
    calls.push_back("DrawBitmap");
  }
  void BeginDraw() override {}
  void EndDraw() override {}
  void SetClipRect(CDRect*) override {}
  // Null is also what MacControlDC answers for an empty rect, so callers take the path they have
  // for getting no memory context.
  CDMemoryContext* CreateMemoryContext(CDRect*) override { return nullptr; }
  void DestroyMemoryContext(CDMemoryContext*) override {}
  void BeginMemoryContext(CDMemoryContext*) override {}
  void EndMemoryContext(CDRect*, CDRectF*, void const*, long) override {}

 private:
  void log(const char* name, std::string const& args, CDColor c) {
    // Empty arguments are left out with their space: "DrawRoundRectF 0000FF" beside "FillRect
    // 2,2,12,22 0000FF". The colour is six hex digits with red last.
    calls.push_back(args.empty() ? fmt::format("{} {:06X}", name, c.rgb) : fmt::format("{} {} {:06X}", name, args, c.rgb));
  }
};

// A dialog for tests: nothing to declare.
class TestDialog : public CGenericDialog {
 public:
  explicit TestDialog(CApplication* app = nullptr) : CGenericDialog(app) {}
  void DeclareDialog() override {}
};

// A control that counts its destructions and records its focus changes.
class Probe : public CGenericControl {
 public:
  // The counter belongs to the test and must outlive the control, since the destructor writes to
  // it. Null means no counting.
  Probe(CGenericControl* parent, int* destroyed = nullptr, const wchar_t* text = nullptr)
      : CGenericControl(parent, text), m_destroyed(destroyed) {}
  ~Probe() override {
    if (m_destroyed) ++*m_destroyed;
  }
  // Each change is kept in order, so a repeated gain or loss of focus shows up as an extra entry.
  // The base class is not called.
  void OnFocus(bool focus) override { focusCalls.push_back(focus); }
  std::vector<bool> focusCalls;

 private:
  int* m_destroyed;
};

}  // namespace tktest
