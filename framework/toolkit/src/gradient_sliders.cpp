// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/gradient_sliders.h"

#if defined(VT_INSTALLER_BUILD)

// Filter sliders that paint a gradient on their bar, in the installer build. The base class starts
// with a two-colour gradient; the hue, saturation and luminance sliders switch to three colours.
// Their colours come from GradientSliderStops through drawComponent, which then hands over to the
// ordinary slider drawing.
VT_NAMESPACE_BEGIN

CFilterGradientSlider::CFilterGradientSlider(CGenericControl* parent, const wchar_t* caption, CValue* value)
    : CFilterSlider(parent, caption, value) {
  SetGradientMode(GradientTwo);
}

CFilterGradientSlider::CFilterGradientSlider(CGenericControl* parent, const wchar_t* caption, CValue* value,
                                             ValueFormat format)
    : CFilterSlider(parent, caption, value, format) {
  SetGradientMode(GradientTwo);
}

CFilterGradientSlider::CFilterGradientSlider(CGenericControl* parent, const wchar_t* caption, int* value,
                                             const wchar_t* secondLabel, int min, int max, int defaultValue,
                                             ValueFormat format)
    : CFilterSlider(parent, caption, value, secondLabel, min, max, defaultValue, format) {
  SetGradientMode(GradientTwo);
}

CFilterGradientSlider::~CFilterGradientSlider() = default;

void CFilterGradientSlider::OnDraw(ControlDraw* dc) { CFilterSlider::OnDraw(dc); }

// The colours are worked out again on each draw, because moving one of the three sliders changes
// the gradients of the other two. If there is no slider bar, or one of the three values is
// missing, the colours stay as they were and the slider is still drawn.
void CFilterGradientSlider::drawComponent(ControlDraw* dc, GradientSlider kind) {
  if (GetSliderBar())
    if (auto stops = GradientSliderStops(kind, m_hue, m_saturation, m_luminance, GetFaceID()))
      SetGradientColors(stops->first, stops->middle, stops->last);
  CFilterSlider::OnDraw(dc);
}

// Defines the three constructors and the destructor of one component slider. The base constructor
// has already set GradientTwo by the time the body runs, so GradientThree is what stays. A
// constructor added to the base needs its counterpart here, or the component sliders cannot be
// made that way.
#define VT_GRADIENT_COMPONENT_SLIDER(Name)                                                                       \
  Name::Name(CGenericControl* parent, const wchar_t* caption, CValue* value)                                     \
      : CFilterGradientSlider(parent, caption, value) {                                                          \
    SetGradientMode(GradientThree);                                                                              \
  }                                                                                                              \
  Name::Name(CGenericControl* parent, const wchar_t* caption, CValue* value, ValueFormat format)                 \
      : CFilterGradientSlider(parent, caption, value, format) {                                                  \
    SetGradientMode(GradientThree);                                                                              \
  }                                                                                                              \
  Name::Name(CGenericControl* parent, const wchar_t* caption, int* value, const wchar_t* secondLabel, int min,    \
             int max, int defaultValue, ValueFormat format)                                                      \
      : CFilterGradientSlider(parent, caption, value, secondLabel, min, max, defaultValue, format) {             \
    SetGradientMode(GradientThree);                                                                              \
  }                                                                                                              \
  Name::~Name() = default;
// The class names must match those declared in the header, as the macro only supplies definitions.
VT_GRADIENT_COMPONENT_SLIDER(CFilterHueSlider)
VT_GRADIENT_COMPONENT_SLIDER(CFilterSaturationSlider)
VT_GRADIENT_COMPONENT_SLIDER(CFilterLuminanceSlider)
#undef VT_GRADIENT_COMPONENT_SLIDER

VT_NAMESPACE_END

#endif
