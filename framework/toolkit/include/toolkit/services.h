// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Thin platform services: file and folder choosers, message and question
// boxes, key state and key translation, the walk between a dialog's edit
// fields and the clipboard. The choosers and boxes are modal requests that
// the window layer's backend answers (the headless backend from its
// scripted user); none of them throws: a request that fails is cancelled.
// Main thread only.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/namespace.h"
#include "toolkit/folder_access.h"

VT_NAMESPACE_BEGIN

class CGenericControl;
class CGenericDialog;

namespace ui {

// (description, extension without dot); only the extension is used, and
// extensions the system does not know are dropped.
using FileFilters = std::vector<std::pair<std::wstring, std::wstring>>;

// The extensions of `filters` that the system knows, lower-cased.
std::vector<std::string> KnownExtensions(const FileFilters& filters);

// A save panel (folders creatable, the proposed name filled in); the chosen
// path, nothing when cancelled. The parent is not used.
std::optional<std::filesystem::path> BrowseForFileSave(CGenericDialog* parent, const std::wstring& fileName,
                                                       const FileFilters& filters, const std::wstring& title);
// An open panel for one file.
std::optional<std::filesystem::path> BrowseForFileOpen(CGenericDialog* parent, const FileFilters& filters,
                                                       const std::wstring& title);
// An open panel for one folder, starting where `start`'s bookmark resolves
// to (the panel's default otherwise); the folder with its bookmark (empty
// when none could be made).
std::optional<PathRepresentation> BrowseForFolderOpen(CGenericDialog* parent, const std::wstring& title,
                                                      const std::optional<PathRepresentation>& start);

}  // namespace ui

// An alert with the text and one "OK" button. The flag is not used.
void MessageBox(const wchar_t* text, bool flag);
// An alert with "OK" and "Cancel"; true for OK.
bool QuestionBox(const wchar_t* text);

// True while the key with this virtual key code is down.
bool IsKeyPressed(int code);
// The upper-case character of an ANSI key code; other codes unchanged.
int GetCharByKeyCode(int code);

// The next (previous) visible, enabled edit field of the control's dialog
// after (before) it, wrapping round; null when there is none but itself or
// the control is not registered.
CGenericControl* GetNextVisibleEditBox(CGenericControl* control);
CGenericControl* GetPrevVisibleEditBox(CGenericControl* control);

// Clipboard texts are read up to this many characters.
constexpr std::size_t kMaxClipboardChars = 4096;
// The clipboard's text, zero-terminated, at most kMaxClipboardChars
// characters of it; null when it holds no text.
std::unique_ptr<wchar_t[]> GetClipboardText();
// False for empty text or when the clipboard did not take it. While
// VT_WINDOW_SNAPSHOTS names a folder, the text is also written there as
// clipboard.txt (see WriteSnapshotFile).
bool SetClipboardText(std::wstring_view text);

// While VT_WINDOW_SNAPSHOTS names a folder (created when missing), writes
// `bytes` there as `name`, whole or not at all; the first file that cannot
// be written is noted in VT_WINDOW_SNAPSHOTS_FAILED as "could not write
// '<file>': <reason>" for the tool that asked for the folder. False when
// nothing was written (no folder named, or the write failed).
bool WriteSnapshotFile(std::string const& name, std::string_view bytes);

VT_NAMESPACE_END
