// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <algorithm>
#include <cmath>
#include <new>

#include "platform/appkit_widgets.h"
#include "platform/utf8.h"
#include "regular_file.h"

namespace vtplatform::appkit {

namespace {

std::string utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) vtplatform::unicode::AppendUtf8(out, static_cast<std::uint32_t>(c));
  return out;
}

// Characters above U+FFFF become surrogate pairs: U+1F600 leaves v = 0xF600, giving D800 + 0x3D =
// D83D and DC00 + 0x200 = DE00.
std::u16string utf16(std::u32string_view text) {
  std::u16string out;
  for (char32_t c : text) {
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      out.push_back(char16_t(0xD800 + (v >> 10)));
      out.push_back(char16_t(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

}  // namespace

// ---- TextField ----

TextField::TextField(Rect frame) : View(frame) {
  setDrawHandler([this](graphics::Context& c, Rect) { paint(c); });
}

void TextField::setStringValue(std::u32string text) {
  _text = std::move(text);
  // Fits the old selection to the new text: {8, 2} on a text of five characters becomes {5, 0}.
  setSelectedRange(_selection);
  setNeedsDisplay();
}

void TextField::setSelectedRange(TextRange range) {
  // The location is limited first, because the next line subtracts it from the size and the
  // unsigned result would wrap if it were larger. With five characters, {3, 10} becomes {3, 2}.
  range.location = std::min(range.location, _text.size());
  range.length = std::min(range.length, _text.size() - range.location);
  _selection = range;
}

void TextField::setSecure(bool secure) {
  _secure = secure;
  setNeedsDisplay();
}

std::u32string TextField::displayedText() const {
  // One bullet per character keeps the length equal, so selection positions fit the shown text as
  // well as the real one.
  return _secure ? std::u32string(_text.size(), U'\u2022') : _text;
}

bool TextField::copySelection() {
  // A secure field refuses, so its hidden text does not reach the pasteboard from here.
  if (_secure || _selection.length == 0) return false;
  return Application::shared().backend().setPasteboardText(utf16(_text.substr(_selection.location, _selection.length)));
}

// Returns true when the key was used up and false when it is left for others. After each change
// the selection collapses to a caret at the new position.
bool TextField::editKey(Event const& e) {
  if (e.type != EventType::KeyDown) return false;
  const bool command = (e.modifiers & kCommandKey) != 0;
  // The key counts as handled even when there was nothing to copy.
  if (command && e.keyCode == 8) return copySelection() || true;
  if (e.keyCode == keys::kLeft || e.keyCode == keys::kRight) {
    // With a selection, an arrow only collapses it to the side it points to: {2, 3} goes to 2 with
    // left and to 5 with right. Without one the caret moves by one, stopping at both ends.
    std::size_t at = _selection.location + (e.keyCode == keys::kRight ? _selection.length : 0);
    if (_selection.length == 0) {
      if (e.keyCode == keys::kLeft && at > 0) --at;
      if (e.keyCode == keys::kRight && at < _text.size()) ++at;
    }
    setSelectedRange({at, 0});
    setNeedsDisplay();
    return true;
  }
  // Stands after the copy and arrow handling, so those still work in a field that cannot be
  // edited.
  if (!_editable || command) return false;
  std::size_t at = _selection.location;
  if (e.keyCode == keys::kDelete || e.keyCode == keys::kForwardDelete) {
    if (_selection.length > 0) {
      _text.erase(at, _selection.length);
    } else if (e.keyCode == keys::kDelete && at > 0) {
      // The caret steps back first, so it ends where the removed character stood; at the very
      // start nothing is removed.
      _text.erase(--at, 1);
    } else if (e.keyCode == keys::kForwardDelete && at < _text.size()) {
      _text.erase(at, 1);
    }
  } else {
    std::u32string typed;
    for (char32_t c : e.characters)
      if (c >= 0x20 && c != 0x7F) typed.push_back(c);
    // Keys that bring only control characters change nothing and are reported as unhandled.
    if (typed.empty()) return false;
    // Replaces the selection; with length 0 this is a plain insertion at the caret.
    _text.replace(at, _selection.length, typed);
    at += typed.size();
  }
  setSelectedRange({at, 0});
  setNeedsDisplay();
  return true;
}

bool TextField::isFirstResponder() const {
  Window* w = window();
  return w && w->firstResponder() == this;
}

void TextField::paint(graphics::Context& c) {
  const Rect b = bounds();
  c.beginPath();
  c.addRect(b);
  c.fill({1, 1, 1, 1});
  c.beginPath();
  // Inset by half the line width, so the border falls wholly inside the bounds.
  c.addRect({0.5, 0.5, b.width - 1, b.height - 1});
  c.setLineWidth(1);
  c.stroke(isFirstResponder() ? Color{0.23, 0.51, 0.96, 1} : Color{0.6, 0.6, 0.6, 1});
  graphics::TextStyle style;
  style.points = 12;
  const std::u32string shown = displayedText();
  if (isFirstResponder() && _selection.length > 0) {
    // Measured on the shown text and not on _text, so that in a secure field the highlight lies
    // under the bullets. The text before the selection gives its left edge.
    const double x0 = graphics::MeasureText(utf8(shown.substr(0, _selection.location)), style).width;
    const double w = graphics::MeasureText(utf8(shown.substr(_selection.location, _selection.length)), style).width;
    c.beginPath();
    c.addRect({3 + x0, 2, w, b.height - 4});
    c.fill({0.7, 0.82, 1, 1});
  }
  c.drawText(utf8(shown), style, {3, 2, std::max(0.0, b.width - 6), std::max(0.0, b.height - 4)}, {0, 0, 0, 1});
}

// ---- ProgressIndicator ----

ProgressIndicator::ProgressIndicator(Rect frame) : View(frame) {
  setDrawHandler([this](graphics::Context& c, Rect) {
    const Rect b = bounds();
    c.beginPath();
    c.addRoundedRect(b, 3, 3);
    c.fill({0.82, 0.82, 0.82, 1});
    const double w = b.width * fraction();
    if (w > 0) {
      c.beginPath();
      c.addRoundedRect({0, 0, w, b.height}, 3, 3);
      c.fill({0.23, 0.51, 0.96, 1});
    }
  });
}

double ProgressIndicator::fraction() const {
  // Written as a negation so that NaN limits also end here, besides an empty or reversed range; it
  // also keeps the division below from dividing by zero. A value of 30 between 20 and 40 gives
  // 0.5.
  if (!(_max > _min)) return 0;
  return std::clamp((_value - _min) / (_max - _min), 0.0, 1.0);
}

void ProgressIndicator::display() {
  setNeedsDisplay();
  // Has the window draw what is pending now; without a window the view only stays marked.
  if (Window* w = window()) w->displayIfNeeded();
}

// ---- RichText ----

std::u32string RichText::plainText() const {
  std::u32string out;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    // The newline goes between paragraphs, so the text has none at its end on their account.
    if (i) out.push_back(U'\n');
    for (TextRun const& run : paragraphs[i]) out += run.text;
  }
  return out;
}

RichTextView::RichTextView(Rect frame) : View(frame) {
  setDrawHandler([this](graphics::Context& c, Rect) { paint(c); });
}

bool RichTextView::readRTFFromFile(std::filesystem::path const& path) {
  // Emptied before reading, so after a failure the view shows no text instead of the previous
  // document.
  _text = {};
  setNeedsDisplay();
  std::string source;
  try {
    if (ReadRegularFile(path, kMaxRTFBytes, source) != 0) return false;
    // rfind with position 0 matches only at the start, so this asks whether the file begins with
    // the RTF opening.
    if (source.rfind("{\\rtf", 0) != 0) return false;
    _text = ParseRtf(source);
  } catch (std::bad_alloc const&) {
    // Running out of memory is treated as a failed read: the view is left empty and no exception
    // of this kind leaves the function.
    _text = {};
    return false;
  }
  return true;
}

void RichTextView::paint(graphics::Context& c) {
  const Rect b = bounds();
  c.beginPath();
  c.addRect(b);
  c.fill(_background);
  // A container width above 0 takes the place of the view's own; 8 is taken off for a margin of 4
  // on each side.
  const double width = std::max(0.0, (_containerWidth > 0 ? _containerWidth : b.width) - 8);
  double y = 4;
  for (auto const& paragraph : _text.paragraphs) {
    std::string line;
    graphics::TextStyle style;
    style.wrap = true;
    // The first run sets size and weight for the whole paragraph, which is measured and drawn as
    // one string.
    if (!paragraph.empty()) {
      // NaN and sizes the drawing library cannot set become its nearest size.
      const double points = paragraph.front().points;
      style.points = std::isnan(points) ? kMinTextPoints : std::clamp(points, kMinTextPoints, kMaxTextPoints);
      style.bold = paragraph.front().bold;
    }
    for (TextRun const& run : paragraph) line += utf8(run.text);
    // An empty paragraph still takes a line's height, at 12 points 12 * 1.2 = 14.4.
    const double h = line.empty() ? style.points * 1.2 : graphics::MeasureText(line, style, width).height;
    if (!line.empty()) c.drawText(line, style, {4, y, width, h}, _textColor);
    y += h;
    // What follows would start below the view's bottom edge, so measuring it is spared.
    if (y > b.height) break;
  }
}

// ---- ScrollView ----

ScrollView::ScrollView(Rect frame) : View(frame) {
  setDrawHandler([this](graphics::Context& c, Rect) {
    if (!_vertical) return;
    const Rect b = bounds();
    c.beginPath();
    c.addRect({b.width - kScrollerWidth, 0, kScrollerWidth, b.height});
    c.fill({0.95, 0.95, 0.95, 1});
  });
}

// The scroll view owns its document view, which must therefore come from new and not be deleted
// elsewhere while it is set.
ScrollView::~ScrollView() { delete _document; }

void ScrollView::setDocumentView(View* view) {
  // Setting the same view again must stop here, or it would be deleted and then added. Null is
  // allowed and just removes the old document.
  if (view == _document) return;
  delete _document;
  _document = view;
  if (view) addSubview(view);
}

Size ScrollView::contentSize() const {
  const Rect f = frame();
  // The scroller takes its width only when shown, and a frame narrower than it gives 0, not a
  // negative width.
  return {std::max(0.0, f.width - (_vertical ? kScrollerWidth : 0)), f.height};
}

}  // namespace vtplatform::appkit
