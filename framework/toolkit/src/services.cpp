// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/services.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cwctype>

#include "foundation/file.h"
#include "platform/appkit.h"
#include "platform/utf8.h"
#include "toolkit/dialog.h"

VT_NAMESPACE_BEGIN

namespace ak = vtplatform::appkit;

namespace {

std::string narrow(std::wstring_view text) { return vtplatform::unicode::Utf8FromWide(text); }

// The file types the system knows by extension.
constexpr const char* kKnownExtensions[] = {"cube", "3dl", "csv", "dpx", "exr", "gif",  "html", "icc", "icm",
                                            "jpeg", "jpg", "json", "mov", "mp4", "pdf", "plist", "png", "rtf",
                                            "tif",  "tiff", "txt", "xml", "zip"};

// The pressed button; the last one (the cancel) when the alert fails.
int alert(const wchar_t* text, std::vector<std::string> buttons) {
  const int last = ak::kAlertFirstButton + static_cast<int>(buttons.size()) - 1;
  try {
    ak::AlertRequest request;
    request.message = narrow(text ? text : L"");
    request.buttons = std::move(buttons);
    return ak::Application::shared().runAlert(request);
  } catch (...) {
    return last;
  }
}

// A panel's chosen path; nothing when cancelled or when the panel fails.
std::optional<std::filesystem::path> runPanel(ak::PanelRequest const& request) {
  try {
    auto chosen = ak::Application::shared().runPanel(request);
    if (!chosen || chosen->empty()) return std::nullopt;
    return chosen;
  } catch (...) {
    return std::nullopt;
  }
}

CGenericControl* walkEditBoxes(CGenericControl* control, bool forward) {
  if (!control || !control->GetControlHandle()) return nullptr;
  CGenericDialog* dialog = control->GetDialog();
  if (!dialog) return nullptr;
  CDialogControlCollection& all = dialog->GetControlCollection();
  const int n = all.GetControlCount();
  int at = -1;
  for (int i = 0; i < n; ++i)
    if (all.GetControl(i)->GetControlHandle() == control->GetControlHandle()) {
      at = i;
      break;
    }
  if (at < 0) return nullptr;
  for (int step = 1; step <= n; ++step) {
    const int i = forward ? (at + step) % n : (at - step + n) % n;
    CGenericControl* c = all.GetControl(i);
    if (c->GetPlatformControlType() == 2 && c->IsVisible() && c->IsEnabled()) return c == control ? nullptr : c;
  }
  return nullptr;
}

}  // namespace

