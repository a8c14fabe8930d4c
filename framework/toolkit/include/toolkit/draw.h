// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The drawing context every control paints with: the colour model (themes,
// theme colours, 3-D shading), the drawing primitives a platform supplies,
// and the composite button and frame drawing built on them. A context is
// made for one control for one paint or one measurement and read the
// current appearance preferences when it is given a control.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/namespace.h"
#include "platform/graphics.h"
#include "toolkit/buffer_pool.h"
#include "toolkit/draw_types.h"
#include "toolkit/geometry.h"

VT_NAMESPACE_BEGIN

class CGenericControl;
class CApplication;

// Where a bitmap's colours are defined (not owned by the context).
using CDColorSpace = vtplatform::graphics::ColorSpace;
// An off-screen bitmap context (CreateMemoryContext).
struct CDMemoryContext;

// The appearance source: the process-wide application object's preferences
// (the installer build: the control's own application).
struct CDefaultAppearanceManager {
  static CApplication* Application(CGenericControl* control);
};

class ControlDraw {
 public:
  explicit ControlDraw(CGenericControl* control);

  // Handle and colours.
  virtual vtplatform::graphics::Context* GetHandle() = 0;
  virtual CGenericControl* GetControl() { return m_control; }
  virtual void SetControl(CGenericControl* control);
  virtual CDColor GetBackgroundColor() = 0;
  virtual CDColor GetLightColor() = 0;
  virtual CDColor GetShadowColor() = 0;
  virtual CDColor GetBlackColor() = 0;
  virtual CDColor GetRedColor() = 0;
  // From 16-bit components (0..65535).
  virtual CDColor GetRGBColor(int r, int g, int b) = 0;
  virtual CDColor GetRealWhiteColor();
  virtual CDColor GetWhiteColor();
  virtual CDColor GetTextColor();
  virtual CDColor GetInactiveTextColor() { return GetThemeColor(3); }
  virtual CDColor GetDialogColor() { return GetThemeColor(0); }
  virtual CDColor GetTextShadowColor() { return GetThemeColor(2); }
  virtual CDColor GetScrollBgColor() { return GetThemeColor(4); }
  virtual CDColor GetTabBgColor() { return GetThemeColor(5); }
  virtual CDColor GetPreviewBgColor();
  virtual CDColor GetThumbBgColor();
  virtual CDColor Get3DLightColor() { return GetThemeColor(10); }
  virtual CDColor Get3DDarkColor() { return GetThemeColor(9); }
  virtual CDColor Get3DFaceColor() { return GetThemeColor(6); }
  virtual CDColor Get3DDarkFaceColor() { return GetThemeColor(7); }
  virtual CDColor Get3DLightFaceColor() { return GetThemeColor(8); }
  virtual CDColor Get3DDarkBorderColor() { return GetThemeColor(11); }
  virtual CDColor Get3DShadowColor() { return GetThemeColor(12); }
  virtual CDColor Darken3DColor(CDColor color);
  virtual CDColor Lighten3DColor(CDColor color);
  virtual CDColor Combine3DColors(CDColor a, CDColor b, float t);

  // Primitives; radius -1 means half the rectangle's height.
  virtual void DrawLine(CDPoint* from, CDPoint* to, CDColor color) = 0;
  virtual void DrawLineSmooth(CDPoint* from, CDPoint* to, CDColor color) = 0;
  virtual void DrawRect(CDRect* rect, CDColor color) = 0;
  virtual void DrawRoundRect(CDRect* rect, CDColor color, int radius) = 0;
  virtual void DrawRoundRect(CDRectF* rect, CDColor color, float radius) = 0;
  virtual void DrawRoundedCornerRect(CDRect* rect, CDColor color, int radius, CDRoundedStyle style) = 0;
  virtual void DrawRoundedCornerRect(CDRectF* rect, CDColor color, float radius, CDRoundedStyle style) = 0;
  virtual void DrawSelectRect(CDRect* rect, CDColor color) = 0;
  virtual void DrawDashRect(CDRect* rect, CDColor color) = 0;
  virtual void FillRect(CDRect* rect, CDColor color) = 0;
  virtual void FillRect(CDRect* rect, CDColor color, int alpha) = 0;
  virtual void FillRoundRect(CDRect* rect, CDColor color, int radius, bool flag) = 0;
  virtual void FillRoundRect(CDRectF* rect, CDColor color, float radius, bool flag) = 0;
  virtual void FillRoundedCornerRect(CDRect* rect, CDColor color, CDRoundedStyle style, int radius, bool flag) = 0;
  virtual void FillRoundedCornerRect(CDRectF* rect, CDColor color, CDRoundedStyle style, float radius,
                                     bool flag) = 0;
  virtual void DrawEllipse(CDRect* rect, CDColor color) = 0;
  virtual void FillEllipse(CDRect* rect, CDColor color, bool flag1, bool flag2) = 0;
  virtual void DrawImage(CDRect* rect, int imageId, int margin) = 0;
  virtual void FillPolygon(CDPoint* points, int count, CDColor color) = 0;
  virtual void DrawPolygon(CDPoint* points, int count, CDColor color) = 0;
  virtual void DrawCurve(CDPoint* points, int count, CDColor color) = 0;
  virtual void DrawLines(CDPoint* points, int count, CDColor color) = 0;
  virtual void FillRectGradient(CDRect* rect, CDColor from, CDColor to, bool vertical) = 0;
  virtual void FillRoundRectGradient(CDRect* rect, CDColor from, CDColor to, bool vertical, int radius) = 0;
  virtual void FillRoundRectGradient(CDRect* rect, CDColor from, CDColor middle, CDColor to, bool vertical,
                                     int radius) = 0;
  virtual void FillHSLColorBedMask(CDRect* rect, CDColor color) = 0;
  virtual void DrawTextAlign(const wchar_t* text, CDFont font, CDRect* rect, CDColor color, CDTextAlign align,
                             bool shadow, CDColor shadowColor, bool wrap, int unused) = 0;
  // Packed 8-bit RGB rows (width × 3 bytes rounded up to a multiple of 4)
  // drawn at the point. Colours: the ICC profile's when profile bytes are
  // given, else `space`, else the context's colour space, else sRGB.
  virtual void DrawBitmap(unsigned char* rgb, int width, int height, CDPoint* point, CDRect* rect,
                          CDColorSpace const* space, void const* iccProfile, int iccLength) = 0;
  virtual void BeginDraw() = 0;
  virtual void EndDraw() = 0;
  virtual void SetClipRect(CDRect* rect) = 0;
  virtual CDMemoryContext* CreateMemoryContext(CDRect* rect) = 0;
  virtual void DestroyMemoryContext(CDMemoryContext* context) = 0;
  virtual void BeginMemoryContext(CDMemoryContext* context) = 0;
  virtual void EndMemoryContext(CDRect* source, CDRectF* destination, void const* iccProfile, long iccLength) = 0;

