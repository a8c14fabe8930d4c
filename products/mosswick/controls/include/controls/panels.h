// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The modal panels the film look's buttons open: the folder panel, the save
// panel and the message box. The controls reach them only through the
// process-wide Panels object. Until a toolkit installs real panels, the
// default cancels every panel and shows no message; tests install
// ScriptedPanels.
//
// A process that loads the plug-in as a host does (a test through the
// OpenFX host) scripts it from outside: when no panels are installed and
// VT_PANEL_SCRIPT names a file, its lines answer the panels in order
//   folder <absolute folder>   the folder panel picks that folder
//   save <absolute file>       the save panel picks that file
//   cancel folder | cancel save
// and every panel and message is appended to "<script>.log" as a line
// "folder <title>", "save <title>" or "message <text>".

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "toolkit/folder_access.h"

VT_NAMESPACE_BEGIN
namespace ui {

using FileFilters = std::vector<std::pair<std::wstring, std::wstring>>;  // (description, extension)

class Panels {
 public:
  virtual ~Panels() = default;
  // One folder; nothing when cancelled. `start` is the folder to open at.
  virtual std::optional<PathRepresentation> BrowseForFolderOpen(const std::wstring& title,
                                                                const std::optional<PathRepresentation>& start) = 0;
  // A file location to save to; nothing when cancelled.
  virtual std::optional<std::filesystem::path> BrowseForFileSave(const std::wstring& fileName,
                                                                 const FileFilters& filters,
                                                                 const std::wstring& title) = 0;
  // A modal alert with one "OK" button.
  virtual void MessageBox(const std::wstring& text) = 0;
};

// The installed panels; null restores the default (cancel everything).
void SetPanels(std::shared_ptr<Panels> panels);
// The installed panels, else the VT_PANEL_SCRIPT panels, else the default.
std::shared_ptr<Panels> CurrentPanels();

// Answers panels from a script, in order: each answer is taken by the next
// panel of its kind; a panel without an answer left is cancelled. Records
// every request and message.
class ScriptedPanels : public Panels {
 public:
  struct Cancel {};
  using FolderAnswer = std::variant<Cancel, PathRepresentation>;
  using SaveAnswer = std::variant<Cancel, std::filesystem::path>;

  struct FolderRequest {
    std::wstring title;
    std::optional<PathRepresentation> start;
  };
  struct SaveRequest {
    std::wstring fileName;
    FileFilters filters;
    std::wstring title;
  };

  void answerFolder(FolderAnswer answer);
  void answerSave(SaveAnswer answer);

  std::optional<PathRepresentation> BrowseForFolderOpen(const std::wstring& title,
                                                        const std::optional<PathRepresentation>& start) override;
  std::optional<std::filesystem::path> BrowseForFileSave(const std::wstring& fileName, const FileFilters& filters,
                                                         const std::wstring& title) override;
  void MessageBox(const std::wstring& text) override;

  std::vector<FolderRequest> folderRequests() const;
  std::vector<SaveRequest> saveRequests() const;
  std::vector<std::wstring> messages() const;

 private:
  mutable std::mutex _mutex;
  std::deque<FolderAnswer> _folderAnswers;
  std::deque<SaveAnswer> _saveAnswers;
  std::vector<FolderRequest> _folderRequests;
  std::vector<SaveRequest> _saveRequests;
  std::vector<std::wstring> _messages;
};

}  // namespace ui
VT_NAMESPACE_END
