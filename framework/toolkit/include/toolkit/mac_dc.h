// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The drawing context on our graphics layer. BeginDraw takes the context
// that is current (a view's paint, a memory context); a context made
// without one measures text only. Coordinates are view points, origin at
// the top left, y down.
//
// Fonts (one typeface stands in for the family the build names):
//   code 3: 12 bold; 4: 13 (installer 16); 5: 12; 6: 13 bold (installer 16);
//   7, 8: 11 (small); 9: 11 bold (small); any other: 12.

#include <string>

#include "foundation/namespace.h"
#include "platform/graphics.h"
#include "toolkit/draw.h"

VT_NAMESPACE_BEGIN

struct CDFontSpec {
  const char* family;
  float points;
  bool bold;
  bool small;  // text shadows offset by 1 instead of 1.5
};
CDFontSpec GetFontSpec(CDFont font);

// A bundle picture by resource name, or null (missing bundle or file, not
// a PNG). The installer build also takes an absolute path.
std::shared_ptr<vtplatform::graphics::Image> GetBundleImage(const char* name);

class MacControlDC : public ControlDraw {
 public:
  explicit MacControlDC(CGenericControl* control);
  ~MacControlDC();

  vtplatform::graphics::Context* GetHandle() override { return m_context; }
  CDColor GetBackgroundColor() override { return 1; }
  CDColor GetLightColor() override { return 13619151; }
  CDColor GetShadowColor() override { return 9408399; }
  CDColor GetBlackColor() override { return 0; }
  CDColor GetRedColor() override { return 255; }
  CDColor GetRGBColor(int r, int g, int b) override;

  void DrawLine(CDPoint* from, CDPoint* to, CDColor color) override;
  void DrawLineSmooth(CDPoint* from, CDPoint* to, CDColor color) override;
  void DrawRect(CDRect* rect, CDColor color) override;
  void DrawRoundRect(CDRect* rect, CDColor color, int radius) override;
  void DrawRoundRect(CDRectF* rect, CDColor color, float radius) override;
  void DrawRoundedCornerRect(CDRect* rect, CDColor color, int radius, CDRoundedStyle style) override;
  void DrawRoundedCornerRect(CDRectF* rect, CDColor color, float radius, CDRoundedStyle style) override;
  void DrawSelectRect(CDRect* rect, CDColor color) override;
  void DrawDashRect(CDRect* rect, CDColor color) override;
  void FillRect(CDRect* rect, CDColor color) override;
  void FillRect(CDRect* rect, CDColor color, int alpha) override;
  void FillRoundRect(CDRect* rect, CDColor color, int radius, bool flag) override;
  void FillRoundRect(CDRectF* rect, CDColor color, float radius, bool flag) override;
  void FillRoundedCornerRect(CDRect* rect, CDColor color, CDRoundedStyle style, int radius, bool flag) override;
  void FillRoundedCornerRect(CDRectF* rect, CDColor color, CDRoundedStyle style, float radius, bool flag) override;
  void DrawEllipse(CDRect* rect, CDColor color) override;
  void FillEllipse(CDRect* rect, CDColor color, bool flag1, bool flag2) override;
  void DrawImage(CDRect* rect, int imageId, int margin) override;
  void FillPolygon(CDPoint* points, int count, CDColor color) override;
  void DrawPolygon(CDPoint* points, int count, CDColor color) override;
  void DrawCurve(CDPoint* points, int count, CDColor color) override;
  void DrawLines(CDPoint* points, int count, CDColor color) override;
  void FillRectGradient(CDRect* rect, CDColor from, CDColor to, bool vertical) override;
  void FillRoundRectGradient(CDRect* rect, CDColor from, CDColor to, bool vertical, int radius) override;
  void FillRoundRectGradient(CDRect* rect, CDColor from, CDColor middle, CDColor to, bool vertical,
                             int radius) override;
  void FillHSLColorBedMask(CDRect*, CDColor) override {}
  void DrawTextAlign(const wchar_t* text, CDFont font, CDRect* rect, CDColor color, CDTextAlign align, bool shadow,
                     CDColor shadowColor, bool wrap, int unused) override;
  void DrawBitmap(unsigned char* rgb, int width, int height, CDPoint* point, CDRect* rect, CDColorSpace const* space,
                  void const* iccProfile, int iccLength) override;
  void BeginDraw() override;
  void EndDraw() override;
  void SetClipRect(CDRect* rect) override;
  CDMemoryContext* CreateMemoryContext(CDRect* rect) override;
  void DestroyMemoryContext(CDMemoryContext* context) override;
  void BeginMemoryContext(CDMemoryContext* context) override;
  void EndMemoryContext(CDRect* source, CDRectF* destination, void const* iccProfile, long iccLength) override;

  virtual CDColorSpace const* GetColorSpace() { return m_colorSpace; }
  virtual CDColorSpace const** GetColorSpacePtr() { return &m_colorSpace; }
  virtual void SetColorSpace(CDColorSpace const* space) { m_colorSpace = space; }

  // The colour space DrawBitmap uses: the profile's when profile bytes are
  // given (and hold a profile), else `space`, else the context's, else sRGB.
  static std::shared_ptr<CDColorSpace const> BitmapColorSpace(CDColorSpace const* space, void const* iccProfile,
                                                              int iccLength, CDColorSpace const* contextSpace);
  // Draws a picture upright into the rect, without placement rules.
  void DrawImage(CDRect* rect, vtplatform::graphics::Image const* image);
  // Offset in points with y up, blur radius; black when no colour; alpha 0.4.
  void EnableShadow(float dx, float dy, float blur, CDColor* color);
  void DisableShadow();
  bool IsHIDPI();
  void GetTextSize(const wchar_t* text, CDFont font, int& width, int& height, bool wrap);
  static void GetTextSize(CGenericControl* control, const wchar_t* text, CDFont font, int& width, int& height,
                          bool wrap);
  // Draws into `rect` when given, otherwise measures into width and height
  // (width in: the wrapping width when wrapping).
  void DrawOrSizeTextAlign(const wchar_t* text, CDFont font, CDRect* rect, CDColor color, CDTextAlign align,
                           bool shadow, CDColor shadowColor, bool wrap, int* width, int* height);
  void SetOffset(CDPoint* point);
  CDRect GetClipRect() const { return m_clipRect; }
  int GetDrawDepth() const { return m_drawDepth; }

  static void DeleteAllICCTransforms() { ControlDraw::DeleteICCTransformBuffer(); }
  static void PrepareICCTransform(CGenericControl*) {}
  static int PerformICCTransform(CGenericControl*, unsigned char*, unsigned char*, int, int, int) { return 0; }

 private:
  vtplatform::graphics::Context* m_context = nullptr;
  vtplatform::graphics::Context* m_savedContext = nullptr;
  CDMemoryContext* m_memoryImage = nullptr;
  CDRect m_clipRect;
  int m_drawDepth = 0;
  CDColorSpace const* m_colorSpace = nullptr;
  vtplatform::graphics::Context* m_currentBeforeMemory = nullptr;
};

VT_NAMESPACE_END
