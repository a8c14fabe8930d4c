// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "drawn_button.h"
#include "platform/appkit_drawn.h"
#include "platform/utf8.h"
#include "regular_file.h"

namespace vtplatform::appkit {

namespace {

namespace gfx = graphics;

constexpr Color kFace{0.93, 0.93, 0.93, 1};
constexpr Color kText{0.1, 0.1, 0.1, 1};
constexpr Color kDim{0.45, 0.45, 0.45, 1};
constexpr Color kAccent{0.16, 0.44, 0.86, 1};
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kEdge{0.62, 0.62, 0.62, 1};
constexpr double kMargin = 20, kButtonHeight = 24, kButtonGap = 12;

gfx::TextStyle style(double points, bool bold = false, gfx::TextAlign align = gfx::TextAlign::Left,
                     bool wrap = false) {
  gfx::TextStyle s;
  s.family = "System";
  s.points = points;
  s.bold = bold;
  s.align = align;
  s.wrap = wrap;
  return s;
}

// Keys that reach the window: the caller's.
class Keys : public WindowDelegate {
 public:
  std::function<bool(Event const&)> onKey;
  // Other key events, and all keys while `onKey` is unset, are reported as not handled.
  bool windowKeyEvent(Window&, Event const& e) override { return e.type == EventType::KeyDown && onKey && onKey(e); }
};

bool isReturn(Event const& e) { return e.keyCode == keys::kReturn || e.keyCode == 76; }

// Centred on the main screen's visible frame.
void centre(Window& w) {
  w.center();
  w.setLevel(kModalPanelLevel);
}

std::string lower(std::string s) {
  // Works byte by byte; taking each as unsigned char matters because tolower is undefined for
  // negative values.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return s;
}

// A file or folder panel over one folder at a time. list() reads `_folder` into `_entries`; mouse
// and keys go through select(), open() and confirm(), which move to another folder or call
// finish(). That stores the answer and stops the modal loop run() is waiting in.
class Panel : public EventHandler {
 public:
  static constexpr double kWidth = 520, kRow = 20, kListTop = 36, kListHeight = 240;

  explicit Panel(PanelRequest const& request) : _request(request) {
    // Lowered once here and compared in allowed() without the dot, so an entry must read "txt",
    // not ".txt".
    for (auto const& e : request.allowedExtensions) _extensions.push_back(lower(e));
    _name = request.fileName;
    // With an error code, a folder that cannot be examined counts as absent instead of throwing,
    // and the next choice is tried: the request's, then HOME, then the root.
    std::error_code ec;
    if (request.directory && std::filesystem::is_directory(*request.directory, ec))
      _folder = *request.directory;
    else if (char const* home = std::getenv("HOME"); home && std::filesystem::is_directory(home, ec))
      _folder = home;
    else
      _folder = "/";
    // Last, since it reads the folder and extensions set above. `_window` is still null here,
    // which list() allows for.
    list();
  }

  std::optional<std::filesystem::path> run() {
    const bool saving = _request.kind == PanelKind::Save;
    const double listBottom = kListTop + kListHeight;
    const double nameTop = listBottom + 10;
    // The list ends at 276. Saving puts the name at 286 and the buttons at 328, in a window 366
    // high; without the name row the buttons are at 290 and the height is 328.
    const double buttonsTop = (saving ? nameTop + 28 : listBottom) + 14;
    Window window({0, 0, kWidth, buttonsTop + kButtonHeight + 14}, kTitled | kClosable);
    _window = &window;
    window.setBackgroundColor(kFace);
    std::string title = _request.title;
    if (title.empty()) title = saving ? "Save" : _request.kind == PanelKind::OpenFolder ? "Choose a Folder" : "Open";
    window.setTitle(title);
    centre(window);
    // Reads `_folder` and `_name` afresh at each drawing, so whoever changes them only has to mark
    // the content view for display.
    window.contentView()->setDrawHandler([this, saving, nameTop](gfx::Context& c, Rect) {
      c.drawText(_folder.string(), style(12, true), {12, 10, kWidth - 24, 18}, kText);
      if (saving) {
        c.drawText("Save As:", style(12), {12, nameTop + 3, 70, 18}, kText);
        c.addRect({86.5, nameTop + 0.5, kWidth - 98 - 1, 22});
        c.fill(kWhite);
        c.addRect({86.5, nameTop + 0.5, kWidth - 98 - 1, 22});
        c.stroke(kEdge);
        // The bar stands for the cursor, always at the end, as key() edits the name only there.
        c.drawText(_name + "|", style(12), {92, nameTop + 3, kWidth - 110, 18}, kText);
      }
    });
    _listView.setFrame({12, kListTop, kWidth - 24, kListHeight});
    _listView.setEventHandler(this);
    _listView.setDrawHandler([this](gfx::Context& c, Rect) { drawList(c); });
    window.contentView()->addSubview(&_listView);

    Application& app = Application::shared();
    const std::string action = saving ? "Save" : _request.kind == PanelKind::OpenFolder ? "Choose" : "Open";
    drawn::Button ok(action, true, [this] { confirm(); });
    drawn::Button cancel("Cancel", false, [&app] { app.abortModal(); });
    const double okWidth = drawn::Button::WidthFor(action), cancelWidth = drawn::Button::WidthFor("Cancel");
    ok.view.setFrame({kWidth - kMargin - okWidth, buttonsTop, okWidth, kButtonHeight});
    // Placed from the right edge: if both buttons have the minimum width of 82, the action is at
    // 418 and Cancel at 324.
    cancel.view.setFrame({kWidth - kMargin - okWidth - kButtonGap - cancelWidth, buttonsTop, cancelWidth, kButtonHeight});
    window.contentView()->addSubview(&cancel.view);
    window.contentView()->addSubview(&ok.view);

    struct Delegate : Keys {
      bool windowShouldClose(Window&) override {
        Application::shared().abortModal();
        // The close box only ends the modal loop; run() takes the window off the screen itself.
        return false;
      }
    } keys;
    keys.onKey = [this, saving](Event const& e) { return key(e, saving); };
    window.setDelegate(&keys);
    // Only finish() fills this, so every way out through abortModal() returns nothing.
    _answer.reset();
    app.runModal(window);
    window.orderOut();
    // The window is a local of run(), so the pointer must not outlive it.
    _window = nullptr;
    return _answer;
  }

