// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Panels, alerts and menus: the scripted user's answers and the headless
// backend's record of them.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/appkit.h"

namespace vtplatform::appkit {

namespace {

std::size_t slot(PanelKind kind) { return static_cast<std::size_t>(kind); }

const char* panelWord(PanelKind kind) {
  switch (kind) {
    case PanelKind::OpenFolder: return "folder";
    case PanelKind::OpenFile: return "open";
    case PanelKind::Save: return "save";
  }
  return "open";
}

// Files read as scripts: regular files of at most this size.
constexpr std::uintmax_t kMaxScriptBytes = 1 << 20;

// The indices of the item a path of titles names, or empty.
MenuChoice findItem(std::vector<MenuItem> const& items, std::vector<std::string> const& titles, std::size_t depth) {
  if (depth >= titles.size()) return {};
  for (std::size_t i = 0; i < items.size(); ++i) {
    MenuItem const& item = items[i];
    if (item.separator || item.title != titles[depth]) continue;
    if (!item.enabled) return {};
    if (depth + 1 == titles.size()) {
      if (!item.submenu.empty()) return {};  // a sub-menu's title chooses nothing
      return {i};
    }
    MenuChoice rest = findItem(item.submenu, titles, depth + 1);
    if (rest.empty()) return {};
    rest.insert(rest.begin(), i);
    return rest;
  }
  return {};
}

}  // namespace

// ---- scripted answers ----

ScriptedUser& ScriptedUser::choosePath(PanelKind kind, std::filesystem::path path) {
  _panels[slot(kind)].push_back(std::move(path));
  return *this;
}

ScriptedUser& ScriptedUser::cancelPanel(PanelKind kind) {
  _panels[slot(kind)].push_back(std::nullopt);
  return *this;
}

ScriptedUser& ScriptedUser::pressAlertButton(std::string title) {
  _alerts.push_back(std::move(title));
  return *this;
}

ScriptedUser& ScriptedUser::chooseMenuItem(std::vector<std::string> titles) {
  _menus.push_back(std::move(titles));
  return *this;
}

ScriptedUser& ScriptedUser::dismissMenu() {
  _menus.emplace_back();
  return *this;
}

void ScriptedUser::clear() {
  _queue.clear();
  for (auto& q : _panels) q.clear();
  _alerts.clear();
  _menus.clear();
}

std::optional<std::optional<std::filesystem::path>> ScriptedUser::takePanelAnswer(PanelKind kind) {
  auto& q = _panels[slot(kind)];
  if (q.empty()) return std::nullopt;
  auto answer = std::move(q.front());
  q.pop_front();
  return answer;
}

std::optional<std::string> ScriptedUser::takeAlertAnswer() {
  if (_alerts.empty()) return std::nullopt;
  std::string answer = std::move(_alerts.front());
  _alerts.pop_front();
  return answer;
}

std::optional<std::vector<std::string>> ScriptedUser::takeMenuAnswer() {
  if (_menus.empty()) return std::nullopt;
  auto answer = std::move(_menus.front());
  _menus.pop_front();
  return answer;
}

bool ScriptedUser::loadScript(std::filesystem::path const& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec) || std::filesystem::file_size(file, ec) > kMaxScriptBytes || ec)
    return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "close") {
      closeBox();
      continue;
    }
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string word = line.substr(0, space), rest = line.substr(space + 1);
    if (word == "folder") choosePath(PanelKind::OpenFolder, rest);
    else if (word == "open") choosePath(PanelKind::OpenFile, rest);
    else if (word == "save") choosePath(PanelKind::Save, rest);
    else if (word == "alert") pressAlertButton(rest);
    else if (word == "click") {
      double x = 0, y = 0;
      if (std::sscanf(rest.c_str(), "%lf %lf", &x, &y) == 2) click({x, y});
    } else if (word == "wait") {
      wait(std::chrono::milliseconds(std::atoi(rest.c_str())));
    }
    else if (word == "cancel" && rest == "folder") cancelPanel(PanelKind::OpenFolder);
    else if (word == "cancel" && rest == "open") cancelPanel(PanelKind::OpenFile);
    else if (word == "cancel" && rest == "save") cancelPanel(PanelKind::Save);
  }
  return true;
}

// ---- the headless backend's answers ----

void HeadlessBackend::syncScriptFile() {
  const char* script = std::getenv("VT_PANEL_SCRIPT");
  const std::string file = script ? script : "";
  if (file == _scriptFile) return;
  _scriptFile = file;
  if (!file.empty()) _user.loadScript(file);
}

void HeadlessBackend::logRequest(std::string const& line) {
  if (_scriptFile.empty()) return;
  std::ofstream(_scriptFile + ".log", std::ios::binary | std::ios::app) << line << "\n";
}

std::optional<std::filesystem::path> HeadlessBackend::runPanel(PanelRequest const& panel) {
  syncScriptFile();
  _panelRequests.push_back(panel);
  logRequest(std::string(panelWord(panel.kind)) + " " + panel.title);
  auto answer = _user.takePanelAnswer(panel.kind);
  if (!answer || !*answer) return std::nullopt;
  return **answer;
}

int HeadlessBackend::runAlert(AlertRequest const& alert) {
  syncScriptFile();
  _alertRequests.push_back(alert);
  logRequest("message " + alert.message);
  const int last = alert.buttons.empty() ? 0 : int(alert.buttons.size()) - 1;
  const auto answer = _user.takeAlertAnswer();
  if (!answer) return kAlertFirstButton + last;
  for (std::size_t i = 0; i < alert.buttons.size(); ++i)
    if (alert.buttons[i] == *answer) return kAlertFirstButton + int(i);
  return kAlertFirstButton + last;
}

MenuChoice HeadlessBackend::popUpMenu(MenuRequest const& menu) {
  _menuRequests.push_back(menu);
  const auto answer = _user.takeMenuAnswer();
  if (!answer || answer->empty()) return {};
  return findItem(menu.items, *answer, 0);
}

// ---- key state ----

bool Application::isKeyPressed(std::uint16_t code) const {
  if (_keysDown.count(code)) return true;
  switch (code) {
    case keys::kShift: return (_modifiers & kShiftKey) != 0;
    case keys::kOption: return (_modifiers & kOptionKey) != 0;
    case keys::kCommand: return (_modifiers & kCommandKey) != 0;
    case 59: return (_modifiers & kControlKey) != 0;
    default: return false;
  }
}

}  // namespace vtplatform::appkit
