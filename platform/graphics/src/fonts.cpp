// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The private font set-up: one fontconfig configuration of our own holding
// only the regular and bold faces of one Debian font in its normal and its
// condensed width, every family name resolving to one of the two widths,
// outlines unhinted and grey anti-aliased, so that text measures and renders
// the same on every machine.

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <mutex>

#include "fonts_internal.h"
#include "platform/graphics.h"

namespace vtplatform::graphics {

namespace {

constexpr char kFontFolder[] = "/usr/share/fonts/truetype/dejavu/";
constexpr char kNormal[] = "DejaVu Sans";
constexpr char kCondensed[] = "DejaVu Sans Condensed";

// Families whose letters are narrow take the condensed width.
bool narrow(std::string_view family) { return family == "TrebuchetMS" || family == "Trebuchet MS"; }

// Family names are all bound to the loaded faces; rendering preferences are
// fixed so the result does not follow the machine's own configuration.
constexpr char kConfig[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="pattern">
    <test name="family" qual="all" compare="not_eq"><string>DejaVu Sans Condensed</string></test>
    <edit name="family" mode="assign" binding="strong"><string>DejaVu Sans</string></edit>
  </match>
  <match target="font">
    <edit name="hinting" mode="assign"><bool>false</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintnone</const></edit>
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
    <edit name="autohint" mode="assign"><bool>false</bool></edit>
    <edit name="embeddedbitmap" mode="assign"><bool>false</bool></edit>
  </match>
</fontconfig>
)";

struct FontState {
  PangoFontMap* map = nullptr;
  PangoContext* context = nullptr;
  bool ok = false;
};

FontState& state() {
  static FontState s;
  static std::once_flag once;
  std::call_once(once, [] {
    FcConfig* config = FcConfigCreate();
    if (!config) return;
    bool ok = FcConfigParseAndLoadFromMemory(config, reinterpret_cast<FcChar8 const*>(kConfig), FcTrue) == FcTrue;
    for (bool condensed : {false, true})
      for (bool bold : {false, true}) {
        const std::string file = FontFile(bold, condensed).string();
        ok = ok && FcConfigAppFontAddFile(config, reinterpret_cast<FcChar8 const*>(file.c_str())) == FcTrue;
      }
    if (!ok) {
      FcConfigDestroy(config);
      return;
    }
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!map || !PANGO_IS_FC_FONT_MAP(map)) {
      if (map) g_object_unref(map);
      FcConfigDestroy(config);
      return;
    }
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    FcConfigDestroy(config);  // the font map holds its own reference
    PangoContext* context = pango_font_map_create_context(map);
    ApplyFontOptions(context);
    s.map = map;
    s.context = context;
    s.ok = true;
  });
  return s;
}

}  // namespace

std::filesystem::path FontFile(bool bold, bool condensed) {
  const char* name = condensed ? (bold ? "DejaVuSansCondensed-Bold.ttf" : "DejaVuSansCondensed.ttf")
                               : (bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
  return std::filesystem::path(kFontFolder) / name;
}

bool UseFonts() { return state().ok; }

void ApplyFontOptions(PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context, 72.0);
  pango_context_set_round_glyph_positions(context, FALSE);
}

PangoLayout* NewLayout(std::string_view utf8, TextStyle const& style, cairo_t* cr) {
  FontState& s = state();
  if (!s.ok) return nullptr;
  PangoLayout* layout = nullptr;
  if (cr) {
    // A context of its own follows the target's transformation.
    PangoContext* context = pango_font_map_create_context(s.map);
    ApplyFontOptions(context);
    pango_cairo_update_context(cr, context);
    layout = pango_layout_new(context);
    g_object_unref(context);
  } else {
    layout = pango_layout_new(s.context);
  }
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, narrow(style.family) ? kCondensed : kNormal);
  pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(font, style.points * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  return layout;
}

}  // namespace vtplatform::graphics