  bool handleEvent(View&, Event const& e, Point local) override {
    if (e.type == EventType::ScrollWheel) {
      // One unit of wheel movement is three rows; a positive delta goes towards the start of the
      // list.
      scrollBy(-e.deltaY * 3);
      return true;
    }
    if (e.type != EventType::MouseDown) return e.type == EventType::MouseUp;
    // With `_top` at 5, a click at y 45 falls in the third visible row, so 2 + 5 = 7.
    const int row = static_cast<int>(std::floor(local.y / kRow)) + _top;
    // A click below the last entry is taken but leaves the selection as it was.
    if (row < 0 || row >= static_cast<int>(_entries.size())) return true;
    select(row);
    if (e.clickCount == 2) open(row);
    return true;
  }

 private:
  struct Entry {
    std::string name;
    bool folder;
  };

  bool allowed(std::filesystem::path const& file) const {
    // A folder panel shows no files; list() adds folders without asking here.
    if (_request.kind == PanelKind::OpenFolder) return false;
    if (_extensions.empty()) return true;
    std::string ext = file.extension().string();
    // "Photo.JPG" is compared as "jpg". A file with no extension stays "" and passes only if the
    // request lists an empty one.
    if (!ext.empty()) ext = lower(ext.substr(1));
    return std::find(_extensions.begin(), _extensions.end(), ext) != _extensions.end();
  }

