// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/draw.h"

#include <algorithm>
#include <limits>

#include "toolkit/application_services.h"
#include "toolkit/control.h"

// Computes the colours, theme image ids and button faces that controls are painted with, and keeps
// one shared buffer for colour transforms. Attaching a control reads the appearance preferences,
// and the colour getters then work from those stored values. Colours are computed as 16-bit
// components, mostly an 8-bit channel times 256, and held inside 0..65535 before GetRGBColor takes
// them. The button painters derive their edge and gradient shades with Lighten3DColor and
// Darken3DColor, choosing them by the enabled, hot, pressed, checked and focus flags. The buffer
// is static, so one request can replace the memory an earlier one returned.
VT_NAMESPACE_BEGIN

namespace {

// One grey per row; Black theme, then Silver.
constexpr unsigned char kThemeColors[13][2] = {
    {0, 231}, {231, 0}, {0, 224}, {144, 103}, {224, 240}, {135, 240}, {80, 208},
    {48, 192}, {96, 224}, {64, 160}, {128, 224}, {16, 48}, {71, 71},
};

// (Black-theme id, Silver-theme id).
constexpr int kThemeImages[18][2] = {
    {10001, 11001}, {10002, 11002}, {2108, 2208},   {10023, 11023}, {10003, 11003}, {10004, 11004},
    {10005, 11005}, {10006, 11006}, {10007, 11007}, {10008, 10008}, {10009, 10009}, {10012, 10012},
    {10018, 11018}, {10020, 11020}, {10024, 11024}, {10025, 11025}, {203, 10203},   {10101, 11101},
};

// A 16-bit component computed from a preference, kept inside 0..65535 so
// that it never reaches the neighbouring colour byte.
int component(float v) {
  // Written as a negated test so that NaN also ends here. Casting NaN or an out-of-range float to
  // int is undefined, and the two checks keep such values from the cast.
  if (!(v > 0)) return 0;
  if (v >= 65535.0f) return 65535;
  return static_cast<int>(v);
}

// Any theme number other than 1 counts as the Black theme.
bool silver(int theme) { return theme == 1; }

}  // namespace

CBufferData* ControlDraw::_iccTransformBuffer = nullptr;

// In an installer build the application comes from the control, so a null control gives null.
// Other builds ignore the control and use the application of the process.
CApplication* CDefaultAppearanceManager::Application(CGenericControl* control) {
#if defined(VT_INSTALLER_BUILD)
  return control ? control->GetApplication() : nullptr;
#else
  (void)control;
  return ApplicationServices().ProcessApplication();
#endif
}

ControlDraw::ControlDraw(CGenericControl* control) : m_control(control) { InitPrefs<CDefaultAppearanceManager>(); }

// Reads the preferences again, because in an installer build the application they come from
// depends on the control.
void ControlDraw::SetControl(CGenericControl* control) {
  m_control = control;
  InitPrefs<CDefaultAppearanceManager>();
}

template <class Manager>
void ControlDraw::InitPrefs() {
  // With no control the stored preferences stay as they were, so detaching keeps the last values.
  if (!m_control) return;
  // Without an application object the preferences read as absent (0).
  const CAppearancePrefs prefs = ApplicationServices().GetAppearancePrefs(Manager::Application(m_control));
#if defined(VT_INSTALLER_BUILD)
  // An installer build has a fixed look: theme 0, and a light of 200, which gives a factor of 200
  // / 400 + 0.75 = 1.25. White then exceeds the range and is clamped to 65535.
  SetColorTheme(0);
  SetPrefBlackThemeLight(200);
#else
  SetColorTheme(prefs.colorTheme);
  SetPrefBlackThemeLight(prefs.blackThemeLight);
#endif
  SetPrefPreviewBgColor(prefs.previewBgColor);
  SetPrefThumbBgColor(prefs.thumbBgColor);
}

// The template body is in this source file, so this instantiation provides the symbol for callers
// elsewhere.
template void ControlDraw::InitPrefs<CDefaultAppearanceManager>();

CDColor ControlDraw::_grey(float v) {
  const int c = component(v);
  return GetRGBColor(c, c, c);
}

CDColor ControlDraw::GetRealWhiteColor() { return GetRGBColor(65535, 65535, 65535); }

