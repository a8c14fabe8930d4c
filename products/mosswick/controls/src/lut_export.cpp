// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "controls/lut_export.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "filter/mw_filter.h"
#include "foundation/file.h"
#include "foundation/folder.h"
#include "foundation/json.h"
#include "foundation/strings.h"
#include "lut/color_tables.h"
#include "lut/lut_folders.h"
#include "lut/lut_store.h"
#include "parallelsdk/cpu_device.h"
#include "toolkit/services.h"

namespace fs = std::filesystem;

// Bakes colour settings into a cube LUT and handles the folder and save panels around it. On
// export, a clamped lattice is allocated, filled by the colour stage, turned into text and written
// to a temporary file whose path is returned. The save step then takes that path, asks for a
// destination, copies the text there and deletes the temporary file, so the two must run in that
// order. Choosing a LUT folder is independent and ends in a small JSON list on disk. Failures come
// back as false or an empty optional.
VT_NAMESPACE_BEGIN

bool LUTDialogs::BrowseLUTFolder() {
  // Saved folders only give the panel its starting place; the list written below holds just the
  // folder picked now. Cancel and failure both return false, so reload LUTs only on true.
  try {
    const auto saved = LUTFolderRepresentations();
    std::optional<ui::PathRepresentation> start;
    if (!saved.empty()) start = saved.front();
    const auto chosen = ui::BrowseForFolderOpen(nullptr, L"Select LUT Folder", start);
    if (!chosen) return false;
    const fs::path listPath = LUTFolderListPath();
    if (listPath.empty()) return false;
    using json = vt::json::basic_json<char>;
    // Picking /luts writes {"files":[{"path":"/luts","base":<bookmark>}]}: one object inside an
    // array.
    json::object_t folder;
    folder.emplace_back("path", json::element_t(chosen->path));
    folder.emplace_back("base", json::element_t(chosen->bookmark));
    json::object_t top;
    top.emplace_back("files", json::element_t(json::array_t{json::element_t(std::move(folder))}));
    return util::file::WriteText(listPath, json::element_t(std::move(top)).to_string());
  } catch (...) {
    return false;
  }
}

std::optional<fs::path> LUTDialogs::SaveLUTToTempFile(const std::string& text) {
  if (text.empty()) return std::nullopt;
  try {
    const auto caches = util::folder::GetUserTempFolderPath();
    if (!caches) return std::nullopt;
    const fs::path folder = *caches / "Vantrel" / "{C9A5D1BE-5312-4AED-8F08-9933CC37E515}";
    fs::create_directories(folder);
    // The microsecond count keeps successive exports from landing on the same file name.
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const fs::path file = folder / fmt::format("Mosswick_{}.cube", micros);
    if (!util::file::WriteText(file, text)) return std::nullopt;
    return file;
  } catch (...) {
    return std::nullopt;
  }
}

// Takes over tempFile: cancel, failed write and success each delete it, so the caller must not use
// the path afterwards.
std::optional<fs::path> LUTDialogs::CopyLUTWithDialog(const fs::path& tempFile) {
  if (tempFile.empty()) return std::nullopt;
  auto removeTemp = [&tempFile] {
    // The error_code overload keeps a failed delete from throwing; a leftover file does not change
    // the result.
    std::error_code ignored;
    fs::remove(tempFile, ignored);
  };
  std::optional<fs::path> chosen;
  try {
    chosen = ui::BrowseForFileSave(nullptr, L"Mosswick", {{L"LUT Files", L"cube"}}, L"Save LUT");
  } catch (...) {
    // A panel that throws is treated like one the user cancelled.
    chosen.reset();
  }
  if (!chosen || chosen->empty()) {
    removeTemp();
    return std::nullopt;
  }
  // Replaced whole (temporary beside it, synced, renamed over it, its mode
  // kept): a full disk or a failed write leaves the former LUT as it was.
  std::error_code ec;
  // The whole text is in memory before the destination is touched, so an unreadable source never
  // replaces an existing LUT.
  const std::string text = ReadRegularFileText(tempFile, kMaxCubeFileBytes);
  if (text.empty()) {
    // The read returns only text, so the reason is worked out afterwards: a file still present
    // reports io_error, a vanished one no_such_file_or_directory.
    std::error_code probe;
    const bool there = fs::exists(tempFile, probe);
    ec = std::make_error_code(there ? std::errc::io_error : std::errc::no_such_file_or_directory);
  } else {
    util::file::WriteText(*chosen, text, ec);
  }
  removeTemp();
  if (ec) {
    const std::wstring text = util::STR2WSTR(fmt::format("LUT export failed: {} ({})", ec.message(), ec.value()));
    // The plain literal covers a conversion that yields an empty string.
    MessageBox(text.empty() ? L"LUT export failed." : text.c_str(), false);
    return std::nullopt;
  }
  MessageBox(L"LUT export successful.", false);
  return chosen;
}

VT_NAMESPACE_END

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace mw::controls {
namespace psdk = VT_PSDK_NS;
using filter::mw::FilterParams;

bool BakeColorLattice(std::shared_ptr<const psdk::xDevice> device, FilterParams p, const psdk::func::CubeLut& inputLut,
                      psdk::func::CubeLut& out) {
  // The caller sets out.size beforehand; 17 and 65 are accepted, 16 and 66 refused. p is a copy,
  // so changing its export size stays local.
  const std::int32_t n = out.size;
  if (n < 17 || n > 65) return false;
  try {
    // The render's colour stage bakes at the record's export size.
    p.lutExportSize = n;
    if (!filter::mw::MWFilterRunner().FillMWColorLutImage(std::move(device), p, inputLut, out)) return false;
    out.is3D = 1;
    return true;
  } catch (...) {
    return false;
  }
}

std::optional<std::filesystem::path> ExportMWLUT(const FilterParams& params) {
  try {
    auto device = std::make_shared<const psdk::xCPUDevice>(psdk::kExecutionAllButOne);
    psdk::func::CubeLut input;
    // inputLutIndex counts from 1, with 0 meaning none: index 3 needs at least three LUTs and
    // reads element 2. If nothing matches, input stays default-constructed.
    if (params.lutExportApplyInputLut != 0 && params.inputLutIndex > 0) {
      // The LUT is copied inside this block, so the lock object is gone before the slower bake
      // starts.
      auto [lock, store] = vBase::global<mw::priv::GlobalManager>();
      if (store) {
        if (const auto data = store->data();
            data && data->luts && data->luts->size() >= static_cast<std::size_t>(params.inputLutIndex)) {
          input = (*data->luts)[params.inputLutIndex - 1].lut;
        }
      }
    }
    psdk::func::CubeLut out;
    out.is3D = 1;
    // Clamping keeps the bake's size check from failing: 8 becomes 17 and 100 becomes 65. A size
    // of 33 then needs 33 * 33 * 33 = 35937 rows.
    out.size = std::clamp(params.lutExportSize, 17, 65);
    out.rows.assign(static_cast<std::size_t>(out.size) * out.size * out.size, {0.f, 0.f, 0.f});
    if (!BakeColorLattice(device, params, input, out)) return std::nullopt;
    const std::string text = psdk::func::CubeLutToStr(out);
    return VT_NS::LUTDialogs::SaveLUTToTempFile(text);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace mw::controls
VT_PLUGINROOT_NAMESPACE_END
