// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The host-neutral description of a product's controls. The tree holds no
// current values: a product builds it anew in every allParams() call, and the
// value record is the only state of a parameter set. Labels are views of
// static texts.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/namespace.h"

VT_PLUGINROOT_NAMESPACE_BEGIN

class vBase;

enum ParamType : std::int32_t {
  kParamInteger = 0,
  kParamFloat = 1,
  kParamPercent = 2,  // a float slider the Adobe adapter shows as a percentage
  kParamCheckBox = 3,
  kParamCheckBoxStatic = 4,  // a check box whose value is not animated
};

// The element kind as the adapters report it per entry.
enum ParamControlType : std::int32_t {
  kControlValue = 0,
  kControlPopup = 1,
  kControlGroup = 3,
};

// A float value kept apart from integers in the value maps handed to the
// host bindings; scale is the factor the value carries for the host.
struct float_t {
  float value = 0.0f;
  float scale = 1.0f;
  friend bool operator==(const float_t&, const float_t&) = default;
};

using ParamValueVariant = std::variant<int, float_t>;
using ParamValueMap = std::map<int, ParamValueVariant>;

struct ParamValue {
  std::string_view label;
  std::int32_t min = 0;
  std::int32_t max = 0;
  std::int32_t value = 0;  // default raw value
  std::int32_t id = 0;
  ParamType type = kParamInteger;
  bool hidden = false;
  bool enabled = true;
  float scale = 1.0f;  // host float value to raw integer for wide ranges
};

struct ParamButton {
  std::string_view label;
  std::string_view text;  // caption on the button itself
  std::int32_t id = 0;
  bool hidden = false;
  bool enabled = true;
  // Optional rule on the effect (the settings button's); empty for others.
  std::function<bool(const vBase*)> predicate{};
};

struct ParamPopup {
  std::string_view label;
  std::string choiceText;  // the choice texts joined by "|"
  std::int32_t count = 0;
  std::int32_t value = 0;  // default choice; negative: not animated, starts at 0
  std::int32_t id = 0;
  bool hidden = false;
  bool enabled = true;
  // Choices supplied at run time (text, index); empty for fixed lists.
  std::optional<std::vector<std::pair<std::string, unsigned>>> items = std::nullopt;

  // choiceText cut at every "|"; an empty text gives no choices, every other
  // piece (also an empty one) is a choice.
  std::vector<std::string> choices() const;
};

struct ParamGroup;
using ParamEntry = std::variant<ParamValue, struct ParamGroup, ParamButton, ParamPopup>;

// The ordered list of entries; the order is the display order.
class Params : public std::vector<ParamEntry> {
 public:
  using std::vector<ParamEntry>::vector;

  // Depth first in list order: a group matches by its own id before its
  // children are searched. Null when no entry has the id.
  const ParamEntry* find(int id) const;
  ParamEntry* find(int id);
};

struct ParamGroup {
  std::string_view label;
  std::int32_t id = 0;
  std::int32_t endId = 0;  // the id of the group's closing marker
  bool open = false;
  bool hidden = false;
  bool enabled = true;
  Params params;
};

// The id of any entry.
std::int32_t paramId(const ParamEntry& entry);

VT_PLUGINROOT_NAMESPACE_END
