// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Panels, alerts and menus: the scripted user's answers and the headless
// backend's record of them.
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "platform/appkit.h"
#include "platform/panel_script.h"
#include "regular_file.h"

namespace vtplatform::appkit {

namespace {

// The kind's value is its index in _panels, so each kind of panel has a queue of its own and a
// save answer cannot be used up by an open panel.
std::size_t slot(PanelKind kind) { return static_cast<std::size_t>(kind); }

// Gives the same words that script lines use for these kinds; runPanel starts its log entry with
// them.
const char* panelWord(PanelKind kind) {
  switch (kind) {
    case PanelKind::OpenFolder: return "folder";
    case PanelKind::OpenFile: return "open";
    case PanelKind::Save: return "save";
  }
  // Reached only by a value outside the named kinds.
  return "open";
}

// The indices of the item a path of titles names, or empty.
MenuChoice findItem(std::vector<MenuItem> const& items, std::vector<std::string> const& titles, std::size_t depth) {
  if (depth >= titles.size()) return {};
  for (std::size_t i = 0; i < items.size(); ++i) {
    MenuItem const& item = items[i];
    // The first enabled or disabled item with the title decides; a later item of the same title at
    // this level is not tried, even if the first one leads nowhere.
    if (item.separator || item.title != titles[depth]) continue;
    if (!item.enabled) return {};
    if (depth + 1 == titles.size()) {
      if (!item.submenu.empty()) return {};  // a sub-menu's title chooses nothing
      return {i};
    }
    // The index for this level goes in front of those found deeper. For {"File", "Save"}, with
    // File at 1 and Save at 3 in its sub-menu, the inner call returns {3} and this one {1, 3}.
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
  // Answers are appended here and taken from the front, so panels of one kind get them in the
  // order they were given.
  _panels[slot(kind)].push_back(std::move(path));
  return *this;
}

ScriptedUser& ScriptedUser::cancelPanel(PanelKind kind) {
  // A queued empty value means the user cancels; it differs from an empty queue, which means no
  // answer was scripted.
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
  // An empty list of titles stands for dismissal, and popUpMenu turns it into an empty choice.
  _menus.emplace_back();
  return *this;
}

void ScriptedUser::clear() {
  _queue.clear();
  for (auto& q : _panels) q.clear();
  _alerts.clear();
  _menus.clear();
}

// The outer optional is empty when nothing is queued for this kind; the inner one is empty when
// the queued answer is a cancel. The caller must test the outer before looking into the inner.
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

// The file is parsed completely before the first answer is queued, so a refused script leaves the
// queues as they were. An accepted one adds its answers behind those already waiting. error may be
// null.
bool ScriptedUser::loadScript(std::filesystem::path const& file, std::string* error) {
  auto read = script::Read(file);
  if (auto const* refused = std::get_if<std::string>(&read)) {
    if (error) *error = *refused;
    return false;
  }
  using Kind = script::Line::Kind;
  for (script::Line const& line : std::get<std::vector<script::Line>>(read)) {
    switch (line.kind) {
      case Kind::Folder: choosePath(PanelKind::OpenFolder, line.text); break;
      case Kind::Open: choosePath(PanelKind::OpenFile, line.text); break;
      case Kind::Save: choosePath(PanelKind::Save, line.text); break;
      case Kind::CancelFolder: cancelPanel(PanelKind::OpenFolder); break;
      case Kind::CancelOpen: cancelPanel(PanelKind::OpenFile); break;
      case Kind::CancelSave: cancelPanel(PanelKind::Save); break;
      case Kind::Alert: pressAlertButton(line.text); break;
      case Kind::Click: click({line.x, line.y}); break;
      case Kind::Close: closeBox(); break;
      case Kind::Wait: wait(line.wait); break;
    }
  }
  return true;
}

// ---- save panels ----

std::filesystem::path SavePanelFile(PanelRequest const& request, std::filesystem::path const& chosen) {
  // With no extension list, or a path that ends in no file name, there is nothing to enforce.
  if (request.allowedExtensions.empty() || !chosen.has_filename()) return chosen;
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // extension() includes the leading dot and the allowed list is compared without it, hence
  // substr(1). Both sides are lowered, so "A.TXT" passes for "txt".
  const std::string ext = chosen.has_extension() ? lower(chosen.extension().string().substr(1)) : std::string();
  for (auto const& allowed : request.allowedExtensions)
    if (!ext.empty() && lower(allowed) == ext) return chosen;
  std::filesystem::path file = chosen;
  // The first allowed extension is added after the name, not put in place of the old one:
  // "notes.md" with only "txt" allowed becomes "notes.md.txt".
  file += "." + request.allowedExtensions.front();
  return file;
}

// The order of the buttons matters: runPanel takes the first as consent, and runAlert falls back
// to the last when no answer fits, so an unanswered question means Cancel.
AlertRequest ReplaceQuestion(std::filesystem::path const& file) {
  const std::string name = file.filename().string();
  // Empty when the path has no parent or sits directly in the root; the message then leaves out
  // the folder phrase.
  const std::string folder = file.parent_path().filename().string();
  return {"\u201c" + name + "\u201d already exists. Do you want to replace it?",
          "A file with the same name already exists" + (folder.empty() ? std::string() : " in \u201c" + folder + "\u201d") +
              ". Replacing it will overwrite its current contents.",
          {"Replace", "Cancel"}};
}

// ---- the headless backend's answers ----

void HeadlessBackend::syncScriptFile() {
  const char* script = std::getenv("VT_PANEL_SCRIPT");
  const std::string file = script ? script : "";
  // The variable is looked at on each call, but a script is loaded only when the name differs from
  // the last one, so its answers are not queued twice.
  if (file == _scriptFile) return;
  // Stored before loading, so a script that is refused is reported once and not again at each
  // later request.
  _scriptFile = file;
  // An unset or empty variable stops the logging, since logRequest looks at _scriptFile; answers
  // already queued stay.
  if (file.empty()) return;
  // Nothing of a script that cannot be read whole is taken.
  if (std::string refused; !_user.loadScript(file, &refused)) std::cerr << "VT_PANEL_SCRIPT: " << refused << "\n";
}

void HeadlessBackend::logRequest(std::string const& line) {
  // Without a script there is no log. With one, the log lies beside it under the script's name
  // plus ".log".
  if (_scriptFile.empty()) return;
  AppendToRegularFile(_scriptFile + ".log", line + "\n");
}

std::optional<std::filesystem::path> HeadlessBackend::runPanel(PanelRequest const& panel) {
  // Comes first so that a newly named script can answer this very request and the log line goes
  // next to it.
  syncScriptFile();
  _panelRequests.push_back(panel);
  logRequest(std::string(panelWord(panel.kind)) + " " + panel.title);
  auto answer = _user.takePanelAnswer(panel.kind);
  // Neither a missing answer nor a cancel picks a path, and the caller sees no difference between
  // them.
  if (!answer || !*answer) return std::nullopt;
  if (panel.kind != PanelKind::Save) return **answer;
  // The name is completed before the check for an existing file, so the question concerns the path
  // that is really returned.
  std::filesystem::path file = SavePanelFile(panel, **answer);
  // The question is answered as any alert; without an answer the file stays.
  if (NameTaken(file) && runAlert(ReplaceQuestion(file)) != kAlertFirstButton) return std::nullopt;
  return file;
}

// Returns kAlertFirstButton plus the index of the button pressed. One queued answer is used up per
// alert, even when its title matches no button.
int HeadlessBackend::runAlert(AlertRequest const& alert) {
  syncScriptFile();
  _alertRequests.push_back(alert);
  logRequest("message " + alert.message);
  // For {"Replace", "Cancel"} last is 1. With no buttons it is 0, so the result is still
  // kAlertFirstButton and not a value below it.
  const int last = alert.buttons.empty() ? 0 : int(alert.buttons.size()) - 1;
  const auto answer = _user.takeAlertAnswer();
  if (!answer) return kAlertFirstButton + last;
  for (std::size_t i = 0; i < alert.buttons.size(); ++i)
    if (alert.buttons[i] == *answer) return kAlertFirstButton + int(i);
  return kAlertFirstButton + last;
}

MenuChoice HeadlessBackend::popUpMenu(MenuRequest const& menu) {
  _menuRequests.push_back(menu);
  // The answer is used up even when findItem then finds no item for it.
  const auto answer = _user.takeMenuAnswer();
  if (!answer || answer->empty()) return {};
  return findItem(menu.items, *answer, 0);
}

// ---- key state ----

bool Application::isKeyPressed(std::uint16_t code) const {
  // A key counts as down when its own press was recorded. Failing that, the codes below are judged
  // by the modifier flags, so a modifier known only by its flag is still seen.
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
