// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// What the installer's build of the declarative layer has beyond the base:
// the rich-text, picture and read-only text leaves, the three-button
// question and the file and folder chooser. Installer build only.

#include "foundation/namespace.h"

#if defined(VT_INSTALLER_BUILD)

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/namespace.h"
#include "toolkit/static_widgets.h"
#include "toolkit/ux2_dialogs.h"

VT_NAMESPACE_BEGIN

namespace ux2 {

// Shows an RTF file; the caller names it with ShowResource on the backer.
class RTFControl : public Control {
 public:
  class BackerRTF : public CRichEdit {
   public:
    BackerRTF(CGenericControl* parent, const wchar_t* text) : CRichEdit(parent, text) {}
    ~BackerRTF() override;
    RTFControl* _element = nullptr;
  };
  explicit RTFControl(wchar_t const* text) : _text(text ? text : L"") {}
  ~RTFControl() override;
  bool attach();
  BackerRTF* backer() const { return static_cast<BackerRTF*>(_control); }

 private:
  std::wstring _text;
};

// A box that shows a bundle picture once its id is set and the picture
// flag is on.
class StaticBox : public Control {
 public:
  class BackerStaticBox : public CStaticBox {
   public:
    BackerStaticBox(CGenericControl* parent, const wchar_t* text) : CStaticBox(parent, text) {}
    ~BackerStaticBox() override;
    void OnDraw(ControlDraw* dc) override;
    void SetPicture(int id) {
      _pictureId = id;
      _picture = id != 0;
    }
    int _pictureId = 0;
    bool _picture = false;
    StaticBox* _element = nullptr;
  };
  explicit StaticBox(wchar_t const* text) : _text(text ? text : L"") {}
  ~StaticBox() override;
  bool attach();
  BackerStaticBox* backer() const { return static_cast<BackerStaticBox*>(_control); }

 private:
  std::wstring _text;
};

// Read-only text in font 4; style 1 is multi-line, anything else one line.
class TextControl : public Control {
 public:
  enum Style : int { SingleLine = 0, MultiLine = 1 };
  class BackerText : public CTextBox {
   public:
    BackerText(CGenericControl* parent, const wchar_t* text) : CTextBox(parent, text) {}
    ~BackerText() override;
    TextControl* _element = nullptr;
  };
  TextControl(wchar_t const* text, int style) : _text(text ? text : L""), _style(style) {}
  ~TextControl() override;
  bool attach();
  BackerText* backer() const { return static_cast<BackerText*>(_control); }

 private:
  std::wstring _text;
  int _style;
};

}  // namespace ux2

// An alert with `message`, `details` as its informative text and the three
// buttons in order: 0 for the first, 1 for the second, 2 otherwise. The
// title is not shown (alerts have none).
int MessageBoxYesNoCancel(std::wstring_view title, std::wstring_view message, std::wstring_view details,
                          std::wstring_view first, std::wstring_view second, std::wstring_view third);

// One path in UTF-8: where Browse starts, then what it chose.
class FileAndFolderBrowser {
 public:
  // An open panel for one folder (`folders`) or one file, folders
  // creatable; false when cancelled or nothing was chosen (path unchanged).
  bool Browse(bool folders, std::wstring_view title);
  std::string path;
};

// The chosen folder from `start`; nothing when cancelled. The parent is not
// used.
std::optional<std::filesystem::path> BrowseForFolder(std::filesystem::path const& start, CGenericDialog* parent,
                                                     std::wstring_view title);

VT_NAMESPACE_END

#endif