namespace ui {

std::vector<std::string> KnownExtensions(const FileFilters& filters) {
  std::vector<std::string> out;
  for (const auto& [description, extension] : filters) {
    std::string e;
    for (wchar_t c : extension) e += c < 0x80 ? char(std::towlower(c)) : '?';
    const bool known = std::any_of(std::begin(kKnownExtensions), std::end(kKnownExtensions),
                                   [&](const char* k) { return e == k; });
    if (known && std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
  }
  return out;
}

std::optional<std::filesystem::path> BrowseForFileSave(CGenericDialog*, const std::wstring& fileName,
                                                       const FileFilters& filters, const std::wstring& title) {
  ak::PanelRequest request;
  request.kind = ak::PanelKind::Save;
  request.title = narrow(title);
  request.fileName = narrow(fileName);
  request.allowedExtensions = KnownExtensions(filters);
  request.canCreateFolders = true;
  return runPanel(request);
}

std::optional<std::filesystem::path> BrowseForFileOpen(CGenericDialog*, const FileFilters& filters,
                                                       const std::wstring& title) {
  ak::PanelRequest request;
  request.kind = ak::PanelKind::OpenFile;
  request.title = narrow(title);
  request.allowedExtensions = KnownExtensions(filters);
  return runPanel(request);
}

std::optional<PathRepresentation> BrowseForFolderOpen(CGenericDialog*, const std::wstring& title,
                                                      const std::optional<PathRepresentation>& start) {
  ak::PanelRequest request;
  request.kind = ak::PanelKind::OpenFolder;
  request.title = narrow(title);
  if (start && !start->bookmark.empty()) request.directory = ResolveFolderBookmark(start->bookmark);
  const auto chosen = runPanel(request);
  if (!chosen) return std::nullopt;
  try {
    return PathRepresentation(chosen->string(), CreateFolderBookmark(*chosen));
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace ui

void MessageBox(const wchar_t* text, bool) { alert(text, {"OK"}); }

bool QuestionBox(const wchar_t* text) { return alert(text, {"OK", "Cancel"}) == ak::kAlertFirstButton; }

bool IsKeyPressed(int code) {
  if (code < 0 || code > 0xFFFF) return false;
  return ak::Application::shared().isKeyPressed(static_cast<std::uint16_t>(code));
}

// The letters G, U, I and J (5, 32, 34, 38) are translated like every
// other letter: returned unchanged, U (32) would read as a space and I, J
// as quote and ampersand.
int GetCharByKeyCode(int code) {
  switch (code) {
    case 0: return 'A';
    case 1: return 'S';
    case 2: return 'D';
    case 3: return 'F';
    case 4: return 'H';
    case 5: return 'G';
    case 6: return 'Z';
    case 7: return 'X';
    case 8: return 'C';
    case 9: return 'V';
    case 11: return 'B';
    case 12: return 'Q';
    case 13: return 'W';
    case 14: return 'E';
    case 15: return 'R';
    case 16: return 'Y';
    case 17: return 'T';
    case 18: return '1';
    case 19: return '2';
    case 20: return '3';
    case 21: return '4';
    case 22: return '6';
    case 23: return '5';
    case 24: return '=';
    case 25: return '9';
    case 26: return '7';
    case 27: return '-';
    case 28: return '8';
    case 29: return '0';
    case 30: return ']';
    case 31: return 'O';
    case 32: return 'U';
    case 33: return '[';
    case 34: return 'I';
    case 35: return 'P';
    case 37: return 'L';
    case 38: return 'J';
    case 40: return 'K';
    case 43: return ',';
    case 45: return 'N';
    case 46: return 'M';
    case 47: return '.';
    case 49: return ' ';
    case 67: return '*';
    case 69: return '+';
    case 78: return '-';
    default: return code;
  }
}

CGenericControl* GetNextVisibleEditBox(CGenericControl* control) { return walkEditBoxes(control, true); }
CGenericControl* GetPrevVisibleEditBox(CGenericControl* control) { return walkEditBoxes(control, false); }

std::unique_ptr<wchar_t[]> GetClipboardText() try {
  const auto text = ak::Application::shared().backend().pasteboardText();
  if (!text) return nullptr;
  std::wstring wide;
  for (std::size_t i = 0; i < text->size() && wide.size() < kMaxClipboardChars; ++i) {
    std::uint32_t c = (*text)[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text->size() && (*text)[i + 1] >= 0xDC00 && (*text)[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + ((*text)[++i] - 0xDC00);
    else if (c >= 0xD800 && c <= 0xDFFF)
      c = 0xFFFD;
    wide.push_back(static_cast<wchar_t>(c));
  }
  auto out = std::make_unique<wchar_t[]>(wide.size() + 1);
  std::copy(wide.begin(), wide.end(), out.get());
  out[wide.size()] = 0;
  return out;
} catch (...) {
  return nullptr;
}

bool SetClipboardText(std::wstring_view text) try {
  if (text.empty()) return false;
  std::u16string utf16;
  for (wchar_t wc : text) {
    auto c = static_cast<std::uint32_t>(wc);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c >= 0x10000) {
      c -= 0x10000;
      utf16.push_back(char16_t(0xD800 + (c >> 10)));
      utf16.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      utf16.push_back(char16_t(c));
    }
  }
  if (!ak::Application::shared().backend().setPasteboardText(utf16)) return false;
  // Beside the window snapshots, the copied text, for who runs a host tool.
  WriteSnapshotFile("clipboard.txt", narrow(text));
  return true;
} catch (...) {
  return false;
}

bool WriteSnapshotFile(std::string const& name, std::string_view bytes) {
  const char* folder = std::getenv("VT_WINDOW_SNAPSHOTS");
  if (!folder || !*folder) return false;
  const std::filesystem::path file = std::filesystem::path(folder) / name;
  std::error_code ec;
  try {
    std::filesystem::create_directories(folder, ec);
    if (bytes.empty()) ec = std::make_error_code(std::errc::io_error);  // nothing to write: a failed encoding
    else util::file::WriteText(file, bytes, ec);
  } catch (...) {
    ec = std::make_error_code(std::errc::not_enough_memory);
  }
  if (!ec) return true;
  if (!std::getenv("VT_WINDOW_SNAPSHOTS_FAILED"))
    ::setenv("VT_WINDOW_SNAPSHOTS_FAILED", ("could not write '" + file.string() + "': " + ec.message()).c_str(), 1);
  return false;
}

VT_NAMESPACE_END
