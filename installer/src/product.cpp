// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/product.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace product {
namespace {

// Turns short plugin and host codes into enum values and display names by scanning two constant
// tables, and builds the target path of a file action. A text or value with no row gives None or
// an empty string instead of an error, and the full plugin-and-host name is then empty too. Plugin
// names are ordered by code, host and licver, which lets them serve as map keys.
struct CodeRow {
  std::string_view text;
  PluginCode code;
  const wchar_t* display;
};
// Lookup is by exact, case-sensitive text. Display names repeat (BV and VBV both show Brevane), so
// a display name can't be mapped back to one code.
constexpr std::array<CodeRow, 7> kCodes{{
    {"BV", PluginCode::BV, L"Brevane"},
    {"HX", PluginCode::HX, L"Quenfold"},
    {"MW", PluginCode::MW, L"Mosswick"},
    {"VBV", PluginCode::VBV, L"Brevane"},
    {"VQF", PluginCode::VQF, L"Quenfold"},
    {"VMW", PluginCode::VMW, L"Mosswick"},
    {"VTD", PluginCode::VTD, L"Tindral"},
}};

struct HostRow {
  std::string_view text;
  PluginHost host;
  const wchar_t* display;
  const wchar_t* shortDisplay;
};
constexpr std::array<HostRow, 6> kHosts{{
    {"PS", PluginHost::PS, L"Photoshop", L"Photoshop"},
    {"LR", PluginHost::LR, L"Lightroom Classic", L"Lightroom Classic"},
    {"AF", PluginHost::AF, L"Affinity", L"Affinity"},
    {"PPR", PluginHost::PPR, L"Premiere Pro / After Effects", L"Premiere Pro / AE"},
    {"DVC", PluginHost::DVC, L"DaVinci Resolve", L"DaVinci Resolve"},
    {"FPX", PluginHost::FPX, L"Final Cut Pro", L"Final Cut Pro"},
}};

std::wstring codeDisplay(PluginCode code) {
  for (auto const& row : kCodes)
    if (row.code == code) return row.display;
  return {};
}

std::wstring hostDisplay(PluginHost host, bool shortHost) {
  for (auto const& row : kHosts)
    if (row.host == host) return shortHost ? row.shortDisplay : row.display;
  return {};
}

std::strong_ordering bytewise(std::string const& a, std::string const& b) {
  // std::string compares chars, which are signed here; the order is by
  // unsigned bytes.
  const size_t n = std::min(a.size(), b.size());
  // The first differing byte decides: "BV" sorts before "HX" because 'B' is less than 'H'. If one
  // text is a prefix of the other, the shorter comes first.
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x <=> y;
  }
  return a.size() <=> b.size();
}

}  // namespace

PluginCode CodeFromText(std::string const& code) {
  for (auto const& row : kCodes)
    if (row.text == code) return row.code;
  return PluginCode::None;
}

PluginHost HostFromText(std::string const& host) {
  for (auto const& row : kHosts)
    if (row.text == host) return row.host;
  return PluginHost::None;
}

PluginKind KindOf(PluginHost host) {
  switch (host) {
    case PluginHost::PS:
    case PluginHost::LR:
    case PluginHost::AF:
      return PluginKind::Photo;
    case PluginHost::PPR:
    case PluginHost::DVC:
    case PluginHost::FPX:
      return PluginKind::Video;
    default:
      return PluginKind::None;
  }
}

std::wstring PluginName::displayName(bool shortHost) const {
  const std::wstring productText = codeDisplay(pluginCode());
  const std::wstring hostText = hostDisplay(pluginHost(), shortHost);
  if (productText.empty() || hostText.empty()) return {};
  return productText + L" plugin for " + hostText;
}

std::wstring PluginName::displayName(PluginCode code) { return codeDisplay(code) + L" Plugin"; }

// Names that differ only in licver are unequal, so a map keeps them as separate entries.
std::strong_ordering PluginName::operator<=>(PluginName const& other) const {
  if (auto c = bytewise(code, other.code); c != 0) return c;
  if (auto c = bytewise(host, other.host); c != 0) return c;
  return licver <=> other.licver;
}

std::filesystem::path File_Action::filePath() const {
  // A name that starts with '/' is already a full path, and dst is ignored.
  if (!name.empty() && name.front() == '/') return std::filesystem::path(name);
  std::string text = dst;
  // The separator is added only when missing: "/a/b" and "/a/b/" with name "c" both give "/a/b/c".
  // An empty dst gets none, which leaves the name relative.
  if (!text.empty() && text.back() != '/') text.push_back('/');
  text += name;
  return std::filesystem::path(text);
}

}  // namespace product