// The Black theme's white follows the light preference: 0 gives 0.75 * 65535, cut to 49151, and
// 100 gives full white. Higher settings are clamped by component().
CDColor ControlDraw::GetWhiteColor() {
  if (silver(GetColorTheme())) return GetRGBColor(65535, 65535, 65535);
  const float x = static_cast<float>(GetPrefBlackThemeLight()) / 400.0f + 0.75f;
  return _grey(x * 65535.0f);
}

// Silver uses the table colour as it is. The Black theme scales it by the same factor as
// GetWhiteColor, so text and white dim together: grey 231 at light 0 becomes 59136 * 0.75 = 44352.
CDColor ControlDraw::GetTextColor() {
  const CDColor c = GetThemeColor(1);
  if (silver(GetColorTheme())) return c;
  const float x = static_cast<float>(GetPrefBlackThemeLight()) / 400.0f + 0.75f;
  return GetRGBColor(component(static_cast<float>(c.Red() * 256) * x), component(static_cast<float>(c.Green() * 256) * x),
                     component(static_cast<float>(c.Blue() * 256) * x));
}

// The preference is a percentage of full white: 50 gives 32767. Values outside 0..100 are clamped.
CDColor ControlDraw::GetPreviewBgColor() {
  return _grey(static_cast<float>(GetPrefPreviewBgColor()) * 65535.0f / 100.0f);
}

CDColor ControlDraw::GetThumbBgColor() { return _grey(static_cast<float>(GetPrefThumbBgColor()) * 65535.0f / 100.0f); }

// Takes off an eighth plus a fixed 3584, so that dark colours also change visibly. Channel 128
// becomes 32768 - 4096 - 3584 = 25088, which is 98 * 256. Channels of 16 and below end at 0.
CDColor ControlDraw::Darken3DColor(CDColor color) {
  auto dark = [](int c) {
    const int v = c * 256;
    return std::max(0, v - v / 8 - 3584);
  };
  return GetRGBColor(dark(color.Red()), dark(color.Green()), dark(color.Blue()));
}

// Adds an eighth plus 3584: channel 128 becomes 40448, or 158 * 256. This does not exactly undo
// Darken3DColor, since the eighth is taken from a different value: darkening 158 gives about 124.
CDColor ControlDraw::Lighten3DColor(CDColor color) {
  auto light = [](int c) {
    const int v = c * 256;
    return std::min(65535, v + v / 8 + 3584);
  };
  return GetRGBColor(light(color.Red()), light(color.Green()), light(color.Blue()));
}

// The weight t belongs to a: 1 gives a and 0 gives b. Channels 200 and 100 at t = 0.25 give 12800
// + 19200 = 32000, or 125 * 256. A t outside 0..1 extrapolates, and component() clamps the result.
CDColor ControlDraw::Combine3DColors(CDColor a, CDColor b, float t) {
  auto mix = [t](int ca, int cb) {
    return component(static_cast<float>(ca * 256) * t + static_cast<float>(cb * 256) * (1.0f - t));
  };
  return GetRGBColor(mix(a.Red(), b.Red()), mix(a.Green(), b.Green()), mix(a.Blue(), b.Blue()));
}

CDColor ControlDraw::GetThemeColor(CDThemeColor index) {
  // The bound must match the 13 rows of kThemeColors; an index outside them gives black instead of
  // reading past the table.
  if (index < 0 || index > 12) return GetBlackColor();
  const int c = kThemeColors[index][silver(GetColorTheme()) ? 1 : 0] * 256;
  return GetRGBColor(c, c, c);
}

// Matches either column, so an id already translated for one theme still resolves after a theme
// change: 10007 becomes 11007 in Silver, and 11007 becomes 10007 in Black. Ids not in the table
// pass through, except 15003, which becomes 11003 in both themes.
int ControlDraw::GetThemeImageResourceID(int imageId) {
  for (auto const& pair : kThemeImages)
    if (imageId == pair[0] || imageId == pair[1]) return pair[silver(GetColorTheme()) ? 1 : 0];
  return imageId == 15003 ? 11003 : imageId;
}

