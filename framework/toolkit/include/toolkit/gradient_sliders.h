// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The installer build's sliders whose bar is a colour gradient: the plain
// two-colour one, and the hue, saturation and luminance sliders, whose
// three-colour bars show, from the bound hue, saturation and luminance
// parameters, the colours the slider's own component runs through
// (gradient_colours.h). The bound parameters are not owned and must
// outlive the slider; the colours are computed at every paint. Installer
// build only.

#include "foundation/namespace.h"

#if defined(VT_INSTALLER_BUILD)

#include "toolkit/gradient_colours.h"
#include "toolkit/param_sliders.h"

VT_NAMESPACE_BEGIN

class CFilterGradientSlider : public CFilterSlider {
 public:
  CFilterGradientSlider(CGenericControl* parent, const wchar_t* caption, CValue* value);
  CFilterGradientSlider(CGenericControl* parent, const wchar_t* caption, CValue* value, ValueFormat format);
  CFilterGradientSlider(CGenericControl* parent, const wchar_t* caption, int* value, const wchar_t* secondLabel,
                        int min, int max, int defaultValue, ValueFormat format);
  ~CFilterGradientSlider() override;

  virtual CValue* GetHueParam() { return m_hue; }
  virtual void SetHueParam(CValue* v) { m_hue = v; }
  virtual CValue* GetSaturationParam() { return m_saturation; }
  virtual void SetSaturationParam(CValue* v) { m_saturation = v; }
  virtual CValue* GetLuminanceParam() { return m_luminance; }
  virtual void SetLuminanceParam(CValue* v) { m_luminance = v; }
  // Only kept: no drawing reads it.
  virtual CValue* GetLatitudeParam() { return m_latitude; }
  virtual void SetLatitudeParam(CValue* v) { m_latitude = v; }

  // The plain slider: a rounded two-colour bar.
  void OnDraw(ControlDraw* dc) override;

 protected:
  // The three-colour bar of `kind` set from the bound parameters, then the
  // plain drawing.
  void drawComponent(ControlDraw* dc, GradientSlider kind);

 private:
  CValue* m_hue = nullptr;
  CValue* m_saturation = nullptr;
  CValue* m_luminance = nullptr;
  CValue* m_latitude = nullptr;
};

// The three component sliders: rounded three-colour bars.
#define VT_GRADIENT_COMPONENT_SLIDER(Name, Kind)                                                                 \
  class Name : public CFilterGradientSlider {                                                                    \
   public:                                                                                                       \
    Name(CGenericControl* parent, const wchar_t* caption, CValue* value);                                        \
    Name(CGenericControl* parent, const wchar_t* caption, CValue* value, ValueFormat format);                    \
    Name(CGenericControl* parent, const wchar_t* caption, int* value, const wchar_t* secondLabel, int min,       \
         int max, int defaultValue, ValueFormat format);                                                         \
    ~Name() override;                                                                                            \
    void OnDraw(ControlDraw* dc) override { drawComponent(dc, Kind); }                                          \
  };
VT_GRADIENT_COMPONENT_SLIDER(CFilterHueSlider, GradientSlider::Hue)
VT_GRADIENT_COMPONENT_SLIDER(CFilterSaturationSlider, GradientSlider::Saturation)
VT_GRADIENT_COMPONENT_SLIDER(CFilterLuminanceSlider, GradientSlider::Luminance)
#undef VT_GRADIENT_COMPONENT_SLIDER

VT_NAMESPACE_END

#endif
