// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "controls/param_tree.h"

#include <algorithm>

#include "controls/looks.h"
#include "lut/lut_store.h"

// Builds the whole tree of controls: nested groups of sliders, checkboxes, popups and buttons with
// their ids, ranges and defaults. Small helpers fill the entry structs and AllParams assembles the
// groups, taking the Input LUT choices from the LUT store and the Styles group from the built-in
// presets. Each call builds a new tree, so the LUT choices follow what the store holds at that
// moment. The ids and the order of popup choices are a contract with the value mapping, which
// tests the same numbers, so renumbering a control or moving a choice needs a matching change
// there.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace mw::controls {
namespace {

ParamValue Int(std::string_view label, int id, int min, int max, int def, bool hidden = false) {
  return ParamValue{label, min, max, def, id, kParamInteger, hidden, true, 1.0f};
}
ParamValue Float(std::string_view label, int id, int min, int max, int def, bool hidden = false) {
  return ParamValue{label, min, max, def, id, kParamFloat, hidden, true, 1.0f};
}
ParamValue Percent(std::string_view label, int id, int min, int max, int def) {
  return ParamValue{label, min, max, def, id, kParamPercent, false, true, 1.0f};
}
ParamValue Check(std::string_view label, int id, int def, bool hidden = false) {
  return ParamValue{label, 0, 1, def, id, kParamCheckBoxStatic, hidden, true, 1.0f};
}
ParamPopup Popup(std::string_view label, int id, std::string choices, int def) {
  ParamPopup p;
  p.label = label;
  p.choiceText = std::move(choices);
  p.count = static_cast<std::int32_t>(p.choices().size());
  p.value = def;
  p.id = id;
  return p;
}
ParamButton Button(std::string_view label, int id) {
  return ParamButton{label, label, id, false, true, [](const vBase*) { return false; }};
}
template <typename... E>
Params Of(E&&... entries) {
  Params p;
  p.reserve(sizeof...(E));
  (p.emplace_back(std::forward<E>(entries)), ...);
  return p;
}

ParamGroup Group(std::string_view label, int id, int endId, bool open, Params children) {
  return ParamGroup{label, id, endId, open, false, true, std::move(children)};
}

constexpr std::string_view kColours[6] = {"Reds", "Yellows", "Greens", "Cyans", "Blues", "Magentas"};

// Adds one slider per colour under consecutive ids, so first = 112 takes 112 to 117. The mapping
// tests these as ranges, so the six have to stay contiguous and in the order of kColours.
void addColours(Params& p, int first, int min, int max, bool hidden = false) {
  for (int k = 0; k < 6; ++k) p.push_back(Float(kColours[k], first + k, min, max, 0, hidden));
}

// Copies the names out while the lock is held, so the caller can use them after its release.
// Without a store, or while the store has no LUT data, the list is empty and the popup offers only
// "None".
std::vector<std::string> storeLutNames() {
  auto [lock, store] = vBase::global<mw::priv::GlobalManager>();
  std::vector<std::string> names;
  if (!store) return names;
  if (const auto data = store->data(); data && data->luts) {
    for (const auto& entry : *data->luts) names.push_back(entry.name);
  }
  return names;
}

Params stylesGroup() {
  const auto& presets = mw::priv::constructBVPreset();
  ParamPopup style;
  style.label = "Style";
  style.id = kStyle;
  style.value = -1;
  std::vector<std::pair<std::string, unsigned>> items;
  for (std::size_t k = 0; k < presets.size(); ++k) {
    // '|' separates popup choices, so it goes between names only. A choice's position is then the
    // preset's index, the same number stored beside the name in items.
    if (k > 0) style.choiceText += "|";
    style.choiceText += presets[k].name;
    items.emplace_back(presets[k].name, static_cast<unsigned>(k));
  }
  style.count = static_cast<std::int32_t>(presets.size());
  style.items = std::move(items);

  Params p;
  p.push_back(Check("Apply Styles", kApplyStyles, 1));
  p.push_back(std::move(style));
  // Four hidden bytes carry the chosen look's 32-bit code, lowest byte first. AdjustRawValues
  // joins them with constructTag and searches the presets for the code, so a look is found by its
  // code instead of its place in the list.
  for (int id = kStyleCode; id < kStyleCode + 4; ++id) p.push_back(Int("Style", id, 0, 255, 0, true));
  // front() needs a non-empty preset list. The sliders start out shown or hidden as the first look
  // needs them: its slots use 27, 28 and 39, so the other seventeen are created hidden.
  const auto& first = presets.front();
  for (int k = 0; k < 20; ++k) {
    const int id = kFirstLookSlider + k;
    const std::string_view label = k < 16 ? mw::priv::EffectSlider::KeyNames[k].caption : std::string_view();
    const bool used =
        std::any_of(first.slots.begin(), first.slots.end(), [id](const PresetSlot& s) { return s.paramId == id; });
    p.push_back(Float(label, id, 0, 100, 50, !used));
  }
  p.push_back(Button("Inspire Me", kInspireMe));
  return p;
}

}  // namespace

