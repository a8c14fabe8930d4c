// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "lut/cube_lut.h"

#include <fmt/format.h>
#include <locale.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>

namespace VT_PSDK_NS::func {
namespace {

// The "C" locale's classes, independent of the host's locale.
constexpr bool isBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// A comma separates like a blank, and runs of separators count as one: "0.1, 0.2,0.3" gives three
// tokens.
constexpr bool isSeparator(unsigned char c) { return isBlank(c) || c == ','; }

// A numeric "C" locale for the length of one parse.
class CLocale {
 public:
  // newlocale returns 0 on failure; number then refuses every token, so a text with numbers ends
  // as malformed.
  CLocale() : _locale(newlocale(LC_NUMERIC_MASK, "C", locale_t(0))) {}
  ~CLocale() {
    if (_locale) freelocale(_locale);
  }
  CLocale(const CLocale&) = delete;
  CLocale& operator=(const CLocale&) = delete;

  // The token's value when the whole token is one finite number.
  std::optional<float> number(std::string_view token) const {
    if (token.empty() || !_locale) return std::nullopt;
    // strtof_l needs a terminating zero, which a view into the text lacks. Tokens under 64 bytes
    // are copied to a zeroed stack buffer, longer ones to a string.
    std::array<char, 64> small{};
    std::string large;
    const char* text = nullptr;
    if (token.size() < small.size()) {
      std::memcpy(small.data(), token.data(), token.size());
      text = small.data();
    } else {
      large.assign(token);
      text = large.c_str();
    }
    char* end = nullptr;
    const float value = strtof_l(text, &end, _locale);
    // The end test refuses a token with trailing characters such as "1.5x"; the finite test
    // refuses "nan", "inf" and values such as 1e40 that overflow a float.
    if (end != text + token.size() || !std::isfinite(value)) return std::nullopt;
    return value;
  }