  void list() {
    _entries.clear();
    // The way up comes first and is left out at the root, which has no parent to go to.
    if (_folder.has_parent_path() && _folder != _folder.root_path()) _entries.push_back({"..", true});
    std::vector<Entry> folders, files;
    std::error_code ec;
    // An error ends the loop quietly: a folder that cannot be read shows just "..", and one that
    // fails midway shows what was read so far.
    for (std::filesystem::directory_iterator it(_folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      // A separate error code, so one entry that cannot be examined does not end the whole
      // listing; it is then treated as a file.
      std::error_code kind;
      if (it->is_directory(kind))
        folders.push_back({name, true});
      else if (allowed(it->path()))
        files.push_back({name, false});
    }
    auto byName = [](Entry const& a, Entry const& b) { return a.name < b.name; };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    _entries.insert(_entries.end(), folders.begin(), folders.end());
    _entries.insert(_entries.end(), files.begin(), files.end());
    // The selection and scroll position are indexes into the previous listing and mean nothing in
    // the new one.
    _selected = -1;
    _top = 0;
    _listView.setNeedsDisplay();
    if (_window) _window->contentView()->setNeedsDisplay();
  }

  int visibleRows() const { return static_cast<int>(kListHeight / kRow); }

  void scrollBy(double rows) {
    // Twelve rows fit, so 30 entries scroll to 18 at most and a list that fits stays at 0.
    const int most = std::max(0, static_cast<int>(_entries.size()) - visibleRows());
    _top = std::clamp(_top + static_cast<int>(std::lround(rows)), 0, most);
    _listView.setNeedsDisplay();
  }

  void select(int row) {
    _selected = row;
    if (row < _top) _top = row;
    // Scrolls just far enough: selecting row 15 from the top makes row 4 the first one shown.
    if (row >= _top + visibleRows()) _top = row - visibleRows() + 1;
    // When saving, picking a file takes over its name; picking a folder keeps what was typed.
    if (row >= 0 && !_entries[row].folder && _request.kind == PanelKind::Save) {
      _name = _entries[row].name;
      if (_window) _window->contentView()->setNeedsDisplay();
    }
    _listView.setNeedsDisplay();
  }

  void open(int row) {
    // A copy, because list() clears `_entries` while the entry's name is still in use.
    Entry const e = _entries[row];
    if (e.folder) {
      _folder = e.name == ".." ? _folder.parent_path() : _folder / e.name;
      list();
      return;
    }
    if (_request.kind == PanelKind::OpenFile) finish(_folder / e.name);
    // By way of confirm(), so a double click on an existing file also brings up the question about
    // replacing it. select() has already put its name in `_name`.
    if (_request.kind == PanelKind::Save) confirm();
  }

  void confirm() {
    switch (_request.kind) {
      case PanelKind::OpenFile:
        if (_selected >= 0) open(_selected);
        break;
      case PanelKind::OpenFolder:
        // With nothing selected, or "..", the answer is the folder being shown.
        if (_selected >= 0 && _entries[_selected].name != "..")
          finish(_folder / _entries[_selected].name);
        else
          finish(_folder);
        break;
      case PanelKind::Save:
        // A selected folder is entered first, whatever the name says; list() then clears the
        // selection, so a second confirm can save there.
        if (_selected >= 0 && _entries[_selected].folder) {
          open(_selected);
        } else if (!_name.empty() && _name.find('/') == std::string::npos) {
          // A file that exists is replaced only when the user says so;
          // otherwise the panel stays for another name.
          const std::filesystem::path file = SavePanelFile(_request, _folder / _name);
          if (NameTaken(file) && RunDrawnAlert(ReplaceQuestion(file)) != kAlertFirstButton) return;
          finish(file);
        }
        break;
    }
  }

  void finish(std::filesystem::path path) {
    // Stored before the loop is stopped, as run() returns it once runModal() ends.
    _answer = std::move(path);
    Application::shared().stopModal();
  }

  bool key(Event const& e, bool saving) {
    if (isReturn(e)) {
      confirm();
      return true;
    }
    if (e.keyCode == keys::kEscape) {
      Application::shared().abortModal();
      return true;
    }
    const int count = static_cast<int>(_entries.size());
    if (e.keyCode == keys::kDown && count) {
      // From no selection, -1, both Down and Up go to row 0. At either end the selection stays
      // put.
      select(std::min(count - 1, _selected + 1));
      return true;
    }
    if (e.keyCode == keys::kUp && count) {
      select(std::max(0, _selected - 1));
      return true;
    }
    if (!saving) return false;
    if (e.keyCode == keys::kDelete) {
      while (!_name.empty() && (static_cast<unsigned char>(_name.back()) & 0xC0) == 0x80) _name.pop_back();
      // The loop has dropped the UTF-8 continuation bytes and this drops the lead byte, so one
      // character goes at a time: for "é", first A9 and then C3.
      if (!_name.empty()) _name.pop_back();
    } else if (!(e.modifiers & (kCommandKey | kControlKey))) {
      bool typed = false;
      for (char32_t ch : e.characters)
        if (ch >= 0x20 && ch != 0x7f && (ch < 0xF700 || ch > 0xF8FF)) {
          unicode::AppendUtf8(_name, ch);
          typed = true;
        }
      if (!typed) return false;
    } else {
      return false;
    }
    _window->contentView()->setNeedsDisplay();
    return true;
  }

  void drawList(gfx::Context& c) {
    const Rect b = _listView.bounds();
    c.addRect(b);
    c.fill(kWhite);
    for (int i = 0; i < visibleRows() && _top + i < static_cast<int>(_entries.size()); ++i) {
      Entry const& e = _entries[_top + i];
      const Rect row{0, i * kRow, b.width, kRow};
      const bool selected = _top + i == _selected;
      if (selected) {
        c.addRect(row);
        c.fill(kAccent);
      }
      // The slash is for show only; the entry's name stays without it, as open() joins it to the
      // path.
      const std::string text = e.folder && e.name != ".." ? e.name + "/" : e.name;
      c.drawText(text, style(12, e.folder), {8, row.y + 2, b.width - 16, kRow - 2}, selected ? kWhite : e.folder ? kText : kDim);
    }
    // Drawn last, because the fill of a selected row spans the full width and would cover the
    // border.
    c.addRect({0.5, 0.5, b.width - 1, b.height - 1});
    c.stroke(kEdge);
  }

  PanelRequest const& _request;
  std::vector<std::string> _extensions;
  std::filesystem::path _folder;
  std::vector<Entry> _entries;
  int _selected = -1, _top = 0;
  std::string _name;
  View _listView;
  Window* _window = nullptr;
  std::optional<std::filesystem::path> _answer;
};

}  // namespace

std::optional<std::filesystem::path> RunDrawnPanel(PanelRequest const& request) {
  gfx::UseFonts();
  Panel panel(request);
  return panel.run();
}

}  // namespace vtplatform::appkit
