// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "controls/looks.h"

#include <cmath>
#include <initializer_list>
#include <utility>

// Keeps the looks as a table written in code and computes from it what a look's sliders do to
// other parameters. The curve helpers and S build the sliders of constructEffectParams, and
// buildPresets packs these into slots and components. constructBVPreset keeps both results in
// function-local statics that are filled on the first call and not changed afterwards. lookValues
// picks a preset by index, reads one position per slot and lets curveValue turn it into a number
// for each driven id. The helpers, the tables and the packing must agree on kinds and ids, because
// these numbers are the only link between them.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace mw::priv {
namespace {

using Ranges = std::vector<PresetParamRange>;

// Curve notation: C(c) a constant, L(a, b) a straight segment, M(a, m, b) a
// segment through m at 50.
Ranges C(std::int32_t c) { return {{c, c, INT_MIN}}; }
Ranges L(std::int32_t a, std::int32_t b) { return {{a, b, INT_MIN}}; }
// The arguments follow the slider's travel, but the struct stores lo, hi, mid, so the middle value
// goes last.
Ranges M(std::int32_t a, std::int32_t m, std::int32_t b) { return {{a, b, m}}; }
// Successive straight segments through the given points.
Ranges P(std::initializer_list<std::int32_t> points) {
  // Each point but the last starts a segment that ends at the next one, so nine points give eight
  // joined segments. Fewer than two points give an empty list, which later counts as "not driven".
  Ranges r;
  const std::int32_t* p = points.begin();
  for (std::size_t k = 0; k + 1 < points.size(); ++k) r.push_back({p[k], p[k + 1], INT_MIN});
  return r;
}

using Drive = std::pair<std::int32_t, Ranges>;

// An unknown id gives the array's size, one past the last index. rangesOf turns that into null,
// while S lets at() throw on it.
std::size_t drivableIndex(std::int32_t id) {
  for (std::size_t k = 0; k < kDrivableParams.size(); ++k)
    if (kDrivableParams[k] == id) return k;
  return kDrivableParams.size();
}

// Ids left out of the drives keep an empty list. An id missing from kDrivableParams makes at()
// throw std::out_of_range while the table is being built, so a mistyped id cannot vanish silently.
// If an id is given twice, the later curve replaces the earlier.
EffectSlider S(std::int32_t kind, std::initializer_list<Drive> drives) {
  EffectSlider s;
  s.kind = kind;
  for (const auto& [id, ranges] : drives) s.ranges.at(drivableIndex(id)) = ranges;
  return s;
}

// The array type admits only literals of four characters plus the terminator. "colr" becomes
// 0x636F6C72. The cast through uint8_t keeps a negative char from spreading its sign into the
// higher bytes.
constexpr std::uint32_t code(const char (&c)[5]) {
  return std::uint32_t(std::uint8_t(c[0])) << 24 | std::uint32_t(std::uint8_t(c[1])) << 16 |
         std::uint32_t(std::uint8_t(c[2])) << 8 | std::uint32_t(std::uint8_t(c[3]));
}

// These are the kind numbers stored in KeyNames, not positions in it: kGrain is 8 but stands at
// index 13.
enum Kind : std::int32_t {
  kEffect = 1,
  kContrast = 2,
  kBrightness = 3,
  kVariation = 5,
  kTint = 6,
  kColor = 7,
  kGrain = 8,
  kShadows = 11,
  kMidtones = 12,
};

// The eight-segment tint wave of "Neon Lights".
const std::initializer_list<std::int32_t> kNeonA = {-50, 0, 50, 100, 50, 0, -50, -100, -50};
// The same wave as kNeonA, two points later, which is a quarter of its eight steps. Both waves end
// on the value they start with, so positions 0 and 100 give the same tint.
const std::initializer_list<std::int32_t> kNeonB = {-50, -100, -50, 0, 50, 100, 50, 0, -50};

}  // namespace

