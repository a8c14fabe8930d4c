// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The binding of a product's parameter tree to the After Effects parameter
// model (shared by Premiere Pro and Media Encoder). Every host command makes
// its own adapter with a fresh product object; the tree and its numbering are
// rebuilt from the product's allParams() by every operation.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/adobe/ae_effect.h"
#include "pluginroot/vbase.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace video {

// Parameter id to host parameter index; index 0 (the input layer) has no
// entry. The numbering equals the order in which initParams adds them.
class ParamIndexMap : public std::map<int, int> {
 public:
  static ParamIndexMap create(const Params& params);
};

// A host suite was missing; the entry point turns it into its error code.
struct MissingSuite {
  PF_Err error;
};

// Copies text into a host parameter name: at most 31 characters and a zero.
void copyParamName(A_char (&name)[PF_MAX_EFFECT_PARAM_NAME_LEN + 1], std::string_view text);

// The fixed-point slider value v (16.16) as the raw integer of a slider with
// the given range and scale: trunc(v / 65536 * f) in double, f = 100 for a
// range inside -9..9, else the scale.
int fixedToRaw(PF_Fixed v, const ParamValue& value);
// The same for a float value (Premiere's parameter getter).
int floatToRaw(double v, const ParamValue& value);

class vAEX final : public vHost {
 public:
  using Factory = std::function<std::unique_ptr<vBase>()>;
  using Getter = std::function<PrParam(int index)>;

  vHostCode hostCode() const override;

  // A new adapter with a new product; settingsId is the id of the top
  // "Settings" button.
  static std::shared_ptr<vAEX> make(const Factory& factory, int settingsId);

  int settingsId() const { return _settingsId; }

  Params topParams() const;
  // The settings button followed by the product's tree.
  Params fullParams() const;

  PF_Err initParams(PF_InData* in_data, PF_OutData* out_data) const;
  std::unique_ptr<InternalData> readParams(PF_InData* in_data) const;
  std::unique_ptr<InternalData> readParams(PF_InData* in_data, PF_ParamList params) const;
  std::unique_ptr<InternalData> readParams(const Getter& getter) const;
  PF_Err enableParams(PF_InData* in_data, PF_OutData* out_data, PF_ParamList params) const;
  bool updateParamValues(bool throughUI, PF_InData* in_data, PF_ParamList params, ParamValueMap values) const;
  PF_Err ensurePopupsItems(PF_InData* in_data, PF_ParamList params, ParamValueMap& values) const;
  bool updateParamText(bool throughUI, PF_InData* in_data, PF_ParamList params, int id, const std::string& text) const;

  // The AEGP plug-in id of the global data (0 without one).
  static AEGP_PluginID pluginId(PF_InData* in_data);

 private:
  int _settingsId = 0;
  std::unique_ptr<InternalData> _finishRead(const std::map<int, int>& raw, const Params& tree) const;
  // Owns the texts the host's definitions point at while the command runs.
  mutable std::vector<std::unique_ptr<std::string>> _texts;
};

}  // namespace video
VT_PLUGINROOT_NAMESPACE_END
