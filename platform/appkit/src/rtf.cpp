// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// A reader of RTF's text: groups, control words and control symbols.

#include <cctype>
#include <optional>
#include <string>
#include <utility>

#include "platform/appkit_widgets.h"

namespace vtplatform::appkit {

namespace {

// Windows-1252 for 0x80 to 0x9F; the rest of the byte range is Latin-1.
char32_t cp1252(unsigned char b) {
  static const char32_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  // Example: 0x93 picks entry 0x13 of the table, U+201C; 0xE9 is outside the table's range and
  // becomes U+00E9 unchanged.
  return (b >= 0x80 && b <= 0x9F) ? high[b - 0x80] : char32_t(b);
}

// Returns -1 for anything but a hex digit, so callers test for >= 0 before using the value.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Destinations whose text is not part of the document.
bool skippedDestination(std::string const& word) {
  // Compared as whole words, and looked up only for the first control word of a group.
  static const char* const names[] = {"fonttbl", "colortbl", "stylesheet", "info",     "pict",      "header",
                                      "footer",  "headerl",  "headerr",    "footerl",  "footerr",   "object",
                                      "listtable", "listoverridetable", "revtbl", "rsidtbl", "generator",
                                      "xmlnstbl", "themedata", "datastore", "latentstyles", "filetbl", "fldinst"};
  for (const char* n : names)
    if (word == n) return true;
  return false;
}

// The settings in force at one point of the text. An opening brace saves a copy and the closing
// brace brings it back, so a change made inside a group ends with it; skip thereby also covers
// groups nested in a skipped one.
struct State {
  bool bold = false, italic = false;
  double points = 12;
  int uc = 1;  // fallback characters after \uN
  bool skip = false;
};

// Reads the source once from front to back. run() splits it into braces, control words, symbols
// and plain bytes; emit() gathers characters into runs of one style, and paragraph() closes the
// gathered runs. run() moves the result out, so a Reader serves for one call.
class Reader {
 public:
  explicit Reader(std::string_view s) : _s(s) {}

  RichText run() {
    std::vector<State> stack;
    State st;
    bool destinationNext = false;  // after \*: the next control word names an ignorable destination
    bool groupStart = false;
    int fallback = 0;  // characters still to drop after \uN
    while (_i < _s.size()) {
      const char c = _s[_i];
      if (c == '{') {
        ++_i;
        stack.push_back(st);
        groupStart = true;
        // Fallback characters do not reach across a brace, so a short fallback cannot eat text
        // from another group.
        fallback = 0;
        continue;
      }
      if (c == '}') {
        ++_i;
        if (stack.empty()) break;  // a brace no group opened
        st = stack.back();
        stack.pop_back();
        if (stack.empty()) break;  // the document's group closed: the rest is not RTF
        groupStart = false;
        fallback = 0;
        continue;
      }
      if (c == '\\') {
        ++_i;
        // A backslash as the very last byte starts nothing.
        if (_i >= _s.size()) break;
        const char n = _s[_i];
        if (std::isalpha(static_cast<unsigned char>(n))) {
          std::string word;
          while (_i < _s.size() && std::isalpha(static_cast<unsigned char>(_s[_i]))) word.push_back(_s[_i++]);
          std::optional<long> param;
          bool negative = false;
          // The minus is taken only when a digit follows; in "\b-x" it stays in the source and is
          // read as text.
          if (_i < _s.size() && _s[_i] == '-' && _i + 1 < _s.size() && std::isdigit(static_cast<unsigned char>(_s[_i + 1]))) {
            negative = true;
            ++_i;
          }
          if (_i < _s.size() && std::isdigit(static_cast<unsigned char>(_s[_i]))) {
            long v = 0;
            int digits = 0;
            while (_i < _s.size() && std::isdigit(static_cast<unsigned char>(_s[_i]))) {
              // Digits after the tenth no longer change the value but are still consumed, or they
              // would show up as text.
              if (digits++ < 10) v = v * 10 + (_s[_i] - '0');
              ++_i;
            }
            param = negative ? -v : v;
          }
          if (_i < _s.size() && _s[_i] == ' ') ++_i;  // the delimiter belongs to the word
          const bool wasGroupStart = groupStart;
          groupStart = false;
          if (destinationNext || (wasGroupStart && skippedDestination(word))) {
            destinationNext = false;
            // The destination word itself is not carried out. The flag lasts until the closing
            // brace restores the saved state.
            st.skip = true;
            continue;
          }
          if (word == "u" && param) {
            long v = *param;
            // The parameter is a signed 16-bit number in the source, so larger code units are
            // written as negatives: -3913 + 65536 = 61623, which is U+F0B7.
            if (v < 0) v += 65536;
            if (!st.skip) emitUnit(static_cast<char16_t>(v & 0xFFFF), st);
            fallback = st.uc;
            continue;
          }
          if (fallback > 0) {  // a control word counts as one fallback character
            --fallback;
            continue;
          }
          control(word, param, st);
          continue;
        }
        ++_i;
        groupStart = false;
        if (n == '*') {
          destinationNext = true;
          continue;
        }
        if (n == '\'') {
          // Stays -1 unless two hex digits follow. "\'93" gives 9 * 16 + 3 = 147, which cp1252
          // maps to U+201C.
          int value = -1;
          if (_i + 1 < _s.size() && hexDigit(_s[_i]) >= 0 && hexDigit(_s[_i + 1]) >= 0)
            value = hexDigit(_s[_i]) * 16 + hexDigit(_s[_i + 1]);
          if (value >= 0)
            _i += 2;
          else if (_i < _s.size() && hexDigit(_s[_i]) >= 0)
            ++_i;  // a cut escape drops its digit
          // The whole escape counts as one fallback character, and its digits are already consumed
          // at this point.
          if (fallback > 0) {
            --fallback;
            continue;
          }
          if (value >= 0 && !st.skip) emit(cp1252(static_cast<unsigned char>(value)), st);
          continue;
        }
        if (fallback > 0) {
          --fallback;
          continue;
        }
        if (st.skip) continue;
        if (n == '\\' || n == '{' || n == '}') emit(char32_t(n), st);
        else if (n == '~') emit(U'\u00A0', st);
        else if (n == '_') emit(U'\u2011', st);
        else if (n == '\n' || n == '\r') paragraph();
        continue;  // \- (optional hyphen) and unknown symbols give nothing
      }
      ++_i;
      groupStart = false;
      // Raw line breaks only lay out the source: they are no text and do not use up a fallback
      // character.
      if (c == '\r' || c == '\n') continue;
      if (fallback > 0) {
        --fallback;
        continue;
      }
      if (st.skip) continue;
      emit(cp1252(static_cast<unsigned char>(c)), st);
    }
    // The input may end right after a high surrogate; it must go into _current before the last
    // paragraph is stored.
    flushHighSurrogate();
    // Text after the last paragraph mark still forms a paragraph. A source that gave neither text
    // nor marks yields no paragraphs at all.
    if (!_current.empty() || _out.paragraphs.size() > 0 || _any) _out.paragraphs.push_back(std::move(_current));
    // A document that ends with \par has no empty last paragraph.
    if (!_out.paragraphs.empty() && _out.paragraphs.back().empty() && _endedWithPar) _out.paragraphs.pop_back();
    return std::move(_out);
  }