// The position in this list plus 26 is the look-slider parameter, so moving an entry would tie its
// kind to another stored parameter. Kind 7 stands at index 4 and therefore belongs to parameter
// 30.
const std::array<EffectSlider::KeyName, 16> EffectSlider::KeyNames = {{
    {1, "Effect"},
    {2, "Contrast"},
    {3, "Brightness"},
    {4, "Vibrance"},
    {7, "Color"},
    {5, "Variation"},
    {6, "Tint"},
    {11, "Shadows"},
    {12, "Midtones"},
    {13, "Highlights"},
    {14, "Skin Tones"},
    {9, "Halation"},
    {10, "Bloom"},
    {8, "Grain"},
    {15, "Random 1"},
    {16, "Random 2"},
}};

// An unknown kind falls back to the first entry, whereas paramIdOfKind answers 0 for it.
// buildPresets admits only kinds 1 to 16, all of which are listed, so it does not meet the
// fallback.
const EffectSlider::KeyName& EffectSlider::keyNameOfKind(std::int32_t kind) {
  for (const auto& k : KeyNames)
    if (k.kind == kind) return k;
  return KeyNames[0];
}

// Kind 8 is found at index 13 and gives 39. The result 0 is also the mark of an empty slot, at
// which lookValues stops.
std::int32_t EffectSlider::paramIdOfKind(std::int32_t kind) {
  for (std::size_t k = 0; k < KeyNames.size(); ++k)
    if (KeyNames[k].kind == kind) return 26 + static_cast<std::int32_t>(k);
  return 0;
}

// The pointer leads into this slider's own array and is valid only as long as the slider is. A
// known id that is not driven gives an empty list, not null, so callers have to check for both.
const std::vector<PresetParamRange>* EffectSlider::rangesOf(std::int32_t paramId) const {
  const std::size_t k = drivableIndex(paramId);
  return k < ranges.size() ? &ranges[k] : nullptr;
}

