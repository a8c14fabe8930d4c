// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/ux2_installer.h"

#if defined(VT_INSTALLER_BUILD)

#include <vector>

#include "platform/appkit.h"
#include "platform/utf8.h"
#include "toolkit/draw.h"

// Adds installer-only parts to the toolkit: three more leaf elements and wrappers around the
// native alert and file panels. The elements follow the usual pairing with a control, which
// addBacker sets up for them. The wrappers convert wide text to UTF-8, run the native request and
// turn exceptions into an ordinary negative answer, so callers need no handler for a failed panel
// or alert.
VT_NAMESPACE_BEGIN

namespace {

namespace ak = vtplatform::appkit;

std::string utf8(std::wstring_view text) { return vtplatform::unicode::Utf8FromWide(text); }

// The caller must have checked element->_group, as the attach methods do. If the group returns
// null, neither pointer is set and the element stays without a control.
template <class B, class E>
B* addBacker(E* element, B* control) {
  auto* added = static_cast<B*>(element->_group->AddElementSafe(control));
  if (!added) return nullptr;
  added->_element = element;
  element->_control = added;
  return added;
}

}  // namespace

namespace ux2 {

RTFControl::BackerRTF::~BackerRTF() {
  if (_element) _element->_control = nullptr;
}
RTFControl::~RTFControl() {
  if (backer()) backer()->_element = nullptr;
}
bool RTFControl::attach() {
  assert(_group && "Must have a nonnull container group");
  if (!_group) return false;
  return addBacker(this, new BackerRTF(_group, _text.c_str())) != nullptr;
}

StaticBox::BackerStaticBox::~BackerStaticBox() {
  if (_element) _element->_control = nullptr;
}
// The null test comes before BeginDraw so that begin and end stay paired. The background is filled
// first and the picture is drawn over it; a picture id of 0 leaves only the background.
void StaticBox::BackerStaticBox::OnDraw(ControlDraw* dc) {
  if (!dc) return;
  dc->BeginDraw();
  CDRect r;
  GetDrawRect(&r);
  dc->FillRect(&r, GetBackgroundColor(dc));
  if (_picture && _pictureId != 0) dc->DrawImage(&r, _pictureId, 0);
  dc->EndDraw();
}
StaticBox::~StaticBox() {
  if (backer()) backer()->_element = nullptr;
}
bool StaticBox::attach() {
  assert(_group && "Must have a nonnull container group");
  if (!_group) return false;
  return addBacker(this, new BackerStaticBox(_group, _text.c_str())) != nullptr;
}

TextControl::BackerText::~BackerText() {
  if (_element) _element->_control = nullptr;
}
TextControl::~TextControl() {
  if (backer()) backer()->_element = nullptr;
}
// Read-only state, line mode and font are set before the group receives the control.
bool TextControl::attach() {
  assert(_group && "Must have a nonnull container group");
  if (!_group) return false;
  auto* text = new BackerText(_group, _text.c_str());
  text->SetReadOnly(true);
  text->SetMultiline(_style == MultiLine);
  text->SetFont(4);
  return addBacker(this, text) != nullptr;
}

}  // namespace ux2

// The first argument is not used. The result is the position of the chosen button, 0, 1 or 2.
int MessageBoxYesNoCancel(std::wstring_view, std::wstring_view message, std::wstring_view details,
                          std::wstring_view first, std::wstring_view second, std::wstring_view third) {
  ak::AlertRequest request;
  request.message = utf8(message);
  request.informativeText = utf8(details);
  request.buttons = {utf8(first), utf8(second), utf8(third)};
  // Starts as the third button, so an alert that throws is reported as 2, just like a press on
  // that button.
  int answer = ak::kAlertFirstButton + 2;
  try {
    answer = ak::Application::shared().runAlert(request);
  } catch (...) {
  }
  if (answer == ak::kAlertFirstButton) return 0;
  if (answer == ak::kAlertFirstButton + 1) return 1;
  return 2;
}

// path is both input and output: a non-empty value sets the starting directory, and a choice
// replaces it. On cancel or failure it keeps its old value.
bool FileAndFolderBrowser::Browse(bool folders, std::wstring_view title) {
  ak::PanelRequest request;
  request.kind = folders ? ak::PanelKind::OpenFolder : ak::PanelKind::OpenFile;
  request.title = utf8(title);
  request.canCreateFolders = true;
  // The bytes in path are UTF-8. Going through u8string makes filesystem read them as such, not in
  // the platform's narrow encoding.
  if (!path.empty()) request.directory = std::filesystem::path(std::u8string(path.begin(), path.end()));
  std::optional<std::filesystem::path> chosen;
  try {
    chosen = ak::Application::shared().runPanel(request);
  } catch (...) {
    return false;
  }
  if (!chosen || chosen->empty()) return false;
  const std::u8string text = chosen->u8string();
  path.assign(text.begin(), text.end());
  return true;
}

// The dialog argument is ignored. An empty result covers both a cancelled panel and a failed one,
// so callers cannot tell them apart.
std::optional<std::filesystem::path> BrowseForFolder(std::filesystem::path const& start, CGenericDialog*,
                                                     std::wstring_view title) {
  FileAndFolderBrowser browser;
  const std::u8string from = start.u8string();
  browser.path.assign(from.begin(), from.end());
  if (!browser.Browse(true, title)) return std::nullopt;
  return std::filesystem::path(std::u8string(browser.path.begin(), browser.path.end()));
}

VT_NAMESPACE_END

#endif
