// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "controls/lut_export.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>

#include "color_lut.h"
#include "controls/panels.h"
#include "foundation/file.h"
#include "foundation/folder.h"
#include "foundation/json.h"
#include "foundation/strings.h"
#include "lut/color_tables.h"
#include "lut/lut_folders.h"
#include "lut/lut_store.h"
#include "parallelsdk/cpu_device.h"
#include "parallelsdk/kernel.h"

namespace fs = std::filesystem;

VT_NAMESPACE_BEGIN

bool LUTDialogs::BrowseLUTFolder() {
  try {
    const auto saved = LUTFolderRepresentations();
    std::optional<ui::PathRepresentation> start;
    if (!saved.empty()) start = saved.front();
    const auto chosen = ui::CurrentPanels()->BrowseForFolderOpen(L"Select LUT Folder", start);
    if (!chosen) return false;
    const fs::path listPath = LUTFolderListPath();
    if (listPath.empty()) return false;
    using json = vt::json::basic_json<char>;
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

std::optional<fs::path> LUTDialogs::CopyLUTWithDialog(const fs::path& tempFile) {
  if (tempFile.empty()) return std::nullopt;
  auto panels = ui::CurrentPanels();
  auto removeTemp = [&tempFile] {
    std::error_code ignored;
    fs::remove(tempFile, ignored);
  };
  std::optional<fs::path> chosen;
  try {
    chosen = panels->BrowseForFileSave(L"Mosswick", {{L"LUT Files", L"cube"}}, L"Save LUT");
  } catch (...) {
    chosen.reset();
  }
  if (!chosen || chosen->empty()) {
    removeTemp();
    return std::nullopt;
  }
  std::error_code ec;
  fs::copy_file(tempFile, *chosen, fs::copy_options::overwrite_existing, ec);
  removeTemp();
  if (ec) {
    const std::wstring text = util::STR2WSTR(fmt::format("LUT export failed: {} ({})", ec.message(), ec.value()));
    panels->MessageBox(text.empty() ? std::wstring(L"LUT export failed.") : text);
    return std::nullopt;
  }
  panels->MessageBox(L"LUT export successful.");
  return chosen;
}

VT_NAMESPACE_END

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace mw::controls {
namespace {

namespace psdk = VT_PSDK_NS;
using filter::mw::FilterParams;
using filter::mw::MWFILTER;

static_assert(sizeof(psdk::num::numeric3<float>) == 12, "lattice rows are float triples");

// The colour side of the render preparation: derived band slots and the
// luma/colour balance offset.
void prepareColour(FilterParams& p) {
  for (int b = 0; b < 2; ++b) {
    p.hslHue[b][1] = 0;
    p.hslHue[b][3] = 0;
    for (auto* rows : {&p.hslSaturation, &p.hslLuminance, &p.bwColorResponse}) {
      auto& row = (*rows)[b];
      row[1] = (row[0] + row[2]) >> 1;
      row[3] = (row[2] + row[4]) >> 1;
    }
  }
  for (auto& v : p.lumaColorBalance) v = p.monochrome == 1 ? 0 : v + 256;
}

MWFILTER tableRecord(const FilterParams& p) {
  MWFILTER f;
  f.contrast = p.contrast;
  f.brightness = p.brightness;
  f.blacks = p.blacks;
  f.shadows = p.shadows;
  f.whites = p.whites;
  f.highlights = p.highlights;
  f.lumaColorBalance = p.lumaColorBalance;
  f.midPoint = p.midPoint;
  f.hslHue = p.hslHue;
  f.hslSaturation = p.hslSaturation;
  f.hslLuminance = p.hslLuminance;
  f.masterHue = p.masterHue;
  f.masterSaturation = p.masterSaturation;
  f.skinProtect = p.skinProtect;
  f.skinWarmth = p.skinWarmth;
  f.skinTint = p.skinTint;
  f.bwColorBalance = p.bwColorBalance;
  f.bwColorResponse = p.bwColorResponse;
  f.shadowBlueYellow = p.shadowBlueYellow;
  f.shadowGreenRed = p.shadowGreenRed;
  f.shadowStrength = p.shadowStrength;
  f.highlightBlueYellow = p.highlightBlueYellow;
  f.highlightGreenRed = p.highlightGreenRed;
  f.highlightStrength = p.highlightStrength;
  f.toningMidPoint = p.toningMidPoint;
  f.highlightsSameAsShadows = p.highlightsSameAsShadows;
  f.monochrome = p.monochrome;
  return f;
}

psdk::mw::CreateMWColorLUTParams latticeRecord(const FilterParams& p, std::int32_t size,
                                               const psdk::func::CubeLut& input) {
  psdk::mw::CreateMWColorLUTParams r{};
  r.auxColor[0] = r.auxColor[1] = r.auxColor[2] = 40958;
  r.monochrome = p.monochrome;
  r.toneSplit1 = p.lumaColorBalance[0];
  r.toneSplit2 = p.lumaColorBalance[1];
  r.auxHue = -1;
  r.desaturation = 0.0f;
  r.latticeSize = size;
  r.blend = p.blendAmount;
  const bool hasRows = input.size > 0 && !input.rows.empty();
  r.lut1DSize = hasRows && input.is3D == 0 ? input.size : 0;
  r.lut3DSize = hasRows && input.is3D != 0 ? input.size : 0;
  r.gamma = p.gamma;
  r.exposure = p.exposure;
  r.whiteBalance = (p.temperature != 0 || p.tint != 0) ? 1 : 0;
  const double a = std::exp2(p.temperature / 20000.0);
  const double b = std::exp2(p.tint / -20000.0);
  const double c = std::exp2(p.temperature / -20000.0);
  const double mean = (a + b + c) / 3.0;
  r.gains[0] = static_cast<float>(a / mean);
  r.gains[1] = static_cast<float>(b / mean);
  r.gains[2] = static_cast<float>(c / mean);
  const float mins[3] = {input.domainMin.x, input.domainMin.y, input.domainMin.z};
  const float maxs[3] = {input.domainMax.x, input.domainMax.y, input.domainMax.z};
  for (int k = 0; k < 3; ++k) {
    r.domainScale[k] = 1.0f / (maxs[k] - mins[k]);
    r.domainMin[k] = mins[k];
  }
  r.domainScale[3] = 1.0f;
  r.domainMin[3] = 0.0f;
  return r;
}

}  // namespace

bool BakeColorLattice(std::shared_ptr<const psdk::xDevice> device, FilterParams p, const psdk::func::CubeLut& inputLut,
                      psdk::func::CubeLut& out) {
  if (!device) return false;
  const std::int32_t n = out.size;
  if (n < 17 || n > 65) return false;
  const std::size_t points = static_cast<std::size_t>(n) * n * n;
  try {
    prepareColour(p);
    filter::mw::MWLUT tables;
    tables.CreateLUT(false);
    tables._filter = tableRecord(p);
    if (!tables.CalculateYContrastLUT()) return false;

    const auto record = latticeRecord(p, n, inputLut);
    std::vector<std::uint8_t> recordBytes(sizeof(record));
    std::memcpy(recordBytes.data(), &record, sizeof(record));

    auto kernel = device->createKernel();
    if (!kernel) return false;
    const auto bank0 = kernel->buffer(tables.bank(0), static_cast<std::size_t>(psdk::mw::kColorBankBytes));
    const auto bank1 = kernel->buffer(tables.bank(1), static_cast<std::size_t>(psdk::mw::kColorBankBytes));
    const bool hasRows = inputLut.size > 0 && !inputLut.rows.empty();
    const std::uint8_t placeholder[4] = {0, 0, 0, 0};
    const auto rows =
        hasRows ? kernel->buffer(reinterpret_cast<const std::uint8_t*>(inputLut.rows.data()), inputLut.rows.size() * 12)
                : kernel->buffer(placeholder, sizeof(placeholder));
    const auto lattice = kernel->buffer(points * 12);
    if (bank0.expired() || bank1.expired() || rows.expired() || lattice.expired()) return false;

    auto& entry = kernel->add("process_calcMWColorLUT");
    entry.param(recordBytes);
    entry.param(bank0, true);
    entry.param(bank1, true);
    entry.param(rows, true);
    entry.param(lattice, false);
    entry.workSize = {static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n * n)};
    if (!kernel->run()) return false;

    const auto host = lattice.lock()->toHost();
    if (!host || !host->data() || host->size() < points * 12) return false;
    out.is3D = 1;
    out.rows.resize(points);
    std::memcpy(out.rows.data(), host->data(), points * 12);
    return true;
  } catch (...) {
    return false;
  }
}

std::optional<std::filesystem::path> ExportMWLUT(const FilterParams& params) {
  try {
    auto device = std::make_shared<const psdk::xCPUDevice>(psdk::kExecutionAllButOne);
    psdk::func::CubeLut input;
    if (params.lutExportApplyInputLut != 0 && params.inputLutIndex > 0) {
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
