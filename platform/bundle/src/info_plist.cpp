// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bundle.h"
#include "platform/utf8.h"

namespace vtplatform::bundle {

// Reads an XML property list into string pairs and looks them up by key. ParseInfoPlist() pulls
// tokens from a Lexer until the first dictionary starts, then takes a key and its value in turn,
// storing strings and skipping other values. readSimpleContent() and skipElement() advance the
// same Lexer, so each must be called right after the start tag it belongs to. Errors travel as Bad
// tokens or failed helper results, and end the loop with the pairs found so far.
std::optional<std::string> InfoDictionary::get(std::string_view key) const {
  auto it = _strings.find(std::string(key));
  if (it == _strings.end()) return std::nullopt;
  return it->second;
}

namespace {

// Decodes one entity body ("amp", "#38", "#x26"); false for anything else.
bool decodeEntity(std::string_view body, std::string& out) {
  if (body == "amp") return out.push_back('&'), true;
  if (body == "lt") return out.push_back('<'), true;
  if (body == "gt") return out.push_back('>'), true;
  if (body == "quot") return out.push_back('"'), true;
  if (body == "apos") return out.push_back('\''), true;
  if (body.size() < 2 || body[0] != '#') return false;
  const bool hex = body[1] == 'x' || body[1] == 'X';
  std::string_view digits = body.substr(hex ? 2 : 1);
  // Eight digits at most keep `cp` within 32 bits: the largest values are 0xFFFFFFFF and 99999999.
  if (digits.empty() || digits.size() > 8) return false;
  uint32_t cp = 0;
  for (char c : digits) {
    uint32_t d;
    if (c >= '0' && c <= '9') {
      d = static_cast<uint32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      d = static_cast<uint32_t>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      d = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    // For "#x26" this gives 2, then 2 * 16 + 6 = 38, which is '&'.
    cp = cp * (hex ? 16 : 10) + d;
  }
  // Zero, values beyond Unicode's range and surrogates are refused, so the entity stays in the
  // text as written.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  vtplatform::unicode::AppendUtf8(out, cp);
  return true;
}

// Character data with entities decoded; an unknown entity stays as written.
std::string decodeText(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '&') {
      const size_t semi = raw.find(';', i + 1);
      if (semi != std::string_view::npos && decodeEntity(raw.substr(i + 1, semi - i - 1), out)) {
        // The loop's own step then passes the ';'. When decoding fails only the '&' is copied, so
        // in "& &amp;" the second '&' still gets its turn.
        i = semi;
        continue;
      }
    }
    out.push_back(raw[i]);
  }
  return out;
}

// One step through the XML text: a start, end or empty-element tag, or text.
struct Token {
  enum Kind { Start, End, Empty, Text, Eof, Bad } kind = Eof;
  // A view into the Lexer's input, valid only as long as that text; `text` is a copy because
  // decoding may change it.
  std::string_view name;
  std::string text;
};

// Holds a view of the text, which must outlive it. A Bad token leaves the position where the fault
// was met, so further calls give Bad again.
class Lexer {
 public:
  explicit Lexer(std::string_view xml) : _s(xml) {}