  // Composites.
  virtual void DrawButton(CDRect* rect, bool enabled, bool hot, bool pressed, bool checked, bool focus,
                          CDColor* face, int style, CDColor* focusColor);
  virtual void DrawSeparatedRoundedButton(CDRect* rect, std::vector<float> separators, bool roundFocus,
                                          bool enabled, bool hot, bool pressed, bool checked, bool focus,
                                          int style, CDRoundedStyle rounded, CDColor* face, CDColor* accent);
  // Moves the caller's bottom and right edges in by one.
  virtual void Draw3DFrame(CDRect* rect, bool raised, bool light, CDColor* face);
  virtual CDColor GetThemeColor(CDThemeColor index);
  virtual int GetThemeImageResourceID(int imageId);
  virtual void GetRoundedButtonColors(CDColor& face, CDColor& outline, bool enabled, bool hot, bool pressed,
                                      bool checked, bool focus, bool accentFace, CDColor* faceColor, int style,
                                      CDColor* accent);

  // Preferences.
  virtual int GetColorTheme() { return m_colorTheme; }
  virtual int* GetColorThemePtr() { return &m_colorTheme; }
  virtual void SetColorTheme(int theme) { m_colorTheme = theme; }
  virtual int GetPrefBlackThemeLight() { return m_blackThemeLight; }
  virtual int* GetPrefBlackThemeLightPtr() { return &m_blackThemeLight; }
  virtual void SetPrefBlackThemeLight(int light) { m_blackThemeLight = light; }
  virtual int GetPrefPreviewBgColor() { return m_previewBackground; }
  virtual int* GetPrefPreviewBgColorPtr() { return &m_previewBackground; }
  virtual void SetPrefPreviewBgColor(int grey) { m_previewBackground = grey; }
  virtual int GetPrefThumbBgColor() { return m_thumbBackground; }
  virtual int* GetPrefThumbBgColorPtr() { return &m_thumbBackground; }
  virtual void SetPrefThumbBgColor(int grey) { m_thumbBackground = grey; }

  template <class Manager>
  void InitPrefs();

  // The shared colour-transform scratch buffer, a record of the process-wide
  // buffer collection (toolkit/buffer_pool.h): a missing or smaller one is
  // released and replaced by one of exactly rowBytes × rows bytes. Null
  // when that cannot be had.
  static unsigned char* GetICCTransformBuffer(int rowBytes, int rows);
  // Takes the buffer out of use and releases it from the collection.
  static void DeleteICCTransformBuffer();
  // Its size in bytes; 0 without one.
  static long ICCTransformBufferSize();
  static CBufferData* _iccTransformBuffer;

  bool IsColorManagedContext() const { return m_colorManaged; }
  void SetColorManagedContext(bool managed) { m_colorManaged = managed; }

 protected:
  ~ControlDraw() = default;  // made and destroyed as its concrete type

 private:
  CDColor _grey(float v);
  bool m_colorManaged = true;
  CGenericControl* m_control;
  int m_colorTheme = 0;
  int m_blackThemeLight = 0;
  int m_previewBackground = 0;
  int m_thumbBackground = 0;
};

VT_NAMESPACE_END