void ControlDraw::DrawButton(CDRect* rect, bool enabled, bool hot, bool pressed, bool checked, bool focus,
                             CDColor* face, int style, CDColor* focusColor) {
  if (!rect) return;
  // Style 2 at rest is finished here, before the state colours below are chosen, so enabled and
  // focus do not alter it.
  if (style == 2 && !pressed && !checked) {
    const CDColor base = face ? *face : Get3DFaceColor();
    FillRect(rect, base);
    CDRect inner(rect->top + 1, rect->left + 1, rect->bottom - 1, rect->right - 1);
    FillRectGradient(&inner, Lighten3DColor(base), base, true);
    DrawRect(rect, hot ? Lighten3DColor(Lighten3DColor(base)) : Lighten3DColor(base));
    return;
  }
  // Works on a copy because Draw3DFrame shrinks the rectangle it is given. In top, left, bottom,
  // right order, 0, 0, 20, 100 becomes 0, 0, 19, 99 after the frame and 1, 1, 18, 98 after the
  // inset.
  CDRect copy = *rect;
  Draw3DFrame(&copy, true, true, face);
  copy = CDRect(copy.top + 1, copy.left + 1, copy.bottom - 1, copy.right - 1);
  CDColor top, bottom;
  if (!enabled) {
    top = bottom = checked ? Get3DLightColor() : Get3DFaceColor();
  } else if (pressed && checked) {
    top = bottom = Get3DLightFaceColor();
  } else if (checked) {
    top = Lighten3DColor(Lighten3DColor(Get3DLightFaceColor()));
    bottom = Lighten3DColor(top);
  } else if (pressed) {
    top = bottom = Get3DFaceColor();
  } else {
    top = Get3DLightFaceColor();
    bottom = Get3DDarkFaceColor();
  }
  // Applied after the state colours, so hovering brightens the top of whichever gradient was
  // chosen and leaves the bottom alone.
  if (enabled && hot) top = Lighten3DColor(top);
  // Moving the top left corner by one while the bottom right stays makes the face look pushed in.
  if (pressed || checked) {
    DrawRect(&copy, Get3DFaceColor());
    copy = CDRect(copy.top + 1, copy.left + 1, copy.bottom, copy.right);
  }
  FillRectGradient(&copy, top, bottom, true);
  DrawRect(&copy, top);
  if (enabled && !pressed && !checked && focus) DrawRect(&copy, focusColor ? *focusColor : GetTextColor());
}

// Draws two outlines and leaves the caller's rectangle one smaller at the bottom and right. Both
// start at the same top left corner, so the order of the two DrawRect calls decides which colour
// shows there.
void ControlDraw::Draw3DFrame(CDRect* rect, bool raised, bool light, CDColor* face) {
  if (!rect) return;
  if (!raised) {
    if (m_control) DrawRect(rect, m_control->GetBackgroundColor(this));
  } else {
    const CDColor outer =
        face ? (light ? Lighten3DColor(*face) : Darken3DColor(*face)) : (light ? Get3DLightColor() : Get3DShadowColor());
    DrawRect(rect, outer);
  }
  *rect = CDRect(rect->top, rect->left, rect->bottom - 1, rect->right - 1);
  CDColor inner = (light && face) ? Darken3DColor(Darken3DColor(*face)) : Get3DDarkBorderColor();
  if (!raised && !light) inner = Lighten3DColor(inner);
  DrawRect(rect, inner);
}

void ControlDraw::GetRoundedButtonColors(CDColor& face, CDColor& outline, bool enabled, bool hot, bool pressed,
                                         bool checked, bool focus, bool accentFace, CDColor* faceColor, int style,
                                         CDColor* accent) {
  const CDColor L = Get3DLightFaceColor();
  const CDColor base = faceColor ? *faceColor : Get3DFaceColor();
  const CDColor A = accent ? *accent : GetTextColor();
  face = base;
  outline = Lighten3DColor(L);
  // Other styles keep the base face and the light outline set above, whatever their state.
  if (style != 3 && style != 4) return;
  if (!enabled) {
    if (checked) {
      face = Darken3DColor(Get3DLightColor());
      outline = Get3DLightColor();
    } else {
      face = Darken3DColor(Get3DFaceColor());
      outline = Get3DFaceColor();
    }
    return;
  }
  if (style == 3) {
    // Set before the state tests because pressed and checked replace the outline, while focus
    // changes the face alone and keeps the hot outline.
    if (hot) outline = Lighten3DColor(A);
    if (pressed && checked) {
      face = Darken3DColor(A);
      outline = Lighten3DColor(Darken3DColor(A));
    } else if (checked) {
      face = A;
      outline = Darken3DColor(Darken3DColor(A));
    } else if (pressed) {
      face = Lighten3DColor(base);
      outline = Lighten3DColor(Lighten3DColor(base));
    } else if (focus) {
      face = A;
    }
    return;
  }
  if (hot) {
    if (accentFace) face = A;
    outline = Lighten3DColor(A);
  }
  if (pressed && checked)
    outline = L;
  else if (checked)
    outline = Lighten3DColor(Lighten3DColor(L));
  else if (pressed)
    outline = Lighten3DColor(Get3DFaceColor());
  else if (focus)
    outline = A;
}

