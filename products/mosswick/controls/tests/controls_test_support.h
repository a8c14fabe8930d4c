// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A temporary home for the controls tests: user folders under it, an OpenFX
// host, LUT folders written on request, the LUT store in the plug-in root's
// global slot, and the scripted user of the headless window backend, who
// answers the panels and alerts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/video_application.h"
#include "foundation/strings.h"
#include "lut/lut_folders.h"
#include "lut/lut_store.h"
#include "platform/appkit.h"
#include "platform/folders.h"
#include "testsupport/temp_dir.h"
#include "toolkit/folder_access.h"
#include "toolkit/services.h"

namespace ct {

namespace fs = std::filesystem;
namespace root = VT_PLUGINROOT_NS;
namespace ui = VT_NS::ui;

// A 1D .cube text whose rows are all (v, v, v).
inline std::string cube1D(float v) {
  return "LUT_1D_SIZE 2\n" + std::to_string(v) + " " + std::to_string(v) + " " + std::to_string(v) + "\n" +
         std::to_string(v) + " " + std::to_string(v) + " " + std::to_string(v) + "\n";
}

namespace ak = vtplatform::appkit;

// The panels and alerts the scripted user answered, and his answers.
class UserPanels {
 public:
  explicit UserPanels(ak::HeadlessBackend& backend) : _backend(backend) {}
  void answerSave(const fs::path& path) { _backend.user().choosePath(ak::PanelKind::Save, path); }
  void cancelSave() { _backend.user().cancelPanel(ak::PanelKind::Save); }
  // The next alert's answer, e.g. "Replace" to the question before a file is replaced.
  void press(const std::string& button) { _backend.user().pressAlertButton(button); }
  void answerFolder(const ui::PathRepresentation& folder) {
    _backend.user().choosePath(ak::PanelKind::OpenFolder, folder.path);
  }
  std::vector<ak::PanelRequest> saveRequests() const { return requests(ak::PanelKind::Save); }
  std::vector<ak::PanelRequest> folderRequests() const { return requests(ak::PanelKind::OpenFolder); }
  std::vector<std::wstring> messages() const {
    std::vector<std::wstring> out;
    for (const auto& alert : _backend.alerts()) out.push_back(VT_NS::util::STR2WSTR(alert.message));
    return out;
  }

 private:
  std::vector<ak::PanelRequest> requests(ak::PanelKind kind) const {
    std::vector<ak::PanelRequest> out;
    for (const auto& r : _backend.panels())
      if (r.kind == kind) out.push_back(r);
    return out;
  }
  ak::HeadlessBackend& _backend;
};

class Home : public ::testing::Test {
 protected:
  void SetUp() override {
    vtplatform::folders::SetRoot(home.path());
    oldHost = VT_NS::CVideoApplication::_host.exchange(3);
    auto& backend = static_cast<ak::HeadlessBackend&>(
        ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>()));
    panels = std::make_shared<UserPanels>(backend);
  }
  void TearDown() override {
    root::vBase::resetGlobal({});
    panels.reset();
    ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>());
    VT_NS::CVideoApplication::_host = oldHost;
    vtplatform::folders::ClearRoot();
  }

  fs::path lutFolder(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path folder = home / "luts" / name;
    fs::create_directories(folder);
    for (const auto& [file, text] : files) std::ofstream(folder / file, std::ios::binary) << text;
    return folder;
  }

  static ui::PathRepresentation chosen(const fs::path& folder) {
    return {folder.string(), ui::CreateFolderBookmark(folder)};
  }

  void saveFolders(const std::vector<fs::path>& folders) {
    std::string json = "{\"files\":[";
    for (std::size_t i = 0; i < folders.size(); ++i) {
      if (i) json += ",";
      json += "{\"path\":\"" + folders[i].string() + "\",\"base\":\"" + ui::CreateFolderBookmark(folders[i]) + "\"}";
    }
    json += "]}";
    std::ofstream(VT_NS::LUTFolderListPath(), std::ios::binary) << json;
  }

  // The LUT store in the global slot, after its first load.
  std::shared_ptr<root::mw::priv::GlobalManager> startStore() {
    root::vBase::createGlobal<root::mw::priv::GlobalManager>("OFX");
    auto [lock, store] = root::vBase::global<root::mw::priv::GlobalManager>();
    if (store) store->data();
    return store;
  }

  testsupport::TempDir home;
  int oldHost = 0;
  std::shared_ptr<UserPanels> panels;
};

}  // namespace ct
