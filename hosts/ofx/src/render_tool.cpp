// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "ofxhost/render_tool.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "ofxhost/host.h"
#include "ofxhost/image_io.h"
#include "ofxhost/tool_windows.h"
#include "platform/openfx/ofx_image_effect.h"
#include "platform/openfx/ofx_param.h"

#include <cstdlib>

namespace ofxhost {

namespace {

// Printed to out for --help and to err after a usage error. The options themselves are read in
// parse, so a change to one has to be made in both places.
constexpr const char* kUsage =
    "usage: vt-ofx-render --bundle <Name.ofx.bundle> --input <picture> --output <picture>\n"
    "         [--plugin <identifier>] [--set <parameter>=<value>]... [--press <button>]...\n"
    "         [--clip <clip>=<picture>]...\n"
    "         [--frame <n> | --frames <first>-<last>] [--depth byte|float] [--bits 8|16]\n"
    "         [--host-name <name>] [--host-label <label>] [--host-version <x.y.z>]\n"
    "         [--cpus <n>] [--metal] [--list] [--user <script>] [--windows <folder>]\n"
    "--metal presents the host as a GPU host: plug-ins that declare Metal\n"
    "rendering get its command queue and render into GPU buffers.\n"
    "Pictures are .png (8 or 16 bit) or .exr (float). A run of '#' in a path\n"
    "stands for the frame number, zero-padded to the run's length; an input\n"
    "without one is used for every frame.\n"
    "--list prints each parameter's script name, kind, label, range, default,\n"
    "choices and group. --set names a parameter by its script name; a choice\n"
    "takes an option (as --list quotes it, or as it is) or its index from 0.\n"
    "A push button is pressed with --press <script name>, in command-line\n"
    "order with the values set.\n"
    "--user <script> answers the windows a press opens from the script's lines\n"
    "(click <x> <y>, close, wait <ms>, alert <button>, open|save|folder <path>);\n"
    "--windows <folder> writes every window shown as a numbered PNG there, and\n"
    "                   text copied to the clipboard as clipboard.txt.\n"
    "--input feeds the Source clip; --clip feeds an input clip by name, such as\n"
    "a transition's SourceFrom and SourceTo (then --input may be left out).\n";

// A mistake in the command line. Its own type lets runRenderTool answer it with the usage text and
// exit code 2, while failures during the work give 1.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Accepts s only if all of it is a number: from_chars stops at the x of "12x", so end falls short
// and the answer is false, though out already holds 12. An empty string, a leading space or plus
// sign and a number too big for an int are refused too.
bool parseInt(std::string const& s, int& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

bool hasFrameRun(std::string const& pattern) { return pattern.find('#') != std::string::npos; }

// Replaces the first run of '#': "shot.####.exr" gives "shot.0007.exr" for frame 7 and
// "shot.12345.exr" for frame 12345, as a longer number is written whole. InputFrames::range
// depends on this exact spelling to recognise files on disk.
std::string framePath(std::string const& pattern, int frame) {
  size_t start = pattern.find('#');
  if (start == std::string::npos) return pattern;
  size_t end = pattern.find_first_not_of('#', start);
  if (end == std::string::npos) end = pattern.size();
  // Widened: the magnitude of the smallest int does not fit in an int.
  long long value = frame;
  std::string number = std::to_string(value < 0 ? -value : value);
  while (number.size() < end - start) number.insert(number.begin(), '0');
  // The sign is added after the padding and does not count towards the run's length: frame -7 in
  // "####" becomes "-0007".
  if (frame < 0) number.insert(number.begin(), '-');
  return pattern.substr(0, start) + number + pattern.substr(end);
}

// The command line as parse read it. An empty string or optional means the option was not given;
// without --frame or --frames, first and last stay 0 and the single frame 0 is rendered.
struct Options {
  std::string bundle, input, output, plugin;
  // In command-line order; no value: a button press.
  std::vector<std::pair<std::string, std::optional<std::string>>> sets;
  std::vector<std::pair<std::string, std::string>> clips;  // input clip, picture
  int first = 0, last = 0;
  std::optional<Depth> depth;
  std::optional<int> bits;
  HostIdentity identity;
  bool list = false;
  bool help = false;
};

// Reads the arguments from left to right. A repeated option with one value keeps the last, while
// --set, --press and --clip add up. --user and --windows act at once, during parsing. Rules that
// join several options are checked after the loop, when all of them are known.
Options parse(std::vector<std::string> const& args) {
  Options o;
  // Moves i on to the argument after the option, so the loop's own step then passes it. Whatever
  // stands there is taken as the value, even with a leading dash, which lets "--frame -5" work.
  auto value = [&](size_t& i) -> std::string const& {
    if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
    return args[++i];
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string const& a = args[i];
    if (a == "--bundle") {
      o.bundle = value(i);
    } else if (a == "--input") {
      o.input = value(i);
    } else if (a == "--output") {
      o.output = value(i);
    } else if (a == "--plugin") {
      o.plugin = value(i);
    } else if (a == "--set") {
      std::string const& s = value(i);
      // The first '=' is the separator, so the value may hold others or be empty: "text=a=b" sets
      // text to "a=b", and "text=" sets it to nothing.
      size_t eq = s.find('=');
      if (eq == std::string::npos || eq == 0) throw UsageError("--set takes <parameter>=<value>, not '" + s + "'");
      o.sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    } else if (a == "--clip") {
      std::string const& s = value(i);
      size_t eq = s.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == s.size())
        throw UsageError("--clip takes <clip>=<picture>, not '" + s + "'");
      o.clips.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    } else if (a == "--user") {
      if (const std::string why = UseUserScript(value(i)); !why.empty()) throw UsageError("--user: " + why);
    } else if (a == "--windows") {
      UseWindowsFolder(value(i));
    } else if (a == "--press") {
      std::string const& s = value(i);
      if (s.empty()) throw UsageError("--press takes a push button's script name");
      o.sets.emplace_back(s, std::nullopt);
    } else if (a == "--frame") {
      if (!parseInt(value(i), o.first)) throw UsageError("--frame takes a whole number");
      o.last = o.first;
    } else if (a == "--frames") {
      std::string const& s = value(i);
      // The search starts at the second character, so that a minus sign before the first number is
      // not taken for the separator: "-5-10" splits at index 2 into -5 and 10, and "-5--2" into -5
      // and -2.
      size_t dash = s.find('-', 1);
      if (dash == std::string::npos || !parseInt(s.substr(0, dash), o.first) || !parseInt(s.substr(dash + 1), o.last) ||
          o.last < o.first)
        throw UsageError("--frames takes <first>-<last>, not '" + s + "'");
    } else if (a == "--depth") {
      std::string const& s = value(i);
      if (s == "byte") {
        o.depth = Depth::Byte;
      } else if (s == "float") {
        o.depth = Depth::Float;
      } else {
        throw UsageError("--depth takes byte or float");
      }
    } else if (a == "--bits") {
      int b = 0;
      if (!parseInt(value(i), b) || (b != 8 && b != 16)) throw UsageError("--bits takes 8 or 16");
      o.bits = b;
    } else if (a == "--host-name") {
      o.identity.name = value(i);
    } else if (a == "--host-label") {
      o.identity.label = value(i);
    } else if (a == "--host-version") {
      std::string const& s = value(i);
      int v[3] = {0, 0, 0};
      size_t pos = 0;
      for (int k = 0; k < 3; ++k) {
        size_t dot = s.find('.', pos);
        std::string part = s.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
        if (!parseInt(part, v[k]) || v[k] < 0) throw UsageError("--host-version takes <major>.<minor>.<micro>");
        if (dot == std::string::npos) {
          if (k != 2) throw UsageError("--host-version takes <major>.<minor>.<micro>");
          break;
        }
        pos = dot + 1;
        if (k == 2) throw UsageError("--host-version takes <major>.<minor>.<micro>");
      }
      std::copy(v, v + 3, o.identity.version);
      o.identity.versionLabel = s;
    } else if (a == "--cpus") {
      int n = 0;
      if (!parseInt(value(i), n) || n < 1) throw UsageError("--cpus takes a positive number");
      o.identity.cpus = static_cast<unsigned>(n);
    } else if (a == "--metal") {
      o.identity.metal = true;
    } else if (a == "--list") {
      o.list = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
      // Returning here skips the checks for required options, so --help works on its own.
      // Arguments after it are not read.
      return o;
    } else {
      throw UsageError("unknown option '" + a + "'");
    }
  }
  if (o.bundle.empty()) throw UsageError("--bundle is required");
  if (!o.list && ((o.input.empty() && o.clips.empty()) || o.output.empty()))
    throw UsageError("--input (or --clip) and --output are required");
  // Without a '#' run every frame would go to the same path and replace the one before it.
  if (!o.list && o.last > o.first && !hasFrameRun(o.output))
    throw UsageError("rendering several frames needs a '#' run in --output");
  return o;
}

// Text as --list shows it: in double quotes, with a backslash before quotes
// and backslashes, control characters and bytes that are not UTF-8 as
// escapes (\n, \t, \xNN), so that every option shows as itself on one line.
std::string quotedText(std::string const& text) {
  std::string out = "\"";
  auto hex = [&](unsigned char c) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    out += buf;
  };
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      hex(c);
    } else if (c >= 0x80) {
      // A whole UTF-8 sequence passes; anything else is escaped byte by byte.
      const size_t n = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
      // n follows from the first byte; the text must hold that many bytes, and each later one must
      // have the bits 10xxxxxx. The pair c3 a9 passes whole, while a c3 at the end of the text
      // fails the length test and is written as \xc3. The length test must come before the loop
      // reads text[i + k].
      bool whole = n > 0 && i + n <= text.size();
      for (size_t k = 1; whole && k < n; ++k) whole = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
      if (whole) {
        out.append(text, i, n);
        i += n;
        continue;
      }
      hex(c);
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

// The text a user typed in the quoting of quotedText (the quotes optional):
// none when it is not such a spelling.
std::optional<std::string> unquotedText(std::string text) {
  // Quotes come off as a pair; a single one at either end stays as an ordinary character.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    const char e = text[i];
    if (e == 'n') {
      out += '\n';
    } else if (e == 't') {
      out += '\t';
    } else if (e == '"' || e == '\\') {
      out += e;
    } else if (e == 'x' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      // Both digits were checked in the condition, so stoi cannot fail: \x41 becomes 'A'. Adding 2
      // puts i on the second digit, and the loop's own step goes past it.
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Numbers joined by ","; as bounds, the kind's own limits show as -inf, inf.
std::string numbersText(PropertySet const& p, std::string const& name, bool bound = false) {
  std::string out;
  for (auto const& v : p.getAll(name)) {
    char buf[32];
    auto const* d = std::get_if<double>(&v);
    const int i = d ? 0 : std::get<int>(v);
    // With bound set, -DBL_MAX and INT_MIN show as -inf, and DBL_MAX and INT_MAX as inf. Defaults
    // are printed without it, so the same numbers appear there as they are.
    if (bound && (d ? *d <= -DBL_MAX : i == INT_MIN))
      std::snprintf(buf, sizeof buf, "-inf");
    else if (bound && (d ? *d >= DBL_MAX : i == INT_MAX))
      std::snprintf(buf, sizeof buf, "inf");
    else if (d)
      std::snprintf(buf, sizeof buf, "%g", *d);
    else
      std::snprintf(buf, sizeof buf, "%d", i);
    out += (out.empty() ? "" : ",") + std::string(buf);
  }
  return out;
}

// Every bound at the kind's own limits: a range not worth showing.
bool unbounded(PropertySet const& p) {
  for (const char* bound : {kOfxParamPropMin, kOfxParamPropMax})
    for (auto const& v : p.getAll(bound)) {
      if (auto const* d = std::get_if<double>(&v)) {
        // One real limit is enough: a parameter running from 0 to DBL_MAX answers false and is
        // listed as "0 to inf".
        if (*d > -DBL_MAX && *d < DBL_MAX) return false;
      } else if (auto const* i = std::get_if<int>(&v); i && *i > INT_MIN && *i < INT_MAX) {
        return false;
      }
    }
  return true;
}

// Writes one line for each parameter other than pages, in the order of paramNames, and leaves out
// fields that do not apply. Labels, options and text defaults go through quotedText, so a line
// break inside them cannot split the line.
void listParams(Instance& inst, std::ostream& out) {
  const std::vector<std::string> names = inst.paramNames();
  // A parent may be given by the name used here or by the plug-in's own kOfxPropName, so both are
  // compared. If neither matches, the name itself serves as the label.
  auto labelOf = [&](std::string const& script) {
    for (auto const& n : names)
      if (n == script || inst.paramProperties(n).getString(kOfxPropName) == script) return inst.paramLabel(n);
    return script;
  };
  for (auto const& name : names) {
    const std::string type = inst.paramType(name);
    if (type == kOfxParamTypePage) continue;
    PropertySet const& p = inst.paramProperties(name);
    const std::string prefix = "OfxParamType";
    out << name << "  " << (type.rfind(prefix, 0) == 0 ? type.substr(prefix.size()) : type) << "  "
        << quotedText(p.getString(kOfxPropLabel));
    if (p.has(kOfxParamPropMin) && !unbounded(p))
      out << "  range " << numbersText(p, kOfxParamPropMin, true) << " to " << numbersText(p, kOfxParamPropMax, true);
    if (type == kOfxParamTypeChoice) {
      const auto options = inst.choiceOptions(name);
      const int d = p.getInt(kOfxParamPropDefault);
      out << "  default " << (d >= 0 && d < static_cast<int>(options.size()) ? quotedText(options[d]) : "?");
      out << "  choices ";
      for (size_t i = 0; i < options.size(); ++i) out << (i ? " | " : "") << quotedText(options[i]);
    } else if (type == kOfxParamTypeBoolean) {
      out << "  default " << (p.getInt(kOfxParamPropDefault) ? "on" : "off");
    } else if (type == kOfxParamTypeString || type == kOfxParamTypeCustom || type == kOfxParamTypeStrChoice) {
      out << "  default " << quotedText(p.getString(kOfxParamPropDefault));
      if (type == kOfxParamTypeStrChoice) {
        const auto values = p.getStrings(kOfxParamPropChoiceEnum);
        const auto labels = p.getStrings(kOfxParamPropChoiceOption);
        out << "  choices ";
        for (size_t i = 0; i < values.size(); ++i)
          out << (i ? " | " : "") << quotedText(values[i])
              << (i < labels.size() && labels[i] != values[i] ? " (" + quotedText(labels[i]) + ")" : "");
      }
    } else if (p.has(kOfxParamPropDefault)) {
      out << "  default " << numbersText(p, kOfxParamPropDefault);
    }
    // The group it sits in, by the groups' labels from the outermost.
    std::string group;
    // Ends the walk when parents form a loop: insert answers false for a name already visited.
    // Without it, two groups naming each other would keep the loop running for ever.
    std::set<std::string> seen;
    for (std::string parent = p.getString(kOfxParamPropParent); !parent.empty() && seen.insert(parent).second;) {
      // Each step outward goes in front: a parameter in "Glow", itself inside "Effects", gives
      // "Glow" first and then "Effects/Glow".
      group = labelOf(parent) + (group.empty() ? "" : "/" + group);
      std::string next;
      for (auto const& n : names)
        if (n == parent || inst.paramProperties(n).getString(kOfxPropName) == parent)
          next = inst.paramProperties(n).getString(kOfxParamPropParent);
      parent = next;
    }
    if (!group.empty()) out << "  in " << quotedText(group);
    if (p.getInt(kOfxParamPropSecret)) out << "  hidden";
    out << "\n";
  }
}

// A --set or --press as the instance takes it: a button is pressed, never
// set; a choice named by an option that several share is refused, and one
// spelled as --list quotes it is found by that spelling.
void applySet(Instance& inst, std::string const& name, std::optional<std::string> const& text, double time) {
  const std::string type = inst.paramType(name);
  if (!text) {
    if (type != kOfxParamTypePushButton)
      throw HostError("'" + name + "' is not a push button; give it a value with --set", kOfxStatErrValue);
    inst.setParam(name, "", time);
    return;
  }
  if (type == kOfxParamTypePushButton)
    throw HostError("'" + name + "' is a push button: press it with --press " + name, kOfxStatErrValue);
  if (type == kOfxParamTypeChoice) {
    const auto options = inst.choiceOptions(name);
    auto indicesOf = [&](std::string const& t) {
      std::vector<size_t> found;
      for (size_t i = 0; i < options.size(); ++i)
        if (options[i] == t) found.push_back(i);
      return found;
    };
    // The text is tried as it stands before it is unquoted, so an option that itself contains a
    // backslash is found by its plain text. Option names also win over indices: if the option at
    // index 0 is called "2", the text 2 selects index 0.
    std::vector<size_t> found = indicesOf(*text);
    if (found.empty())
      if (auto unquoted = unquotedText(*text)) found = indicesOf(*unquoted);
    if (found.size() > 1) {
      std::string which;
      for (size_t i : found) which += (which.empty() ? "" : ", ") + std::to_string(i);
      throw HostError("'" + *text + "' is the option at " + which + " of '" + name + "': choose one by its index",
                      kOfxStatErrValue);
    }
    if (found.size() == 1) {
      inst.setParam(name, std::to_string(found.front()), time);
      return;
    }
  }
  // Reached by the other kinds, and by a choice text that matched no option, such as an index.
  // setParam gets the text unchanged and has to interpret it.
  inst.setParam(name, *text, time);
}

// The frames of the input, read when the host first asks for each. Every
// frame is handed over with the size and depth of the sequence, set by the
// first frame read (and --depth): another depth is converted, another size
// refused. A few recent frames are kept for plug-ins that read neighbours.
class InputFrames {
 public:
  InputFrames(std::string pattern, std::optional<Depth> depth) : _pattern(std::move(pattern)), _depth(depth) {}

  // The lock is held while the picture is read, so threads take turns, and a frame wanted by two
  // of them is read once as long as it stays in _recent. If the read throws, the cache is left as
  // it was.
  std::shared_ptr<ImageBuffer const> get(int frame) {
    std::lock_guard<std::mutex> lock(_mutex);
    // A still is kept under key 0 whatever frame is asked for, so it is read once and not again
    // for every frame.
    int key = hasFrameRun(_pattern) ? frame : 0;
    for (auto it = _recent.begin(); it != _recent.end(); ++it)
      if (it->first == key) {
        // Moves the hit to the front without copying it, which keeps the list ordered from most to
        // least recently used. The iterator stays valid for the return below.
        _recent.splice(_recent.begin(), _recent, it);
        return it->second;
      }
    std::string path = framePath(_pattern, frame);
    ImageBuffer img = readImage(path);
    // The first picture read fixes the format for good. With --depth float and a byte picture the
    // format is float, so even this first picture is converted further down.
    if (!_format) _format = Format{img.width, img.height, _depth.value_or(img.depth)};
    if (img.width != _format->width || img.height != _format->height)
      throw ImageIoError("'" + path + "' is " + std::to_string(img.width) + "x" + std::to_string(img.height) +
                         ", the other frames of the sequence are " + std::to_string(_format->width) + "x" +
                         std::to_string(_format->height));
    if (img.depth != _format->depth) img = img.converted(_format->depth);
    _recent.emplace_front(key, std::make_shared<ImageBuffer const>(std::move(img)));
    // A ninth frame pushes out the one unused for longest. Its buffer lives on for as long as
    // somebody holds the shared_ptr returned earlier.
    if (_recent.size() > kKept) _recent.pop_back();
    return _recent.front().second;
  }

  // Frames the plug-in fetched itself fail inside the host's call; the first
  // reason since the last takeFailure is kept to say why a render failed.
  std::shared_ptr<ImageBuffer const> forPlugin(int frame) {
    try {
      return get(frame);
    } catch (std::exception const& e) {
      // get has released the mutex by the time this handler runs. The mutex is not recursive, so
      // one lock around the whole function would block inside get.
      std::lock_guard<std::mutex> lock(_mutex);
      if (_failure.empty()) _failure = e.what();
      throw;
    }
  }

  std::string takeFailure() {
    std::lock_guard<std::mutex> lock(_mutex);
    return std::exchange(_failure, std::string());
  }

  std::string path(int frame) const { return framePath(_pattern, frame); }

  // The frames [first, last] widened to every frame the pattern names on
  // disk, so that a plug-in reading neighbours sees the same ones whatever
  // range is rendered. A still, or a run of '#' in a folder's name, is just
  // the frames asked for.
  std::pair<int, int> range(int first, int last) const {
    const std::filesystem::path pattern(_pattern);
    const std::string name = pattern.filename().string();
    const size_t start = name.find('#');
    if (start == std::string::npos || hasFrameRun(pattern.parent_path().string())) return {first, last};
    const size_t end = std::min(name.find_first_not_of('#', start), name.size());
    const std::string before = name.substr(0, start), after = name.substr(end);
    const std::filesystem::path folder = pattern.parent_path().empty() ? "." : pattern.parent_path();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), done; !ec && it != done; it.increment(ec)) {
      const std::string file = it->path().filename().string();
      // For "shot.###.png", before is "shot." and after is ".png". A file name must be longer than
      // the two together, which leaves at least one character for the number and keeps the two
      // parts from overlapping.
      if (file.size() <= before.size() + after.size() || file.compare(0, before.size(), before) != 0 ||
          file.compare(file.size() - after.size(), after.size(), after) != 0)
        continue;
      int frame = 0;
      std::error_code typeError;
      // The number is formatted again and compared, so other spellings of a frame are passed over:
      // "shot.7.png" reads as 7, but get would open "shot.007.png". Finding "shot.012.png" while
      // rendering 20 to 24 widens the range to 12 to 24.
      if (!parseInt(file.substr(before.size(), file.size() - before.size() - after.size()), frame) ||
          framePath(name, frame) != file || !it->is_regular_file(typeError))
        continue;
      first = std::min(first, frame);
      last = std::max(last, frame);
    }
    return {first, last};
  }

 private:
  static constexpr size_t kKept = 8;
  struct Format {
    int width, height;
    Depth depth;
  };
  std::string _pattern;
  std::optional<Depth> _depth;
  std::optional<Format> _format;
  std::list<std::pair<int, std::shared_ptr<ImageBuffer const>>> _recent;
  std::string _failure;
  // Guards _format, _recent and _failure. _pattern and _depth do not change after construction, so
  // path and range read them without it.
  std::mutex _mutex;
};

// Refuses an output frame that would overwrite the input it is read from,
// however the two paths are spelled (links included).
void checkNotInput(std::string const& input, std::string const& output) {
  std::error_code ec;
  // exists comes first because equivalent reports an error for a missing path, and a new output is
  // usually not there yet.
  if (std::filesystem::exists(output, ec) && std::filesystem::equivalent(input, output, ec))
    throw HostError("the output '" + output + "' is the input '" + input + "'", kOfxStatErrValue);
}

void checkOutputFolder(std::string const& output) {
  std::filesystem::path folder = std::filesystem::path(output).parent_path();
  if (folder.empty()) return;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    throw HostError("the output folder '" + folder.string() + "' does not exist", kOfxStatErrValue);
}

}  // namespace

// Runs the whole job and returns the exit code: 0 for success or help, 1 for a failure, 2 for an
// unusable command line. The steps are parse, host, bundle, instance, inputs, values and presses,
// then the render, which calls before and after around each frame.
int runRenderTool(std::vector<std::string> const& args, std::ostream& out, std::ostream& err) {
  Options o;
  try {
    o = parse(args);
  } catch (UsageError const& e) {
    if (*e.what()) err << "error: " << e.what() << "\n";
    err << kUsage;
    return 2;
  }
  if (o.help) {
    out << kUsage;
    return 0;
  }
  clearProblems();
  std::string size;  // of the frames being rendered, once known, for a failure's message
  // The host outlives the plug-in, so that what the plug-in said is shown on
  // every way out, a failure's reason among it.
  std::unique_ptr<Host> hostOwner;
  // hostOwner is still null when the failure came before the host was made. Running out of memory
  // is caught inside, because the handlers below call this and an exception from there would leave
  // the function.
  auto showMessages = [&] {
    if (!hostOwner) return;
    try {
      for (auto const& m : hostOwner->messages())
        if (m.type != "OfxMessageLog") err << m.pluginId << ": " << m.text << "\n";
    } catch (std::bad_alloc const&) {
      err << "error: out of memory for the plug-in's messages\n";
    }
  };
  try {
    // A missing output folder is found before anything is loaded or rendered.
    if (!o.list) checkOutputFolder(framePath(o.output, o.first));
    hostOwner = std::make_unique<Host>(o.identity);
    Host& host = *hostOwner;
    auto bundle = host.loadBundle(o.bundle);
    if (bundle->plugins().empty()) throw HostError("the bundle offers no plug-in");
    Plugin& plugin = o.plugin.empty() ? *bundle->plugins().front() : bundle->plugin(o.plugin);
    int status = 0;
    if (o.identity.metal && !o.list) {
      if (plugin.rendersOnMetal())
        out << "rendering with Metal on " << host.metalDevice()->name() << "\n";
      else
        err << "note: " << plugin.identifier() << " does not render with Metal for host '" << o.identity.name
            << "'; rendering on the CPU\n";
    }
    {
      // The pictures of every input clip, Source first; they outlive the
      // instance that reads them.
      std::vector<std::pair<std::string, std::unique_ptr<InputFrames>>> inputs;
      if (!o.input.empty())
        inputs.emplace_back(kOfxImageEffectSimpleSourceClipName, std::make_unique<InputFrames>(o.input, o.depth));
      for (auto const& [clip, pattern] : o.clips)
        inputs.emplace_back(clip, std::make_unique<InputFrames>(pattern, o.depth));
      auto instance = plugin.createInstance();
      if (o.list) {
        listParams(*instance, out);
      } else {
        const auto clips = instance->inputClips();
        for (auto const& [clip, frames] : inputs) {
          if (std::find(clips.begin(), clips.end(), clip) == clips.end()) {
            std::string known;
            for (auto const& c : clips) known += (known.empty() ? "" : ", ") + c;
            throw HostError("the plug-in has no input clip '" + clip + "' in the " + instance->context() +
                                " context; connect its input clips (" + known + ") with --clip <clip>=<picture>",
                            kOfxStatErrValue);
          }
          // The lambda keeps a bare pointer, since the unique_ptr in inputs owns the object and
          // its address does not move. Reads go through forPlugin, so the reason for a failed one
          // is kept for the message below.
          InputFrames* f = frames.get();
          const auto [first, last] = f->range(o.first, o.last);
          instance->setInput(clip, Sequence{first, last, [f](int frame) { return f->forPlugin(frame); }});
        }
        // All values and presses are applied in one edit, in command-line order and at the time of
        // the first frame, before anything is rendered.
        instance->beginEdit();
        for (auto const& [name, text] : o.sets) {
          try {
            applySet(*instance, name, text, double(o.first));
          } catch (HostError const& e) {
            if (e.status() != kOfxStatErrMemory) throw;
            throw HostError("out of memory " + std::string(text ? "setting '" : "pressing '") + name + "'", e.status());
          }
        }
        instance->endEdit();
        // One sequence render, each frame written before the next is rendered.
        auto before = [&](int frame) {
          const std::string path = framePath(o.output, frame);
          checkOutputFolder(path);
          for (auto const& [clip, frames] : inputs) {
            checkNotInput(frames->path(frame), path);
            // Reading the frame here, outside the plug-in's own calls, lets a missing or
            // unreadable input end the render with its own message.
            auto picture = frames->get(frame);
            if (size.empty()) size = std::to_string(picture->width) + "x" + std::to_string(picture->height);
            // Drops a reason left over from earlier reads, so that one found after a failure
            // belongs to the frame being rendered.
            frames->takeFailure();
          }
        };
        auto after = [&](int frame, ImageBuffer&& img) {
          const std::string path = framePath(o.output, frame);
          writeImage(path, img, o.bits.value_or(img.depth == Depth::Byte ? 8 : 16));
          out << "wrote " << path << "\n" << std::flush;
        };
        try {
          instance->renderRange(o.first, o.last, before, after);
        } catch (HostError const& e) {
          // A read that failed inside the plug-in reaches this point as a general render error.
          // The recorded reason replaces its text and keeps its status; the clips are asked in
          // order and the first one with a reason wins.
          std::string why;
          for (auto const& [clip, frames] : inputs)
            if (why.empty()) why = frames->takeFailure();
          if (!why.empty()) throw HostError(why, e.status());
          if (e.status() == kOfxStatErrMemory && !size.empty())
            throw HostError(std::string(e.what()) + ": out of memory for a " + size + " picture", e.status());
          throw;
        }
      }
    }
    // The block that held the instance has ended, so whatever the plug-in said while its instance
    // was closed down is shown as well.
    showMessages();
    for (auto const& p : problems()) err << "warning: " << p << "\n";
    if (const std::string failed = WindowsFailure(); !failed.empty()) {
      err << "error: " << failed << "\n";
      return 1;
    }
    return status;
  } catch (std::bad_alloc const&) {
    // This handler has to stand before the general one, because bad_alloc is itself a
    // std::exception.
    showMessages();
    err << "error: out of memory" << (size.empty() ? std::string() : " rendering a " + size + " picture") << "\n";
    return 1;
  } catch (std::exception const& e) {
    showMessages();
    err << "error: " << e.what() << "\n";
    for (auto const& p : problems()) err << "warning: " << p << "\n";
    return 1;
  }
}

}  // namespace ofxhost