 private:
  locale_t _locale;
};

// Views into the parsed line. Five slots are one more than the longest valid line (a keyword and
// three numbers); a sixth token only sets tooMany.
struct Tokens {
  std::array<std::string_view, 5> items;
  int count = 0;
  bool tooMany = false;
};

// Splits one line (leading blanks already skipped) into at most five tokens.
Tokens tokenize(std::string_view line) {
  Tokens t;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (true) {
    while (i < n && isSeparator(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= n) break;
    if (t.count == static_cast<int>(t.items.size())) {
      t.tooMany = true;
      break;
    }
    const std::size_t start = i;
    // A quote at the start of a token runs to the closing one, blanks included, so a quoted title
    // is one token; without a closing quote it takes the rest of the line.
    if (line[i] == '"') {
      const std::size_t close = line.find('"', i + 1);
      i = close == std::string_view::npos ? n : close + 1;
    } else {
      while (i < n && !isSeparator(static_cast<unsigned char>(line[i]))) ++i;
    }
    t.items[t.count++] = line.substr(start, i - start);
  }
  return t;
}

enum class Keyword { None, Title, DomainMin, DomainMax, Size1D, Size3D, Range1D, Range3D };

struct KeywordInfo {
  std::string_view name;
  Keyword keyword;
  int minTokens;
  int maxTokens;
};

constexpr std::array<KeywordInfo, 7> kKeywords{{
    {"TITLE", Keyword::Title, 1, 2},
    {"DOMAIN_MIN", Keyword::DomainMin, 4, 4},
    {"DOMAIN_MAX", Keyword::DomainMax, 4, 4},
    {"LUT_1D_SIZE", Keyword::Size1D, 2, 2},
    {"LUT_3D_SIZE", Keyword::Size3D, 2, 2},
    {"LUT_1D_INPUT_RANGE", Keyword::Range1D, 3, 3},
    {"LUT_3D_INPUT_RANGE", Keyword::Range3D, 3, 3},
}};

const KeywordInfo* findKeyword(std::string_view token) {
  for (const auto& k : kKeywords) {
    if (k.name == token) return &k;
  }
  return nullptr;
}

// A usable domain: minimum below maximum, and the scale 1 / (max - min) that
// the lattice lookups multiply by is finite.
bool domainUsable(float lo, float hi) {
  // The width of -3e38 ... 3e38 overflows to infinity, and that of 0 ... 1e-39 is so small that
  // its inverse does; both are refused.
  if (!(lo < hi)) return false;
  const float width = hi - lo;
  return std::isfinite(width) && std::isfinite(1.0f / width);
}

// Takes lines in order and moves once from header to table; _expected is fixed at that step.
// finish must follow the last line, and take comes after a successful finish.
class Reader {
 public:
  // 0 when the line was taken, else an error code.
  int line(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size() && isBlank(static_cast<unsigned char>(line[start]))) ++start;
    // Blank and # lines are skipped inside the table too. A carriage return counts as a blank, so
    // CRLF line ends need no handling.
    if (start == line.size() || line[start] == '#') return 0;
    const Tokens tokens = tokenize(line.substr(start));
    if (!_inTable) {
      if (const KeywordInfo* keyword = findKeyword(tokens.items[0])) return header(*keyword, tokens);
      // The count test matters for a line of commas alone: it has no token to index, falls through
      // to tableLine and fails there.
      if (tokens.count > 0 && isLetter(static_cast<unsigned char>(tokens.items[0][0]))) return kCubeUnknownKeyword;
      // From here a keyword line is read as a row and refused. Without a size line _expected is 0,
      // so the first row is already surplus.
      _inTable = true;
      _expected = expectedRows();
    }
    return tableLine(tokens);
  }

  int finish() {
    // A text without a table line holds no rows, whatever its size says.
    if (!_inTable) _expected = expectedRows();
    if (_lut.size < 2 || _lut.rows.size() != _expected) return kCubeMalformed;
    if (!domainUsable(_lut.domainMin.x, _lut.domainMax.x) || !domainUsable(_lut.domainMin.y, _lut.domainMax.y) ||
        !domainUsable(_lut.domainMin.z, _lut.domainMax.z)) {
      return kCubeMalformed;
    }
    return 0;
  }

  CubeLut take() { return std::move(_lut); }

 private:
  // Rows that the size keywords read so far call for.
  std::size_t expectedRows() const {
    const std::size_t n = _lut.size > 0 ? std::size_t(_lut.size) : 0;
    return _lut.is3D ? n * n * n : n;
  }

  int header(const KeywordInfo& keyword, const Tokens& tokens) {
    if (tokens.tooMany) return kCubeMalformed;
    std::array<float, 3> values{};
    // Values are read before their number is checked, so "DOMAIN_MIN 0 x" is malformed but
    // "DOMAIN_MIN 0 0" a misused keyword. last stops at 4 because values holds three.
    if (keyword.keyword != Keyword::Title && tokens.count > 1) {
      const int last = std::min(tokens.count, 4);
      for (int i = 1; i < last; ++i) {
        const auto value = _locale.number(tokens.items[i]);
        if (!value) return kCubeMalformed;
        values[i - 1] = *value;
      }
    }
    if (tokens.count < keyword.minTokens || tokens.count > keyword.maxTokens) return kCubeMisusedKeyword;
    switch (keyword.keyword) {
      case Keyword::Title:
        return 0;
      case Keyword::DomainMin:
        _lut.domainMin = {values[0], values[1], values[2]};
        return 0;
      case Keyword::DomainMax:
        _lut.domainMax = {values[0], values[1], values[2]};
        return 0;
      case Keyword::Size1D:
      case Keyword::Size3D: {
        const bool is3D = keyword.keyword == Keyword::Size3D;
        const float limit = float(is3D ? kCube3DMaxSize : kCube1DMaxSize);
        // Range test on the truncated float: no integer conversion of a
        // value that does not fit.
        const float whole = std::trunc(values[0]);
        // 33.7 counts as 33, while 1.9 becomes 1 and is refused. The test also bounds the reserve
        // below, to 65^3 = 274625 rows for a lattice.
        if (!(whole >= 2.0f && whole <= limit)) return kCubeMalformed;
        _lut.is3D = is3D ? 1 : 0;
        _lut.size = static_cast<std::int32_t>(whole);
        const std::size_t n = std::size_t(_lut.size);
        _lut.rows.reserve(is3D ? n * n * n : n);
        return 0;
      }
      case Keyword::Range1D:
      case Keyword::Range3D:
        // is3D starts at 0, so a 3D range must come after LUT_3D_SIZE, while a 1D range may also
        // come before LUT_1D_SIZE. Domain and range keywords write the same fields, and the last
        // one wins.
        if ((keyword.keyword == Keyword::Range3D) != (_lut.is3D == 1)) return kCubeMisusedKeyword;
        _lut.domainMin = {values[0], values[0], values[0]};
        _lut.domainMax = {values[1], values[1], values[1]};
        return 0;
      case Keyword::None:
        break;
    }
    return kCubeMalformed;
  }

  int tableLine(const Tokens& tokens) {
    if (tokens.tooMany || tokens.count != 3) return kCubeMalformed;
    std::array<float, 3> v{};
    for (int i = 0; i < 3; ++i) {
      const auto value = _locale.number(tokens.items[i]);
      if (!value) return kCubeMalformed;
      v[i] = *value;
    }
    if (_lut.rows.size() >= _expected) return kCubeMalformed;
    _lut.rows.push_back({v[0], v[1], v[2]});
    return 0;
  }

  CLocale _locale;
  CubeLut _lut;
  bool _inTable = false;
  std::size_t _expected = 0;
};

}  // namespace

CubeLutResult ParseCubeLut(std::string_view text) {
  Reader reader;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    if (const int error = reader.line(text.substr(pos, end - pos))) return error;
    pos = end + 1;
  }
  if (const int error = reader.finish()) return error;
  return reader.take();
}

std::string CubeLutToStr(const CubeLut& lut) {
  if (lut.size < 17 || lut.size > 65) return {};
  fmt::memory_buffer out;
  fmt::format_to(std::back_inserter(out), "#Vantrel Mosswick LUT\n");
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // When the clock or its conversion fails the date line is left out; the blank lines that remain
  // are skipped on reading.
  if (now != std::time_t(-1) && localtime_r(&now, &local)) {
    fmt::format_to(std::back_inserter(out), "#Created On: {}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1,
                   local.tm_mday);
  }
  fmt::format_to(std::back_inserter(out), "\n\nLUT_3D_SIZE {}\n\n", lut.size);
  // Rows are written as they stand, so the caller must supply size^3 of them, such as 35937 for
  // size 33; ParseCubeLut refuses a text with any other count.
  for (const auto& row : lut.rows) {
    // fmt ignores the process's locale for this format, so the decimal point is a dot, as the
    // reader expects.
    fmt::format_to(std::back_inserter(out), "{:.8f} {:.8f} {:.8f}\n", row.x, row.y, row.z);
  }
  return fmt::to_string(out);
}

}  // namespace VT_PSDK_NS::func