void ControlDraw::DrawSeparatedRoundedButton(CDRect* rect, std::vector<float> separators, bool roundFocus,
                                             bool enabled, bool hot, bool pressed, bool checked, bool focus,
                                             int style, CDRoundedStyle rounded, CDColor* faceColor,
                                             CDColor* accent) {
  if (!rect) return;
  const CDColor base = faceColor ? *faceColor : Get3DFaceColor();
  const CDColor L = Get3DLightFaceColor();
  const CDColor A = accent ? *accent : GetTextColor();
  CDColor outline = Lighten3DColor(L);
  CDColor face = base;
  if (!enabled) {
    face = checked ? Darken3DColor(Get3DLightColor()) : Darken3DColor(Get3DFaceColor());
  } else {
    if (pressed && checked) {
      outline = L;
    } else if (checked) {
      outline = Lighten3DColor(Lighten3DColor(L));
      if (style == 3) face = A;
    } else if (pressed) {
      outline = Lighten3DColor(Get3DFaceColor());
    }
    // Here hover comes after the state tests, so its outline wins over pressed and checked.
    // GetRoundedButtonColors decides the other way round.
    if (hot) {
      if (style == 4) face = accent ? A : base;
      outline = Lighten3DColor(GetTextColor());
    }
  }
  // The focus outline appears on an enabled button that is neither pressed nor checked. The
  // separators take the same colour, so that they match the outline they meet.
  const bool quiet = enabled && !pressed && !checked;
  CDColor separatorColor = outline;
  if (style == 3) {
    FillEllipse(rect, face, false, false);
    DrawEllipse(rect, outline);
    if (roundFocus && quiet) {
      DrawEllipse(rect, A);
      separatorColor = A;
    }
  } else if (rounded == 0) {
    FillRoundRect(rect, face, 2, false);
    DrawRoundRect(rect, outline, 2);
    if (focus && quiet) {
      DrawRoundRect(rect, A, 2);
      separatorColor = A;
    }
  } else {
    DrawRoundedCornerRect(rect, outline, -1, rounded);
    if (focus && quiet) {
      DrawRoundedCornerRect(rect, A, -1, rounded);
      separatorColor = A;
    }
  }
  for (float f : separators) {
    // Each separator is a fraction of the width: 0.75 in a rectangle from 10 to 110 puts the line
    // at x = 85.
    const int x = static_cast<int>(static_cast<float>(rect->right - rect->left) * f + static_cast<float>(rect->left));
    CDPoint from(x, rect->top), to(x, rect->bottom - 1);
    DrawLine(&from, &to, separatorColor);
  }
}

// Reuses the shared buffer while it is large enough and otherwise replaces it without keeping its
// contents. A pointer from an earlier call must not be used after a larger request. Negative sizes
// count as 0.
unsigned char* ControlDraw::GetICCTransformBuffer(int rowBytes, int rows) {
  // Multiplied in 64 bits, as the product of two ints can exceed an int; a size too large for
  // CreateGlobalBuffer's int argument returns null.
  const long long size = static_cast<long long>(std::max(0, rowBytes)) * std::max(0, rows);
  if (size > std::numeric_limits<int>::max()) return nullptr;
  if (!_iccTransformBuffer || _iccTransformBuffer->size == 0 || _iccTransformBuffer->size < size) {
    DeleteICCTransformBuffer();
    _iccTransformBuffer = CBufferCollection::CreateGlobalBuffer(static_cast<int>(size));
  }
  return _iccTransformBuffer ? static_cast<unsigned char*>(_iccTransformBuffer->data) : nullptr;
}

// Clears the static pointer before the release, so that it does not refer to released memory.
void ControlDraw::DeleteICCTransformBuffer() {
  CBufferData* buffer = _iccTransformBuffer;
  _iccTransformBuffer = nullptr;
  CBufferCollection::ReleaseGlobalBuffer(buffer);
}

long ControlDraw::ICCTransformBufferSize() { return _iccTransformBuffer ? _iccTransformBuffer->size : 0; }

VT_NAMESPACE_END
