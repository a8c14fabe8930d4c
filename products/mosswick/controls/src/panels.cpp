// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "controls/panels.h"

#include <cstdlib>
#include <sstream>

#include "foundation/file.h"
#include "foundation/strings.h"

// Selects who answers folder, save and message requests, and supplies answers that need no user.
// An installed panel object wins, then a script named by an environment variable, then a fallback
// that cancels. Scripted panels queue answers ahead of time, hand them out in order and record
// each request; the file-driven variant fills those queues from text and also logs to disk. One
// global mutex guards the selection, while each scripted object has its own mutex for its queues
// and records.
VT_NAMESPACE_BEGIN
namespace ui {
namespace {

// Both browse calls look like a user cancel and messages are dropped, so a run without panels
// never waits for input.
class CancellingPanels final : public Panels {
 public:
  std::optional<PathRepresentation> BrowseForFolderOpen(const std::wstring&,
                                                        const std::optional<PathRepresentation>&) override {
    return std::nullopt;
  }
  std::optional<std::filesystem::path> BrowseForFileSave(const std::wstring&, const FileFilters&,
                                                         const std::wstring&) override {
    return std::nullopt;
  }
  void MessageBox(const std::wstring&) override {}
};

// Answers read once from a script file, with a transcript beside it.
class ScriptFilePanels final : public ScriptedPanels {
 public:
  // Accepted lines are "folder <path>", "save <path>", "cancel folder" and "cancel save"; others
  // are ignored. Line order matters only within each kind, as folder and save answers queue
  // separately. A script p.txt logs to p.txt.log.
  explicit ScriptFilePanels(const std::filesystem::path& script) : _log(script.string() + ".log") {
    std::istringstream lines(util::file::ReadText(script, 1 << 20));
    std::string line;
    while (std::getline(lines, line)) {
      // rfind with position 0 is a prefix test, so the word must start the line. The substr
      // offsets, 7 here and 5 for save, are the prefix lengths including the space and must change
      // with them.
      if (line.rfind("folder ", 0) == 0) {
        const std::string folder = line.substr(7);
        answerFolder(PathRepresentation(folder, CreateFolderBookmark(folder)));
      } else if (line.rfind("save ", 0) == 0) {
        answerSave(std::filesystem::path(line.substr(5)));
      } else if (line == "cancel folder") {
        answerFolder(Cancel{});
      } else if (line == "cancel save") {
        answerSave(Cancel{});
      }
    }
  }
  std::optional<PathRepresentation> BrowseForFolderOpen(const std::wstring& title,
                                                        const std::optional<PathRepresentation>& start) override {
    // Logged before an answer is taken, so the transcript also shows requests that find the queue
    // empty.
    note("folder", title);
    return ScriptedPanels::BrowseForFolderOpen(title, start);
  }
  std::optional<std::filesystem::path> BrowseForFileSave(const std::wstring& fileName, const FileFilters& filters,
                                                         const std::wstring& title) override {
    note("save", title);
    return ScriptedPanels::BrowseForFileSave(fileName, filters, title);
  }
  void MessageBox(const std::wstring& text) override {
    note("message", text);
    ScriptedPanels::MessageBox(text);
  }

 private:
  // A save panel titled "Save LUT" is logged as "save Save LUT", one line per request.
  void note(const char* what, const std::wstring& text) {
    util::file::AppendText(_log, std::string(what) + " " + util::WSTR2STR(text) + "\n");
  }
  std::filesystem::path _log;
};

// Guards the three variables below, which are read and replaced together.
std::mutex gPanelsMutex;
std::shared_ptr<Panels> gPanels;
std::string gScriptPath;
std::shared_ptr<Panels> gScriptPanels;

}  // namespace

void SetPanels(std::shared_ptr<Panels> panels) {
  // Passing null removes the installed panels, and the choice falls back to the script or the
  // cancelling panels.
  std::lock_guard lock(gPanelsMutex);
  gPanels = std::move(panels);
}

std::shared_ptr<Panels> CurrentPanels() {
  // The shared pointer is returned by value, so a caller's panels stay alive even if another
  // thread installs new ones meanwhile.
  std::lock_guard lock(gPanelsMutex);
  if (gPanels) return gPanels;
  const char* script = std::getenv("VT_PANEL_SCRIPT");
  if (script && *script) {
    // The object is kept between calls because its queues hold the position in the script;
    // rebuilding each time would repeat the first answer for ever. Switching from script A to B
    // and back reads A again from the top.
    if (!gScriptPanels || gScriptPath != script) {
      gScriptPath = script;
      gScriptPanels = std::make_shared<ScriptFilePanels>(gScriptPath);
    }
    return gScriptPanels;
  }
  return std::make_shared<CancellingPanels>();
}

void ScriptedPanels::answerFolder(FolderAnswer answer) {
  std::lock_guard lock(_mutex);
  _folderAnswers.push_back(std::move(answer));
}

void ScriptedPanels::answerSave(SaveAnswer answer) {
  std::lock_guard lock(_mutex);
  _saveAnswers.push_back(std::move(answer));
}

std::optional<PathRepresentation> ScriptedPanels::BrowseForFolderOpen(const std::wstring& title,
                                                                      const std::optional<PathRepresentation>& start) {
  std::lock_guard lock(_mutex);
  // Recorded even when no answer is left, so the request list is complete.
  _folderRequests.push_back({title, start});
  if (_folderAnswers.empty()) return std::nullopt;
  // Each answer is used once. With a path and then a Cancel queued, the first call returns the
  // path, the second nothing, and later calls also nothing: an exhausted queue looks like a
  // cancel.
  FolderAnswer answer = std::move(_folderAnswers.front());
  _folderAnswers.pop_front();
  if (const auto* folder = std::get_if<PathRepresentation>(&answer)) return *folder;
  return std::nullopt;
}

std::optional<std::filesystem::path> ScriptedPanels::BrowseForFileSave(const std::wstring& fileName,
                                                                       const FileFilters& filters,
                                                                       const std::wstring& title) {
  // Works like the folder request but on its own queue, so a save never consumes a folder answer.
  std::lock_guard lock(_mutex);
  _saveRequests.push_back({fileName, filters, title});
  if (_saveAnswers.empty()) return std::nullopt;
  SaveAnswer answer = std::move(_saveAnswers.front());
  _saveAnswers.pop_front();
  if (const auto* path = std::get_if<std::filesystem::path>(&answer)) return *path;
  return std::nullopt;
}

void ScriptedPanels::MessageBox(const std::wstring& text) {
  std::lock_guard lock(_mutex);
  _messages.push_back(text);
}

std::vector<ScriptedPanels::FolderRequest> ScriptedPanels::folderRequests() const {
  // Returns a copy made under the lock, so the caller can walk it while other threads add
  // requests.
  std::lock_guard lock(_mutex);
  return _folderRequests;
}
std::vector<ScriptedPanels::SaveRequest> ScriptedPanels::saveRequests() const {
  std::lock_guard lock(_mutex);
  return _saveRequests;
}
std::vector<std::wstring> ScriptedPanels::messages() const {
  std::lock_guard lock(_mutex);
  return _messages;
}

}  // namespace ui
VT_NAMESPACE_END