// The first argument of each look() call is the look index that lookValues receives, so inserting
// or reordering looks would change what an index selects. Within a look, the order of the sliders
// becomes the order of its slots.
std::array<Effect, kEffectCount> constructEffectParams() {
  // Looks 0 to 19 share this as their third slider. Position 25 gives 50, position 50 gives 100
  // and position 100 gives 200.
  const EffectSlider grain = S(kGrain, {{54, M(0, 100, 200)}});
  std::array<Effect, kEffectCount> e{};
  // The sliders are taken by value, so shared ones such as grain are copied and can be used again.
  // Only the first three of the twenty entries are filled; the others keep kind 0 and are skipped
  // by buildPresets.
  auto look = [&](std::size_t i, std::string_view name, std::uint32_t c, EffectSlider a, EffectSlider b,
                  EffectSlider d) {
    e[i].name = name;
    e[i].code = c;
    e[i].sliders[0] = std::move(a);
    e[i].sliders[1] = std::move(b);
    e[i].sliders[2] = std::move(d);
  };

  look(0, "Color", code("colr"), S(kContrast, {{103, L(-20, 20)}, {101, L(-50, 50)}, {104, L(-20, 20)}, {87, C(0)}}),
       S(kBrightness, {{102, L(-20, 20)}, {100, L(-30, 30)}, {105, L(-10, 10)}}), grain);
  // Parameter 87 is held at 1 here and in looks 16 to 19, and at 0 in the others. The curve of 101
  // is not centred on zero: at position 50 it gives -30 + 80 * 50 / 100 = 10.
  look(1, "Monochrome", code("mono"),
       S(kContrast, {{103, L(-20, 20)}, {101, L(-30, 50)}, {104, L(-20, 20)}, {87, C(1)}}),
       S(kBrightness, {{102, L(-20, 20)}, {100, L(-20, 20)}, {105, L(-20, 20)}}), grain);
  // A constant curve is not the same as no curve: C(0) sets 101 to 0 at every position, while an
  // id that is left out gets no value at all. Some curves, such as that of 128, start away from
  // zero, so position 0 is not neutral.
  look(2, "Color Chrome Film", code("chrm"),
       S(kContrast, {{103, L(0, 10)}, {101, C(0)}, {104, L(0, -10)}, {102, L(0, -30)}, {100, C(0)}, {105, L(0, -5)}}),
       S(kColor,
         {{87, C(0)},      {109, L(0, 15)}, {110, C(0)},     {119, L(0, -10)},   {120, C(0)},      {121, L(0, 10)},
          {122, L(0, 20)}, {123, L(0, 10)}, {124, C(0)},     {113, L(0, 10)},    {114, L(0, 10)},  {115, L(0, 5)},
          {116, C(0)},     {117, L(0, 10)}, {127, L(0, 20)}, {128, L(-10, -40)}, {129, L(0, -20)}, {130, L(-10, -60)},
          {90, L(0, -20)}, {91, L(0, 20)},  {92, C(100)},    {97, C(-100)}}),
       grain);
  // The curve of 158 is steeper below the middle than above it: position 25 gives 0, position 50
  // gives 50 and position 75 gives 75.
  look(3, "Color Portrait Film", code("ptcl"),
       S(kContrast, {{103, L(-10, 10)},
                     {101, C(0)},
                     {104, L(-10, 10)},
                     {102, L(10, 0)},
                     {100, C(0)},
                     {105, L(-5, 5)},
                     {157, L(0, 100)}}),
       S(kColor, {{87, C(0)},
                  {109, C(0)},
                  {110, C(0)},
                  {158, M(-50, 50, 100)},
                  {159, C(-10)},
                  {121, C(0)},
                  {122, L(0, 10)},
                  {123, L(0, 10)},
                  {124, C(0)}}),
       grain);
  // The curve of 94 hardly moves in its lower half: integer division keeps it at 0 up to position
  // 49, then it gives 1 at 50 and 10 at 75.
  look(4, "Illustration", code("wesa"),
       S(kEffect, {{103, L(0, -30)},
                   {102, C(0)},
                   {87, C(0)},
                   {109, C(0)},
                   {119, L(0, 10)},
                   {120, C(0)},
                   {121, L(0, 30)},
                   {122, L(0, 35)},
                   {123, L(0, 25)},
                   {124, C(0)},
                   {112, C(0)},
                   {113, L(0, -10)},
                   {114, C(0)},
                   {115, L(0, -15)},
                   {116, L(0, -15)},
                   {117, C(0)},
                   {92, M(0, 80, 100)},
                   {96, M(0, 80, 100)}}),
       S(kTint, {{90, L(20, 30)}, {91, M(20, 0, -5)}, {94, M(0, 1, 20)}, {97, C(0)}}), grain);
  // Shared by looks 5 and 6, which differ only in their tint slider, so a change here alters both.
  // With 29 driven ids it is the longest slider of the table, close to the 32 components a slot
  // can hold.
  const EffectSlider popEffect =
      S(kEffect, {{103, C(0)},      {101, M(0, 30, 50)}, {104, C(0)},         {102, L(0, -15)},   {100, L(0, -5)},
                  {105, L(0, 5)},   {87, C(0)},          {109, L(0, -20)},    {110, C(0)},        {119, L(0, 5)},
                  {120, L(0, 10)},  {121, L(0, -40)},    {122, L(0, -40)},    {123, L(0, -10)},   {124, L(0, -100)},
                  {112, L(0, 15)},  {113, L(0, -20)},    {114, L(0, 20)},     {115, C(0)},        {116, L(0, -10)},
                  {117, C(0)},      {126, L(0, 20)},     {127, L(0, 100)},    {128, L(0, 20)},    {129, L(0, -10)},
                  {130, L(0, -60)}, {131, L(0, -50)},    {92, M(0, 80, 100)}, {96, M(0, 80, 100)}});
  look(5, "Pop Warm", code("popw"), popEffect,
       S(kTint, {{90, M(20, 40, 50)}, {91, M(0, 20, 70)}, {94, M(30, 40, 60)}, {95, M(10, 10, 60)}, {97, C(0)}}),
       grain);
  look(6, "Pop Cold", code("popc"), popEffect,
       S(kTint, {{90, L(20, -60)}, {91, L(0, -100)}, {94, L(30, 60)}, {95, L(10, 80)}, {97, C(0)}}), grain);
  // The two waves give 90 and 91, and likewise 94 and 95, values a quarter wave apart, so the tint
  // slider leads each pair round a closed path instead of along a line.
  look(7, "Neon Lights", code("neon"),
       S(kEffect, {{103, M(0, -15, -20)},
                   {101, M(0, -30, -40)},
                   {104, M(0, -7, -10)},
                   {102, C(0)},
                   {100, C(0)},
                   {105, L(0, 10)},
                   {87, C(0)},
                   {109, M(0, -25, -30)},
                   {110, C(0)},
                   {92, M(0, 150, 200)},
                   {96, M(0, 120, 150)}}),
       S(kTint, {{90, P(kNeonA)}, {91, P(kNeonB)}, {94, P(kNeonA)}, {95, P(kNeonB)}, {97, C(0)}}), grain);
  look(8, "Bright Daylight", code("bday"), S(kEffect, {{103, L(0, -20)}, {104, L(0, 40)}, {105, L(0, 20)}, {87, C(0)}}),
       S(kColor,
         {{109, L(0, 10)}, {122, L(0, 30)}, {123, L(0, 30)}, {116, L(0, -10)}, {129, L(0, -20)}, {130, L(0, -20)}}),
       grain);
  look(9, "Sunny Evening", code("snny"),
       S(kEffect,
         {{103, M(0, -5, -10)}, {101, M(0, 20, 30)}, {104, M(0, 5, 10)}, {87, C(0)}, {92, L(0, 100)}, {96, L(0, 10)}}),
       S(kColor, {{90, M(20, 40, 60)}, {91, M(30, 50, 70)}, {94, M(20, 40, 60)}, {95, M(20, 40, 60)}, {97, C(-50)}}),
       grain);
  // The effect slider repeats the curves of look 9 and adds 109; the colour slider runs into
  // negative values where look 9 runs into positive ones.
  look(
      10, "Winter Storyland", code("wntr"),
      S(kEffect, {{103, M(0, -5, -10)},
                  {101, M(0, 20, 30)},
                  {104, M(0, 5, 10)},
                  {87, C(0)},
                  {109, M(0, -20, -30)},
                  {92, L(0, 100)},
                  {96, L(0, 10)}}),
      S(kColor,
        {{90, M(-30, -50, -70)}, {91, M(-30, -50, -70)}, {94, M(-20, -40, -60)}, {95, M(-20, -40, -60)}, {97, C(-50)}}),
      grain);
  // A middle value equal to the end, as for 103, reaches the full effect at position 50 and holds
  // it. One beyond the end, as for 109, peaks there: 30 at position 50, then back to 20 at 100.
  look(11, "Lavender Fields", code("lvnd"),
       S(kEffect, {{103, M(0, 10, 10)},
                   {101, M(0, 20, 20)},
                   {104, C(0)},
                   {100, M(0, 10, 10)},
                   {87, C(0)},
                   {109, M(0, 30, 20)},
                   {119, M(0, -50, -60)},
                   {121, M(0, -90, -120)},
                   {122, M(0, -80, -90)},
                   {123, M(0, 30, 50)},
                   {124, M(0, -50, -60)},
                   {114, M(0, -140, -180)},
                   {115, M(0, 0, -50)},
                   {129, M(0, -70, -80)},
                   {130, M(0, -70, -80)},
                   {90, M(0, 0, 0)},
                   {91, M(0, 0, 0)},
                   {92, C(100)},
                   {94, C(0)},
                   {95, C(0)},
                   {96, C(100)},
                   {97, C(0)}}),
       S(kColor, {{157, L(100, 0)}, {113, L(-180, -80)}}), grain);
  look(12, "Sci Fi Action", code("scif"),
       S(kEffect, {{103, L(0, -10)},  {101, M(0, 30, 50)}, {87, C(0)},       {109, L(0, -20)}, {110, C(0)},
                   {119, L(0, 5)},    {120, L(0, 10)},     {121, L(0, -40)}, {122, L(0, -40)}, {123, L(0, -10)},
                   {124, L(0, -100)}, {114, L(0, 20)},     {115, C(0)},      {116, L(0, -10)}, {117, C(0)},
                   {126, L(0, 20)},   {127, L(0, 100)},    {128, L(0, 20)},  {129, L(0, -10)}, {130, L(0, -60)},
                   {131, L(0, -50)},  {92, M(0, 80, 100)}, {96, L(0, 10)}}),
       S(kTint, {{90, L(20, -60)}, {91, L(-40, -80)}, {94, L(20, -30)}, {95, C(-40)}, {97, C(-100)}}), grain);
  look(13, "Western Action", code("wstn"),
       S(kEffect, {{103, M(0, -25, -30)},
                   {101, M(0, -10, -20)},
                   {104, C(0)},
                   {102, C(0)},
                   {87, C(0)},
                   {109, M(0, -20, -30)},
                   {121, L(0, 20)},
                   {122, L(0, 30)},
                   {115, L(0, -10)},
                   {116, L(0, -10)},
                   {92, L(0, 100)},
                   {96, L(0, 20)},
                   {97, C(0)}}),
       S(kTint, {{90, M(-60, 10, 40)}, {91, L(0, 70)}, {94, L(0, 5)}, {95, C(0)}, {97, C(-100)}}), grain);
  look(14, "Classic Action", code("clss"),
       S(kEffect, {{103, M(0, -5, -10)},
                   {101, M(0, -15, -20)},
                   {104, M(0, -15, -20)},
                   {87, C(0)},
                   {109, M(0, -15, -20)},
                   {121, M(0, 20, 30)},
                   {114, M(0, -30, -50)},
                   {92, L(0, 100)},
                   {96, L(0, 10)}}),
       S(kTint, {{90, L(0, 30)}, {91, L(0, 30)}, {94, L(0, 20)}, {95, L(0, 20)}, {97, C(0)}}), grain);
  look(15, "Faded Color", code("fdcl"),
       S(kEffect, {{103, M(0, -5, -10)},
                   {101, M(0, -20, -30)},
                   {104, M(0, -20, -30)},
                   {87, C(0)},
                   {109, M(0, -15, -20)},
                   {122, M(0, -40, -60)},
                   {123, M(0, -30, -50)},
                   {124, M(0, -20, -30)},
                   {114, M(0, -30, -50)},
                   {129, M(0, 40, 60)},
                   {130, M(0, 30, 50)},
                   {92, L(0, 100)},
                   {97, C(0)}}),
       S(kTint, {{90, L(0, 30)}, {91, L(0, 30)}, {97, C(0)}}), grain);
  // Both sliders drive 87, and in lookValues the later slot overwrites the earlier. The two
  // constants must therefore stay equal, or the first would have no effect. The same holds for
  // looks 17 and 18.
  look(16, "Faded Black & White", code("fdbw"),
       S(kEffect,
         {{103, C(0)}, {101, L(0, -30)}, {104, L(0, -20)}, {87, C(1)}, {92, M(0, 80, 100)}, {96, M(0, 80, 100)}}),
       S(kTint, {{87, C(1)}, {90, M(-15, 20, 40)}, {91, M(-20, 15, 30)}, {94, L(5, 40)}, {95, L(5, 30)}}), grain);
  look(17, "Split Toning Black & White", code("splt"),
       S(kContrast, {{103, L(-20, 20)}, {101, L(-30, 50)}, {104, L(-20, 20)}, {87, C(1)}}),
       S(kTint, {{87, C(1)},
                 {90, L(-30, 40)},
                 {91, L(-20, 30)},
                 {92, C(100)},
                 {94, L(50, -40)},
                 {95, L(40, -30)},
                 {96, C(100)}}),
       grain);
  look(18, "Infrared Black & White", code("infr"),
       S(kEffect, {{103, L(0, 30)},
                   {101, L(0, 40)},
                   {104, C(0)},
                   {102, L(0, -10)},
                   {100, L(0, 40)},
                   {87, C(1)},
                   {141, C(0)},
                   {142, M(0, 100, 100)},
                   {143, M(0, 100, 100)},
                   {144, M(0, -100, -100)},
                   {145, M(0, -100, -100)},
                   {146, M(0, -50, -50)},
                   {134, M(0, -100, -100)},
                   {135, M(0, 100, 100)},
                   {136, M(0, 100, 100)},
                   {137, M(0, -100, -100)},
                   {138, M(0, -100, -100)},
                   {139, M(0, -100, -100)}}),
       S(kTint, {{87, C(1)}, {94, M(-30, 0, 30)}, {95, M(-20, 0, 20)}, {96, C(100)}, {97, C(50)}}), grain);
  // Kinds 11 and 12 select look-slider parameters 33 and 34. No id is driven by both, so neither
  // slider overwrites values of the other.
  look(19, "High Key Black & White", code("hiky"), S(kShadows, {{103, L(0, 40)}, {102, L(0, -20)}}),
       S(kMidtones, {{101, L(0, 80)},
                     {104, C(0)},
                     {100, L(0, 40)},
                     {105, L(0, 20)},
                     {87, C(1)},
                     {141, L(0, 100)},
                     {142, L(0, 100)},
                     {143, L(0, 50)},
                     {144, C(0)},
                     {145, C(0)},
                     {146, L(0, 30)},
                     {134, L(0, 100)},
                     {135, L(0, 100)},
                     {136, L(0, 50)},
                     {137, C(0)},
                     {138, C(0)},
                     {139, L(0, 30)}}),
       grain);
  // Shared by the two mixes. The curve of 101 stays at 0 up to position 50 and only then rises to
  // 20.
  const EffectSlider mixContrast =
      S(kContrast,
        {{103, L(0, 20)}, {101, M(0, 0, 20)}, {104, L(-10, 10)}, {102, L(0, -20)}, {100, L(0, -10)}, {105, L(0, 5)}});
  // This look and the next use the third slider for variation instead of grain, so neither of them
  // drives parameter 54.
  look(20, "Creative Mix", code("mix1"), mixContrast,
       S(kColor, {{87, C(0)},
                  {109, L(0, 30)},
                  {110, C(0)},
                  {119, M(20, 40, -20)},
                  {120, M(-20, 20, 40)},
                  {121, L(-20, 20)},
                  {122, L(-40, 20)},
                  {123, L(-20, 30)},
                  {124, L(40, 20)},
                  {90, L(40, 30)},
                  {91, M(30, 0, -20)},
                  {94, M(-10, 1, 20)},
                  {97, C(0)}}),
       S(kVariation, {{112, M(5, 0, -5)},
                      {113, M(5, 0, -5)},
                      {114, L(-20, 20)},
                      {115, L(-40, 10)},
                      {116, L(-40, -20)},
                      {117, L(-20, 20)}}));
  // The curve of 94 falls from 20 through 1 to -30. At position 75 it gives 1 + (-31 * 25) / 50 =
  // -14, because the quotient -15.5 is cut to -15.
  look(21, "Creative Mix 2", code("mix2"), mixContrast,
       S(kColor, {{87, C(0)},
                  {109, L(-15, 30)},
                  {110, C(0)},
                  {119, M(20, 40, -20)},
                  {120, M(20, 20, 40)},
                  {121, L(-40, 20)},
                  {122, L(-20, 20)},
                  {123, L(-20, 30)},
                  {124, L(0, 30)},
                  {90, M(10, -10, 30)},
                  {91, M(-30, 0, -20)},
                  {94, M(20, 1, -30)},
                  {97, C(0)}}),
       S(kVariation, {{112, M(20, 10, -20)},
                      {113, M(10, 0, -10)},
                      {114, L(20, -10)},
                      {115, L(-10, 40)},
                      {116, L(-10, 20)},
                      {117, L(10, -20)}}));
  return e;
}

