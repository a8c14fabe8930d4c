// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/panel_script.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "regular_file.h"

namespace vtplatform::appkit::script {

namespace {

// Decimal digits with an optional sign and, unless whole, a fraction; no
// exponent, nothing after them; inside [low, high].
std::optional<double> number(std::string_view text, double low, double high, bool whole) {
  // Here i only moves forward, and the text is accepted only if it ends exactly at the end. An
  // empty text leaves i at 0 and fails the digit test below.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  const std::size_t digits = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  // No digit after the optional sign: "", "-" and "+" all end here.
  if (i == digits) return std::nullopt;
  // With whole set the point is not consumed, so "2.5" stops at i = 1 and fails the length test
  // below.
  if (!whole && i < text.size() && text[i] == '.') {
    const std::size_t fraction = ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == fraction) return std::nullopt;
  }
  // Leftover characters refuse the whole text, so trailing spaces are not tolerated. The second
  // test caps an accepted number at 32 characters, sign and point included.
  if (i != text.size() || i > 32) return std::nullopt;
  const double value = std::strtod(std::string(text).c_str(), nullptr);
  // Both ends of the range are accepted; a wait of "-1" parses as a number but falls below its low
  // end of 0.
  if (!std::isfinite(value) || value < low || value > high) return std::nullopt;
  return value;
}

// Text as a message shows it: quoted, control bytes as '?', a long one cut.
std::string shown(std::string_view text) {
  constexpr std::size_t kShown = 80;
  std::string out = "\"";
  // The cast matters where char is signed: without it, UTF-8 bytes from 0x80 up would compare
  // below 0x20 and turn into '?'.
  for (char c : text.substr(0, kShown)) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  return out + (text.size() > kShown ? "...\"" : "\"");
}

// One line's meaning, or why it has none.
std::variant<Line, std::string> parse(std::string_view line) {
  // Relies on the default kind of Line, while the other words set theirs. The whole line must
  // match, so "close now" ends up as not a script line.
  if (line == "close") return Line{};
  const auto space = line.find(' ');
  const std::string_view word = line.substr(0, space);
  // Only the first space splits the line, so a path or button title keeps its own spaces: "open My
  // Notes/a.txt" gives "My Notes/a.txt". A word standing alone leaves rest empty.
  const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  Line out;
  using Kind = Line::Kind;
  if (word == "folder" || word == "open" || word == "save") {
    if (rest.empty()) return std::string(word) + " takes a path";
    out.kind = word == "folder" ? Kind::Folder : word == "open" ? Kind::Open : Kind::Save;
    out.text = rest;
  } else if (word == "alert") {
    if (rest.empty()) return std::string("alert takes a button's title");
    out.kind = Kind::Alert;
    out.text = rest;
  } else if (word == "click") {
    const auto gap = rest.find(' ');
    const auto x = number(rest.substr(0, gap), -kMaxPoint, kMaxPoint, false);
    // "click 10 20.5" gives x = 10 and y = 20.5. Without a second number y stays empty, and a
    // doubled space fails because y would then start with a space.
    const auto y = gap == std::string_view::npos ? std::nullopt : number(rest.substr(gap + 1), -kMaxPoint, kMaxPoint, false);
    if (!x || !y) {
      const std::string most = std::to_string(static_cast<long>(kMaxPoint));
      return "click takes two numbers from -" + most + " to " + most + ", a space between them";
    }
    out.kind = Kind::Click;
    out.x = *x;
    out.y = *y;
  } else if (word == "wait") {
    const auto ms = number(rest, 0, double(kMaxWait.count()), true);
    if (!ms) return "wait takes a whole number of milliseconds from 0 to " + std::to_string(kMaxWait.count());
    out.kind = Kind::Wait;
    // number() was asked for a whole value within range, so the cast loses no fraction.
    out.wait = std::chrono::milliseconds(static_cast<std::int64_t>(*ms));
  } else if (word == "cancel") {
    if (rest == "folder") out.kind = Kind::CancelFolder;
    else if (rest == "open") out.kind = Kind::CancelOpen;
    else if (rest == "save") out.kind = Kind::CancelSave;
    else return std::string("cancel takes folder, open or save");
  } else {
    return std::string("not a script line");
  }
  return out;
}

}  // namespace

// The result is all or nothing: the first line that does not parse ends the reading, and its
// message replaces the lines gathered so far.
std::variant<std::vector<Line>, std::string> Read(std::filesystem::path const& file) {
  std::string bytes;
  if (const int error = ReadRegularFile(file, kMaxBytes, bytes))
    return "cannot read " + shown(file.string()) + ": " + ReadFailure(error, kMaxBytes);
  std::vector<Line> lines;
  std::size_t count = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    // A last line without a newline runs to the end of the bytes. For "a\nb" the ends are 1 and 3,
    // and at = 4 then stops the loop.
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + at, end - at);
    at = end + 1;
    // Counted before blank lines are skipped, so the number in a message is the line's place in
    // the file.
    ++count;
    // Drops the carriage return of a CRLF ending, which would otherwise become part of a path or
    // title.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    auto parsed = parse(line);
    if (auto const* why = std::get_if<std::string>(&parsed))
      return "line " + std::to_string(count) + ": " + *why + ": " + shown(line);
    lines.push_back(std::move(std::get<Line>(parsed)));
  }
  return lines;
}

}  // namespace vtplatform::appkit::script