  Token next() {
    // Comments, processing instructions and declarations are passed over.
    for (;;) {
      // Tested before the general "<!" case, which would end a comment at the first '>' inside it.
      if (startsWith("<!--")) {
        if (!skipPast("-->")) return {Token::Bad, {}, {}};
      } else if (startsWith("<?")) {
        if (!skipPast("?>")) return {Token::Bad, {}, {}};
      } else if (startsWith("<!") && !startsWith("<![CDATA[")) {
        if (!skipPast(">")) return {Token::Bad, {}, {}};
      } else {
        break;
      }
    }
    if (_pos >= _s.size()) return {Token::Eof, {}, {}};
    if (_s[_pos] != '<') {
      const size_t lt = _s.find('<', _pos);
      const size_t end = lt == std::string_view::npos ? _s.size() : lt;
      Token t{Token::Text, {}, decodeText(_s.substr(_pos, end - _pos))};
      _pos = end;
      return t;
    }
    if (startsWith("<![CDATA[")) {
      const size_t end = _s.find("]]>", _pos + 9);
      if (end == std::string_view::npos) return {Token::Bad, {}, {}};
      // CDATA is taken as it stands, without decoding entities; 9 is the length of its opening
      // mark.
      Token t{Token::Text, {}, std::string(_s.substr(_pos + 9, end - _pos - 9))};
      _pos = end + 3;
      return t;
    }
    const bool closing = startsWith("</");
    size_t i = _pos + (closing ? 2 : 1);
    const size_t nameStart = i;
    while (i < _s.size() && !isSpace(_s[i]) && _s[i] != '>' && _s[i] != '/') ++i;
    std::string_view name = _s.substr(nameStart, i - nameStart);
    if (name.empty()) return {Token::Bad, {}, {}};
    // Attributes may hold '>' inside quotes.
    char quote = 0;
    for (; i < _s.size(); ++i) {
      const char c = _s[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    // The text ended inside the tag, or inside a quoted attribute that was never closed.
    if (i >= _s.size()) return {Token::Bad, {}, {}};
    // The name scan stops at '/', so "<string/>" gives the name "string" and the kind Empty.
    const bool empty = !closing && _s[i - 1] == '/';
    _pos = i + 1;
    return {closing ? Token::End : (empty ? Token::Empty : Token::Start), name, {}};
  }

 private:
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  bool startsWith(std::string_view p) const { return _s.substr(_pos, p.size()) == p; }
  bool skipPast(std::string_view end) {
    const size_t at = _s.find(end, _pos + 2);
    if (at == std::string_view::npos) return false;
    _pos = at + end.size();
    return true;
  }

  std::string_view _s;
  size_t _pos = 0;
};

// Reads the character data of an element whose start tag was just read, up
// to its end tag. Nested elements make it fail.
std::optional<std::string> readSimpleContent(Lexer& lex, std::string_view name) {
  std::string text;
  for (;;) {
    Token t = lex.next();
    if (t.kind == Token::Text) {
      // Text may come in several pieces: "a<!-- x -->b" arrives as two tokens and gives "ab". An
      // element without text gives an empty string.
      text += t.text;
    } else if (t.kind == Token::End && t.name == name) {
      return text;
    } else {
      return std::nullopt;
    }
  }
}

// Skips the rest of an element whose start tag was just read.
bool skipElement(Lexer& lex) {
  int depth = 1;
  while (depth > 0) {
    Token t = lex.next();
    // Only depth is counted, names are not compared. In an array holding one string the depth goes
    // 1, 2, 1, 0; empty-element tags leave it alone.
    if (t.kind == Token::Start) ++depth;
    if (t.kind == Token::End) --depth;
    if (t.kind == Token::Eof || t.kind == Token::Bad) return false;
  }
  return true;
}

bool isBlank(std::string const& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

InfoDictionary ParseInfoPlist(std::string_view xml) {
  std::map<std::string, std::string> out;
  Lexer lex(xml);
  // Find the first <dict>, the top-level dictionary of the list.
  for (;;) {
    Token t = lex.next();
    if (t.kind == Token::Eof || t.kind == Token::Bad) return InfoDictionary(std::move(out));
    if (t.kind == Token::Start && t.name == "dict") break;
  }
  // Holds a key while its value is awaited; empty means that a key must come next.
  std::optional<std::string> key;
  for (;;) {
    Token t = lex.next();
    // White space between elements, as from indentation, carries no meaning here.
    if (t.kind == Token::Text && isBlank(t.text)) continue;
    if (t.kind == Token::Start && t.name == "key" && !key) {
      key = readSimpleContent(lex, "key");
      if (!key) break;
      continue;
    }
    if (!key) break;  // end of the dictionary, or a value without key
    if (t.kind == Token::Start && t.name == "string") {
      auto value = readSimpleContent(lex, "string");
      if (!value) break;
      // A key that occurs twice keeps its last value.
      out.insert_or_assign(std::move(*key), std::move(*value));
    } else if (t.kind == Token::Empty && t.name == "string") {
      out.insert_or_assign(std::move(*key), std::string());
    } else if (t.kind == Token::Start) {
      // An array, number or nested dictionary is passed over whole, so that keys inside it are not
      // mistaken for top-level ones.
      if (!skipElement(lex)) break;
    } else if (t.kind != Token::Empty) {
      break;
    }
    // Needed even after the key was moved from, because the optional still counts as filled and
    // the next key would not be accepted.
    key.reset();
  }
  return InfoDictionary(std::move(out));
}

}  // namespace vtplatform::bundle