namespace {

// Used sliders are packed into the slots from the front, and driven ids into the components
// likewise, so no gap lies between filled entries. Names, captions and curves are copied, which
// leaves a preset independent of the table it came from.
std::vector<Preset> buildPresets(const std::array<Effect, kEffectCount>& effects) {
  std::vector<Preset> presets;
  presets.reserve(effects.size());
  for (const Effect& effect : effects) {
    Preset& preset = presets.emplace_back();
    preset.name = std::string(effect.name);
    preset.code = effect.code;
    std::size_t slot = 0;
    for (const EffectSlider& slider : effect.sliders) {
      // A preset has three slots while an effect has room for twenty sliders; leaving here keeps
      // the index below within the array.
      if (slot == preset.slots.size()) break;
      // An unused slider is passed over without using up a slot.
      if (slider.kind < 1 || slider.kind > 16) continue;
      PresetSlot& s = preset.slots[slot++];
      s.paramId = EffectSlider::paramIdOfKind(slider.kind);
      s.label = std::string(EffectSlider::keyNameOfKind(slider.kind).caption);
      s.kind = slider.kind;
      std::size_t filled = 0;
      // Components follow kComponentOrder, not the order in which a look lists its drives. Should
      // a slider drive more than 32 ids, the ones latest in that order would be dropped.
      for (const std::int32_t id : kComponentOrder) {
        const auto* ranges = slider.rangesOf(id);
        if (!ranges || ranges->empty()) continue;
        if (filled == s.components.size()) break;
        s.components[filled].paramId = id;
        s.components[filled].ranges = *ranges;
        ++filled;
      }
    }
  }
  return presets;
}

// Rounds half away from zero.
std::int32_t roundHalfAway(float v) { return static_cast<std::int32_t>(std::round(v)); }

}  // namespace