 private:
  // st is the loop's own state, so style words act on all text up to the end of the group. Words
  // that yield text check skip first, and unknown words give nothing.
  void control(std::string const& word, std::optional<long> param, State& st) {
    if (word == "par" || word == "sect" || word == "page") {
      if (!st.skip) paragraph();
    } else if (word == "line") {
      if (!st.skip) emit(U'\n', st);
    } else if (word == "tab") {
      if (!st.skip) emit(U'\t', st);
    } else if (word == "b") {
      // A bare word or a nonzero parameter turns the style on, and 0 turns it off: "\b" and "\b1"
      // against "\b0".
      st.bold = !param || *param != 0;
    } else if (word == "i") {
      st.italic = !param || *param != 0;
    } else if (word == "fs") {
      // The parameter counts half points, so "\fs24" is 12 points; zero and negative sizes leave
      // the old one.
      if (param && *param > 0) st.points = double(*param) / 2;
    } else if (word == "plain") {
      st.bold = st.italic = false;
      st.points = 12;
    } else if (word == "uc") {
      if (param && *param >= 0) st.uc = static_cast<int>(*param);
    } else if (word == "emdash") {
      if (!st.skip) emit(U'\u2014', st);
    } else if (word == "endash") {
      if (!st.skip) emit(U'\u2013', st);
    } else if (word == "bullet") {
      if (!st.skip) emit(U'\u2022', st);
    } else if (word == "lquote" || word == "rquote") {
      if (!st.skip) emit(word == "lquote" ? U'\u2018' : U'\u2019', st);
    } else if (word == "ldblquote" || word == "rdblquote") {
      if (!st.skip) emit(word == "ldblquote" ? U'\u201C' : U'\u201D', st);
    }
    _endedWithPar = word == "par";
  }

  // A high surrogate waits for the low one that must come next; anything
  // else in its place leaves it alone, shown as U+FFFD where it stood.
  void emitUnit(char16_t u, State const& st) {
    if (u >= 0xDC00 && u <= 0xDFFF && _high) {
      const char32_t high = _high->first;
      // Cleared before emit, which would otherwise flush it as U+FFFD in front of the joined
      // character.
      _high.reset();
      // D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      emit(0x10000 + ((high - 0xD800) << 10) + (char32_t(u) - 0xDC00), st);
      return;
    }
    flushHighSurrogate();
    if (u >= 0xD800 && u <= 0xDBFF) {
      _high = std::make_pair(u, st);
      return;
    }
    emit(u >= 0xDC00 && u <= 0xDFFF ? U'\uFFFD' : char32_t(u), st);
  }

  void flushHighSurrogate() {
    if (!_high) return;
    // Copied and cleared before emit, because emit calls this function again and would never
    // return while _high is set.
    const State st = _high->second;
    _high.reset();
    emit(U'\uFFFD', st);
  }

  void emit(char32_t c, State const& st) {
    flushHighSurrogate();
    _any = true;
    _endedWithPar = false;
    // Starts a new run only where the style changes, so neighbouring characters of equal style
    // share one TextRun.
    if (_current.empty() || _current.back().bold != st.bold || _current.back().italic != st.italic ||
        _current.back().points != st.points)
      _current.push_back(TextRun{{}, st.bold, st.italic, st.points});
    _current.back().text.push_back(c);
  }

  void paragraph() {
    flushHighSurrogate();
    _any = true;
    _out.paragraphs.push_back(std::move(_current));
    // A moved-from vector has no promised content, so it is emptied before the next paragraph uses
    // it.
    _current.clear();
  }

  // Only a view: the source must outlive the Reader.
  std::string_view _s;
  std::size_t _i = 0;
  RichText _out;
  std::vector<TextRun> _current;
  bool _any = false, _endedWithPar = false;
  std::optional<std::pair<char16_t, State>> _high;  // a high surrogate and the style it came in
};

}  // namespace

// The Reader lives for this one call, and the result holds its own text, so source need not be
// kept afterwards.
RichText ParseRtf(std::string_view source) { return Reader(source).run(); }

}  // namespace vtplatform::appkit
