// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The installer's unit of work: one product built for one host, named by the
// product and host code texts of the install manifests, and the file entries
// a manifest lists for it. Plain values, copied freely.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace product {

// Products by code text (exact, case-sensitive). 1 to 3 are the photo
// editions, 4 to 7 the video editions; 0 is any other text.
enum class PluginCode : int32_t { None = 0, BV = 1, HX = 2, MW = 3, VBV = 4, VQF = 5, VMW = 6, VTD = 7 };

// Hosts by code text (exact); 0 is any other text.
enum class PluginHost : int32_t { None = 0, PS = 1, LR = 2, AF = 3, PPR = 4, DVC = 5, FPX = 6 };

// 1 photo plug-ins (hosts 1 to 3), 2 video plug-ins (hosts 4 to 6), 0 other.
enum class PluginKind : int32_t { None = 0, Photo = 1, Video = 2 };

PluginCode CodeFromText(std::string const& code);
PluginHost HostFromText(std::string const& host);
PluginKind KindOf(PluginHost host);

struct PluginName {
  std::string code;  // e.g. "VMW"
  std::string host;  // e.g. "DVC"
  int32_t licver = 0;

  PluginCode pluginCode() const { return CodeFromText(code); }
  PluginHost pluginHost() const { return HostFromText(host); }

  // "<product> plugin for <host>", empty when either is not recognised;
  // shortHost gives "Premiere Pro / AE" for host PPR.
  std::wstring displayName(bool shortHost) const;
  // "<product> Plugin" (a blank then "Plugin" for code 0).
  static std::wstring displayName(PluginCode code);

  // Code texts bytewise, then host texts bytewise, then licver.
  std::strong_ordering operator<=>(PluginName const& other) const;
  bool operator==(PluginName const& other) const = default;
};

// One file entry of a product after variable substitution.
struct File_Action {
  std::string name;  // item name; one beginning with '/' is a path of its own
  std::string src;   // payload sub-folder; empty: the payload folder
  std::string dst;   // destination folder
  std::vector<std::string> write;  // lines of a file to generate instead of copying
  bool main = false;
  bool run = false;
  bool zip = false;

  // name when it begins with '/'; otherwise dst, a '/' unless dst is empty
  // or ends in one, and name, joined as text.
  std::filesystem::path filePath() const;
  bool operator==(File_Action const& other) const = default;
};

// Install status: 0 no files listed, 1 none present, 2 all present, 4 some.
struct ProductDetails {
  PluginName name;
  int32_t status = 0;
};

// Update information a caller may hand to the product lists; only whether
// the map is empty matters.
struct UpdatesInfo {
  struct Plugin {};
  std::string text;
  std::map<std::pair<PluginHost, PluginCode>, Plugin> plugins;
};

// Start mode of the installation wizard.
using InstallerMode = int32_t;

}  // namespace product