// Effects must be built before presets, which read them. The language runs each static's
// initialisation once even when threads call this together, and the returned reference stays valid
// until the process ends.
const std::vector<Preset>& constructBVPreset() {
  static const std::array<Effect, kEffectCount> effects = constructEffectParams();
  static const std::vector<Preset> presets = buildPresets(effects);
  return presets;
}

// Works in whole numbers: products are formed before the division, and the quotient is cut toward
// zero. L(0, -5) at position 50 therefore gives -250 / 100 = -2, not -3.
std::optional<std::int32_t> curveValue(const std::vector<PresetParamRange>& ranges, std::int32_t g) {
  std::optional<std::int32_t> value;
  const std::size_t n = ranges.size();
  if (n == 0) return value;
  const float step = 100.0f / static_cast<float>(n);
  for (std::size_t j = 0; j < n; ++j) {
    // The lower bound is cut down and the upper one rounded, so neighbours meet or overlap and no
    // position falls between them. With eight segments the first covers 0 to 13 and the second 12
    // to 25.
    const std::int32_t lower = static_cast<std::int32_t>(static_cast<float>(j) * step);
    std::int32_t upper = 100;
    // The last segment keeps the exact end 100, so rounding in the float step cannot lose the
    // final position.
    if (j + 1 < n) upper = std::min(roundHalfAway(static_cast<float>(j + 1) * step), 100);
    // The loop goes on after a match, so on an overlap the later segment decides. For kNeonA at
    // position 12 the first segment gives -4 and the second then replaces it with 0.
    if (g < lower || g > upper) continue;
    const PresetParamRange& r = ranges[j];
    // A curve with a middle value is two straight halves that meet at 50. M(0, 80, 100) gives 80 *
    // 25 / 50 = 40 at position 25 and 80 + 20 * 25 / 50 = 90 at position 75. The comparisons with
    // 50 keep a zero divisor out.
    if (r.mid == INT_MIN) {
      value = r.lo + (r.hi - r.lo) * (g - lower) / (upper - lower);
    } else if (g >= 50) {
      value = upper == 50 ? r.mid : r.mid + (r.hi - r.mid) * (g - 50) / (upper - 50);
    } else {
      value = lower == 50 ? r.mid : r.lo + (r.mid - r.lo) * (g - lower) / (50 - lower);
    }
  }
  return value;
}

