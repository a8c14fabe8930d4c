// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Platform widgets that keep their own state and draw it: the text field,
// the progress indicator, and the scroll view holding a read-only rich-text
// view that shows an RTF file. Backend-neutral: a backend that shows real
// windows mirrors their state like any other view's.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit.h"

namespace vtplatform::appkit {

// A text range: start and length in characters.
struct TextRange {
  std::size_t location = 0, length = 0;
  friend bool operator==(TextRange const&, TextRange const&) = default;
};

class TextField : public View {
 public:
  explicit TextField(Rect frame);

  std::u32string const& stringValue() const { return _text; }
  // Keeps the selection within the new text.
  void setStringValue(std::u32string text);
  TextRange selectedRange() const { return _selection; }
  void setSelectedRange(TextRange range);
  bool isEditable() const { return _editable; }
  void setEditable(bool editable) { _editable = editable; }
  bool isSelectable() const { return _selectable; }
  void setSelectable(bool selectable) { _selectable = selectable; }
  // A secure field draws a bullet per character and never gives its text
  // to the pasteboard.
  bool isSecure() const { return _secure; }
  void setSecure(bool secure);
  // The selected text to the backend's pasteboard; false for a secure
  // field, an empty selection or a pasteboard that refused it.
  bool copySelection();
  bool isFirstResponder() const;
  // What the field draws as its text.
  std::u32string displayedText() const;
  // A key-down as the field edits: typed characters replace the selection,
  // Delete and Forward Delete remove it or one character, Left and Right
  // move the caret, Command-C copies. False for other keys, and for
  // editing keys while the field is not editable.
  bool editKey(Event const& event);

 private:
  void paint(graphics::Context& context);
  std::u32string _text;
  TextRange _selection;
  bool _editable = true, _selectable = true, _secure = false;
};

class ProgressIndicator : public View {
 public:
  explicit ProgressIndicator(Rect frame);
  double minValue() const { return _min; }
  void setMinValue(double v) { _min = v; }
  double maxValue() const { return _max; }
  void setMaxValue(double v) { _max = v; }
  double doubleValue() const { return _value; }
  void setDoubleValue(double v) { _value = v; }
  bool usesThreadedAnimation() const { return _threaded; }
  void setUsesThreadedAnimation(bool on) { _threaded = on; }
  // The filled share of the bar, 0 to 1; 0 for an empty range.
  double fraction() const;
  // Paints it into the window's backing store at once.
  void display();

 private:
  double _min = 0, _max = 100, _value = 0;
  bool _threaded = true;
};

// Text read from RTF: paragraphs of runs.
struct TextRun {
  std::u32string text;
  bool bold = false, italic = false;
  double points = 12;
  friend bool operator==(TextRun const&, TextRun const&) = default;
};
struct RichText {
  std::vector<std::vector<TextRun>> paragraphs;
  // Every paragraph's text, joined by line feeds.
  std::u32string plainText() const;
  bool empty() const { return paragraphs.empty(); }
};

// Reads RTF: groups, control words and symbols, paragraphs and line
// breaks, bold, italic and font sizes, \uN with its \ucN fallback,
// \'hh in Windows-1252, and the destinations that carry no text are
// skipped. Damaged input gives what could be read.
RichText ParseRtf(std::string_view source);

class RichTextView : public View {
 public:
  explicit RichTextView(Rect frame);
  // Replaces the text with the file's; false (and an empty view) when the
  // file cannot be read or is no RTF. Only a regular file of at most
  // kMaxRTFBytes is read (opened without waiting: a pipe or a device reads
  // as unreadable).
  bool readRTFFromFile(std::filesystem::path const& path);
  static constexpr std::uintmax_t kMaxRTFBytes = std::uintmax_t{16} << 20;
  // Each paragraph's size is drawn within these points.
  static constexpr double kMinTextPoints = 1, kMaxTextPoints = 1000;
  RichText const& text() const { return _text; }
  void setBackgroundColor(Color c) { _background = c; }
  Color backgroundColor() const { return _background; }
  void setTextColor(Color c) { _textColor = c; }
  Color textColor() const { return _textColor; }
  void setMinSize(Size s) { _minSize = s; }
  Size minSize() const { return _minSize; }
  void setContainerWidth(double w) { _containerWidth = w; }
  double containerWidth() const { return _containerWidth; }

 private:
  void paint(graphics::Context& context);
  RichText _text;
  Color _background{1, 1, 1, 1}, _textColor{0, 0, 0, 1};
  Size _minSize;
  double _containerWidth = 0;
};

// A scroll view with a vertical scroller and one document view.
class ScrollView : public View {
 public:
  static constexpr double kScrollerWidth = 15;
  explicit ScrollView(Rect frame);
  ~ScrollView() override;
  // Taken and owned.
  void setDocumentView(View* view);
  View* documentView() const { return _document; }
  bool hasVerticalScroller() const { return _vertical; }
  void setHasVerticalScroller(bool on) { _vertical = on; }
  // The frame less the scroller.
  Size contentSize() const;

 private:
  View* _document = nullptr;
  bool _vertical = false;
};

}  // namespace vtplatform::appkit
