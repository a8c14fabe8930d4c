// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The LUT folder choice and the LUT export: the folder panel that replaces
// the saved LUT folders, and the bake of the whole colour pipeline into a
// .cube lattice that is written to a temporary file and copied where the
// user chooses.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "effect/filter_params.h"
#include "lut/cube_lut.h"
#include "parallelsdk/device.h"

VT_NAMESPACE_BEGIN

class LUTDialogs {
 public:
  // Shows the folder panel (starting at the first saved folder) and, when
  // the user picks one, replaces the saved folders with it. True only when
  // the list file was written.
  static bool BrowseLUTFolder();
  // Writes the text to a new "Mosswick_<microseconds>.cube" in the user's
  // Caches folder under Vantrel/{C9A5D1BE-5312-4AED-8F08-9933CC37E515};
  // nothing for an empty text or a failed write.
  static std::optional<std::filesystem::path> SaveLUTToTempFile(const std::string& text);
  // Asks where to save and copies the temporary file there, replacing a file
  // whole (its permissions kept; a failed write leaves it as it was). The
  // temporary file is removed in every case; a failure to remove
  // it does not fail a copy that succeeded. Reports success or failure in a
  // message box; the destination on success.
  static std::optional<std::filesystem::path> CopyLUTWithDialog(const std::filesystem::path& tempFile);
};

VT_NAMESPACE_END

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace mw::controls {

// Bakes the colour pipeline of the (unprepared) record, after the input LUT,
// into `out`, a 3D lattice of out.size points per axis (17 ... 65), red
// varying fastest, through the film look's colour stage. False when the
// device is null, the size is out of range or the bake fails.
bool BakeColorLattice(std::shared_ptr<const VT_PSDK_NS::xDevice> device, filter::mw::FilterParams params,
                      const VT_PSDK_NS::func::CubeLut& inputLut, VT_PSDK_NS::func::CubeLut& out);

// Bakes at the record's "LUT Format" size on a new CPU device, with the
// selected input LUT when "Apply Input LUT" is on, and writes the .cube text
// to a temporary file; its path, or nothing on failure.
std::optional<std::filesystem::path> ExportMWLUT(const filter::mw::FilterParams& params);

}  // namespace mw::controls
VT_PLUGINROOT_NAMESPACE_END