// For look 0 with parameter 27 at 75, the contrast slot reads sliders[1] and yields 10 for 103 and
// 25 for 101. Slots are applied in order, so an id driven by two of them keeps the value of the
// later.
std::map<int, int> lookValues(std::int32_t lookIndex, const std::int32_t (&sliders)[20]) {
  std::map<int, int> values;
  const auto& presets = constructBVPreset();
  if (lookIndex < 0 || static_cast<std::size_t>(lookIndex) >= presets.size()) return values;
  for (const PresetSlot& slot : presets[lookIndex].slots) {
    // Slots are filled from the front, so the first empty one ends the look.
    if (slot.paramId == 0 || slot.label.empty()) break;
    // Keeps the index into the twenty positions within bounds.
    if (slot.paramId < 26 || slot.paramId > 45) continue;
    const std::int32_t g = sliders[slot.paramId - 26];
    for (const PresetParamComponent& c : slot.components) {
      if (c.ranges.empty()) continue;
      // A position outside 0 to 100 matches no segment and leaves the id out of the map, which
      // differs from driving it to 0.
      if (const auto v = curveValue(c.ranges, g)) values[c.paramId] = *v;
    }
  }
  return values;
}

}  // namespace mw::priv
VT_PLUGINROOT_NAMESPACE_END