std::string InputLutChoices(const std::vector<std::string>& names) {
  std::string choices = "None";
  // Works on a copy of each name, because a '|' inside it would split it into two choices and
  // shift the later positions. {"A|B", "None"} becomes "None|A B|None.cube", which keeps name k at
  // choice k + 1.
  for (std::string name : names) {
    std::replace(name.begin(), name.end(), '|', ' ');
    // A LUT spelled as the first entry is offered by its file name.
    if (name == "None") name += ".cube";
    choices += "|" + name;
  }
  return choices;
}

Params AllParams() {
  Params tree;
  tree.push_back(Int("", 1, 0, 1000000, 0, true));
  tree.push_back(Int("", 2, 0, 1000000, 0, true));

  tree.push_back(
      Group("Before/After View", 3, 6, false,
            Of(Popup("Mode", kBeforeAfterMode, "None|Split View|Side-by-Side", 0), Float("Offset", 5, -100, 100, 0))));

  {
    const auto names = storeLutNames();
    ParamPopup lut = Popup("Input LUT", kInputLut, InputLutChoices(names), -1);
    // One more than the number of LUTs, for the leading "None": three LUTs give 4 choices,
    // numbered 0 to 3. AdjustRawValues relies on this shift when it adds 1 to the store's index.
    lut.count = static_cast<std::int32_t>(names.size()) + 1;
    Params p;
    p.push_back(Button("Select LUT Folder", kSelectLutFolder));
    p.push_back(std::move(lut));
    for (int id = kInputLutHash; id < kInputLutHash + 4; ++id) p.push_back(Int("Input LUT", id, 0, 255, 0, true));
    p.push_back(Float("Gamma", 14, -1, 1, 0));
    p.push_back(Float("Exposure", 15, -3, 3, 0));
    p.push_back(Float("Temperature", 16, -100, 100, 0));
    p.push_back(Float("Tint", 17, -100, 100, 0));
    tree.push_back(Group("Input", 7, 18, true, std::move(p)));
  }

  // MapValue consults the block's current style settings for each id, and mapTree walks the tree
  // in order. The style controls therefore come before the grain, halation and colour grading
  // values that a look can change.
  tree.push_back(Group("Styles", 19, 47, true, stylesGroup()));

  tree.push_back(
      Group("Film Grain", 48, 66, false,
            Of(Check("Add Grain", 49, 1), Popup("Format", 50, "Custom|8mm|16mm|35mm|70mm", 2),
               Float("Scale", 51, 1, 100, 10), Float("Softness", 52, 0, 100, 0),
               Popup("Type", 53, "Custom|ISO 100|ISO 200|ISO 400|ISO 800|Luma Noise|Color Noise", 3),
               Percent("Intensity", 54, 0, 100, 100), Percent("Velocity", 55, 0, 100, 100),
               Float("Flicker", 56, 0, 100, 20), Float("Luminance", 57, 0, 100, 20), Float("Chroma", 58, 0, 100, 20),
               Float("Density", 59, 1, 10, 2), Float("Shadows", 60, -100, 100, 0), Float("Midtones", 61, -100, 100, 0),
               Float("Highlights", 62, -100, 100, 0), Int("Dark/Light", 63, -100, 100, 0, true),
               Int("Blue/Yellow", 64, -100, 100, 0, true), Int("Green/Red", 65, -100, 100, 0, true))));

  tree.push_back(
      Group("Halation", 67, 77, false,
            Of(Check("Add Halation", 68, 0), Check("Show Mask", 69, 0), Percent("Strength", 76, 0, 100, 50),
               Float("Spread", 71, 0, 100, 50), Float("Glow", 75, 0, 100, 50), Float("Limiter", 70, 0, 100, 50),
               Float("Hue", 73, 0, 100, 50), Float("Saturation", 74, 0, 100, 100))));

  tree.push_back(Group(
      "Bloom", 78, 85, false,
      Of(Check("Add Bloom", 79, 0), Check("Show Mask", 80, 0), Percent("Strength", 84, 0, 100, 50),
         Float("Spread", 82, 0, 100, 50), Float("Smoothness", 83, 0, 100, 50), Float("Limiter", 81, 0, 100, 50))));

  {
    // Fifteen names in the order of the kToning rows; an inserted or moved name would pick another
    // row's colours.
    const std::string toning =
        "Sepia|Copper|Kallitype|Selenium|Silver Gelatin|Palladium|Platinum|Silver|Cyanotype|Red|Magenta|Blue|"
        "Green|Olive|Yellow";
    Params p;
    p.push_back(Check("Tint/Toning", 88, 0));
    p.push_back(Popup("Shadows", 89, "Custom|" + toning, 0));
    p.push_back(Float("Blue/Yellow", 90, -100, 100, 0));
    p.push_back(Float("Green/Red", 91, -100, 100, 0));
    p.push_back(Percent("Strength", 92, 0, 100, 50));
    // The extra second choice moves the presets up by one: Sepia is 1 in the Shadows popup and 2
    // here, which AdjustRawValues undoes by subtracting 1.
    p.push_back(Popup("Highlights", 93, "Custom|Same As Shadows|" + toning, 0));
    p.push_back(Float("Blue/Yellow", 94, -100, 100, 0));
    p.push_back(Float("Green/Red", 95, -100, 100, 0));
    p.push_back(Percent("Strength", 96, 0, 100, 50));
    p.push_back(Float("Mid Point", 97, -100, 100, 0));
    p.push_back(Check("Tone Curve", 98, 0));
    p.push_back(Popup("Curve Base", 99,
                      "Linear|Medium Contrast|Strong Contrast|Low Contrast|Lift Shadows|Restore Highlights", 0));
    p.push_back(Float("Brightness", 100, -100, 100, 0));
    p.push_back(Float("Contrast", 101, -100, 100, 0));
    p.push_back(Float("Blacks", 102, -100, 100, 0));
    p.push_back(Float("Shadows", 103, -100, 100, 0));
    p.push_back(Float("Highlights", 104, -100, 100, 0));
    p.push_back(Float("Whites", 105, -100, 100, 0));
    p.push_back(Float("Mid Point", 106, -100, 100, 0));
    p.push_back(Float("Luma/Color Balance", 107, -100, 100, 0));
    p.push_back(Check("HSL Adjustments", 108, 0));
    p.push_back(Check("Monochrome", 87, 0, true));
    p.push_back(Float("Master Saturation", 109, -100, 100, 0));
    p.push_back(Float("Master Hue", 110, -180, 180, 0));
    // Ids 156 to 159 lie outside the group's span of 86 to 147. They belong to it through their
    // place in the child list, which is what mapTree follows.
    p.push_back(Check("Skin Tones", 156, 0));
    p.push_back(Percent("Protect", 157, 0, 100, 100));
    p.push_back(Float("Warmth", 158, -100, 100, 0));
    p.push_back(Float("Tint", 159, -100, 100, 0));
    p.push_back(Check("Hue", 111, 1));
    addColours(p, 112, -180, 180);
    p.push_back(Check("Saturation", 118, 1));
    addColours(p, 119, -100, 100);
    p.push_back(Check("Luminance", 125, 1));
    addColours(p, 126, -100, 100);
    p.push_back(Check("B&W Adjustments", 132, 0, true));
    p.push_back(Check("Color Balance", 133, 1, true));
    addColours(p, 134, -100, 100, true);
    p.push_back(Check("Color Response", 140, 1, true));
    addColours(p, 141, -100, 100, true);
    tree.push_back(Group("Color Grading", 86, 147, false, std::move(p)));
  }

  tree.push_back(Group("Output", 148, 150, true, Of(Percent("Blend Amount", 149, 0, 100, 100))));

  tree.push_back(Group("LUT Export", 151, 155, false,
                       Of(Check("Apply Input LUT", 152, 1), Popup("LUT Format", 153, "17x17x17|33x33x33|65x65x65", 0),
                          Button("Save LUT File", kSaveLutFile))));
  return tree;
}

}  // namespace mw::controls
VT_PLUGINROOT_NAMESPACE_END
