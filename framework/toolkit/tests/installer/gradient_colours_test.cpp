// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The colour stops of the hue, saturation and luminance sliders' bars,
// and the sliders painting them.

#include <gtest/gtest.h>

#include <string>

#include <vector>

#include "../recording_dc.h"
#include "toolkit/gradient_colours.h"
#include "toolkit/gradient_sliders.h"
#include "toolkit/mac_dc.h"

namespace {

// Step 1 and real scale 100: the real form is the integer itself.
CValue param(long long id, int32_t min, int32_t max, int32_t now) {
  CValue v(id, L"p", L"", L"", min, max, min, 1, 100, ValueFormat(0), 0, 0, 0, nullptr, false);
  v.SetInt(now);
  return v;
}

}  // namespace

TEST(GradientColours, StopsOfEachSlider) {
  const struct {
    const char* name;
    GradientSlider slider;
    CValue hue, saturation, luminance;
    uint32_t first, middle, last;
  } table[] = {
      // Without saturation the hue bar is one grey of the lightness.
      {"hue, grey", GradientSlider::Hue, param(1, 4608, 70143, 9000), param(2, 0, 65535, 0),
       param(3, 0, 65535, 32768), 0x808080, 0x808080, 0x808080},
      {"luminance, grey", GradientSlider::Luminance, param(1, 4608, 70143, 9000), param(2, 0, 65535, 0),
       param(3, 0, 65535, 100), 0x000000, 0x7F7F7F, 0xFFFFFF},
      // A hue range from 4608 in real form starts at hue 0: red, green at a
      // third of the circle, blue at two thirds.
      {"hue, full colour", GradientSlider::Hue, param(1, 4608, 4608 + 43690, 9000), param(2, 0, 65535, 65535),
       param(3, 0, 65535, 32768), 0x0000FF, 0x00FF00, 0xFF0000},
      {"saturation of red", GradientSlider::Saturation, param(1, 4608, 70143, 4608), param(2, 0, 65534, 65535),
       param(3, 0, 65535, 32768), 0x808080, 0x4040BF, 0x0000FF},
  };
  for (auto const& c : table) {
    auto stops = GradientSliderStops(c.slider, &c.hue, &c.saturation, &c.luminance, 0);
    ASSERT_TRUE(stops) << c.name;
    EXPECT_EQ(stops->first.rgb, c.first) << c.name;
    EXPECT_EQ(stops->middle.rgb, c.middle) << c.name;
    EXPECT_EQ(stops->last.rgb, c.last) << c.name;
  }
  EXPECT_FALSE(GradientSliderStops(GradientSlider::Hue, nullptr, &table[0].saturation, &table[0].luminance, 0));
}

TEST(GradientColours, ChannelsBelowOneLevelAreZeroNeverNegative) {
  EXPECT_EQ(GradientStopColor(0, 0, 0.5 / 65535).rgb, 0u);
  EXPECT_EQ(GradientStopColor(0, 0, -0.25).rgb, 0u);
  EXPECT_EQ(GradientStopColor(0, 0, 1.5).rgb, 0xFFFFFFu);
  // Full saturation at lightness one half: pure red at hue 0.
  EXPECT_EQ(GradientStopColor(0, 1, 0.5).rgb, 0x0000FFu);
}

namespace {

// Records the bar's gradient fills.
class GradientSpy : public MacControlDC {
 public:
  using MacControlDC::MacControlDC;
  void FillRoundRectGradient(CDRect* r, CDColor from, CDColor to, bool vertical, int radius) override {
    fills.push_back({from.rgb, to.rgb});
    MacControlDC::FillRoundRectGradient(r, from, to, vertical, radius);
  }
  void FillRoundRectGradient(CDRect* r, CDColor from, CDColor middle, CDColor to, bool vertical, int radius) override {
    fills.push_back({from.rgb, middle.rgb, to.rgb});
    MacControlDC::FillRoundRectGradient(r, from, middle, to, vertical, radius);
  }
  std::vector<std::vector<uint32_t>> fills;
};

template <class Slider>
std::vector<std::vector<uint32_t>> paint(Slider& slider) {
  CDRect r(0, 0, 26, 300);
  slider.SetRect(&r);
  GradientSpy dc(&slider);
  slider.OnDraw(&dc);
  return dc.fills;
}

}  // namespace

TEST(GradientSliders, BarsArePaintedWithTheirComponentsColours) {
  tktest::TestDialog dialog;
  CValue own = param(9, 0, 100, 50);
  CValue hue = param(1, 4608, 4608 + 43690, 9000), saturation = param(2, 0, 65535, 65535),
         luminance = param(3, 0, 65535, 32768);

  CFilterHueSlider hueSlider(&dialog, L"Hue", &own);
  EXPECT_EQ(hueSlider.GetGradientMode(), GradientThree);
  // No parameters bound: the bar keeps the colours it has.
  EXPECT_EQ(paint(hueSlider), (std::vector<std::vector<uint32_t>>{{0x404040, 0xFFFFFF, 0xFFFFFF}}));
  hueSlider.SetHueParam(&hue);
  hueSlider.SetSaturationParam(&saturation);
  hueSlider.SetLuminanceParam(&luminance);
  hueSlider.SetLatitudeParam(&own);
  EXPECT_EQ(hueSlider.GetLatitudeParam(), &own);
  EXPECT_EQ(paint(hueSlider), (std::vector<std::vector<uint32_t>>{{0x0000FF, 0x00FF00, 0xFF0000}}));
  // Recomputed at every paint: without saturation the bar turns grey.
  saturation.SetInt(0);
  EXPECT_EQ(paint(hueSlider), (std::vector<std::vector<uint32_t>>{{0x808080, 0x808080, 0x808080}}));

  int plain = 3;
  CFilterLuminanceSlider luminanceSlider(&dialog, L"L", &plain, L"", 0, 10, 0, ValueFormat(0));
  luminanceSlider.SetHueParam(&hue);
  luminanceSlider.SetSaturationParam(&saturation);
  luminanceSlider.SetLuminanceParam(&luminance);
  EXPECT_EQ(paint(luminanceSlider), (std::vector<std::vector<uint32_t>>{{0x000000, 0x7F7F7F, 0xFFFFFF}}));

  // The plain gradient slider keeps the two colours it was given.
  CFilterGradientSlider two(&dialog, L"G", &own, ValueFormat(0));
  EXPECT_EQ(two.GetGradientMode(), GradientTwo);
  two.SetHueParam(&hue);
  two.SetGradientColors(0x102030, 0x405060);
  EXPECT_EQ(paint(two), (std::vector<std::vector<uint32_t>>{{0x102030, 0x405060}}));
}
