// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "aehost/render_tool.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "aehost/host.h"
#include "aehost/pictures.h"
#include "ofxhost/image_io.h"
#include "ofxhost/tool_windows.h"

namespace aehost {

namespace {

// Runs one effect over one still picture from the command line, or lists its controls.
// runRenderTool turns the arguments into an ordered list of actions, loads the bundle, takes the
// effect through global, parameter and sequence set-up, and matches the actions to parameters with
// findParam and parseValue before it applies them, renders and writes the result. Each command
// leaves its flags and message in host.out, where takeMessage collects and clears them before the
// next one. Problems travel as exceptions, and their type decides the exit code.
constexpr const char* kUsage =
    "usage: vt-ae-render --bundle <X.plugin> --input <in.png|exr> --output <out.png|exr>\n"
    "                    [--host aftereffects|renderengine|premiere|mediaencoder]\n"
    "                    [--format argb8|argb16|argb32f|bgra8|bgra32f|vuya8|vuya32f]\n"
    "                    [--set <parameter>=<value>]... [--press <button>]...\n"
    "                    [--upward] [--png16] [--metal] [--list] [--user <script>] [--windows <folder>]\n"
    "After Effects hosts render argb frames through the smart render, Premiere\n"
    "Pro and Media Encoder bgra and vuya frames through the classic render, or\n"
    "with --metal (bgra32f only) through the GPU filter entry on a simulated\n"
    "Metal device; --upward stores the frames with negative row bytes.\n"
    "A parameter is named as --list shows it: by its name, its group path\n"
    "(Group/Name) or its index (#7). A slider takes a number (clamped to its\n"
    "range), a check box on/off, a pop-up an item or its index from 0; a button\n"
    "is pressed with --press, in command-line order with the values set.\n"
    "--user <script> answers the windows a press opens from the script's lines\n"
    "(click <x> <y>, close, wait <ms>, alert <button>, open|save|folder <path>);\n"
    "--windows <folder> writes every window shown as a numbered PNG there, and\n"
    "                   text copied to the clipboard as clipboard.txt.\n";

// A mistake in what the user typed, which ends the tool with exit code 2. While the options are
// being read it also prints the usage text.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Doubles as the filter for what the tool offers: nullptr means the type is left out. namedParams
// drops those, so later callers can print the result for a Named without checking it.
const char* typeName(PF_ParamType t) {
  switch (t) {
    case PF_Param_SLIDER:
      return "slider";
    case PF_Param_FIX_SLIDER:
      return "float slider";
    case PF_Param_CHECKBOX:
      return "check box";
    case PF_Param_POPUP:
      return "pop-up";
    case PF_Param_GROUP_START:
      return "group";
    case PF_Param_BUTTON:
      return "button";
    default:
      return nullptr;
  }
}

std::string errorText(PF_Err e) {
  const char* name = nullptr;
  switch (e) {
    case PF_Err_OUT_OF_MEMORY:
      name = "PF_Err_OUT_OF_MEMORY";
      break;
    case PF_Err_MISSING_SUITE:
      name = "PF_Err_MISSING_SUITE";
      break;
    case PF_Err_INTERNAL_STRUCT_DAMAGED:
      name = "PF_Err_INTERNAL_STRUCT_DAMAGED";
      break;
    case PF_Err_UNRECOGNIZED_PARAM_TYPE:
      name = "PF_Err_UNRECOGNIZED_PARAM_TYPE";
      break;
    case PF_Err_BAD_CALLBACK_PARAM:
      name = "PF_Err_BAD_CALLBACK_PARAM";
      break;
    default:
      break;
  }
  return "error " + std::to_string(e) + (name ? std::string(" (") + name + ")" : std::string());
}

std::string suiteErrorText(prSuiteError e) {
  switch (e) {
    case suiteError_Fail:
      return "suiteError_Fail";
    case suiteError_InvalidParms:
      return "suiteError_InvalidParms";
    case suiteError_NotImplemented:
      return "suiteError_NotImplemented";
    default:
      // Printed unsigned, so a code with its top bit set reads as a large number and not as a
      // negative one.
      return "suite error " + std::to_string(static_cast<std::uint32_t>(e));
  }
}

std::string numberText(double v) {
  char buf[32];
  // Six significant digits without trailing zeros: 50.0 prints as 50 and 1.5 as 1.5.
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// A number as the OpenFX tool reads one: the whole text, finite.
std::optional<double> parseNumber(const std::string& text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // "5px" fails because parsing stops before the end, empty text because nothing was parsed, and
  // "inf" and "nan" because they parse but are not finite. from_chars ignores the locale, so the
  // decimal sign is a point.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Splits the item text at its bars: "A|B|C" gives three items, and empty parts between bars are
// kept so that later items hold their positions.
std::vector<std::string> popupItems(const PF_ParamDef& p) {
  std::vector<std::string> items;
  const std::string all = p.u.pd.u_names ? p.u.pd.u_names : "";
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = all.find('|', start);
    items.push_back(all.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  // The declared count wins over the text. "A|B" with three choices gains an empty third item, and
  // with one choice it keeps just "A"; a negative count is taken as 0.
  items.resize(static_cast<std::size_t>(std::max<int>(p.u.pd.num_choices, 0)));
  return items;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

// A parameter as the tool names it.
struct Named {
  // Position in host.params(), and the number shown after "#" by --list.
  int index = 0;
  PF_ParamType type = 0;
  std::string name;  // as the host shows it
  std::string path;  // with the names of its groups, "Group/Name"
};

// Walks the flat parameter list once, keeping the names of the open groups as a stack. Strings are
// copied, so the result does not follow later changes to the effect's labels.
std::vector<Named> namedParams(Host& host) {
  std::vector<Named> out;
  std::vector<std::string> groups;
  // Entry 0 is the effect's input layer, not a control.
  for (std::size_t i = 1; i < host.params().size(); ++i) {
    const PF_ParamDef& p = host.params()[i];
    if (p.param_type == PF_Param_GROUP_END) {
      // The check lets a group end without a matching start pass harmlessly.
      if (!groups.empty()) groups.pop_back();
      continue;
    }
    // Skipped parameters leave gaps in the numbering, since the index stored below is the position
    // in the host's list.
    if (!typeName(p.param_type)) continue;
    // The name is a fixed array that may be full to its last byte, so the length is bounded and
    // not left to a terminator.
    std::string name(p.name, strnlen(p.name, sizeof p.name));
    // A check box named with a single space has its visible text in the label beside the box; a
    // button's text is likewise in its own field.
    if (p.param_type == PF_Param_CHECKBOX && name == " " && p.u.bd.u_name) name = p.u.bd.u_name;
    if (p.param_type == PF_Param_BUTTON && p.u.button_d.u_name) name = p.u.button_d.u_name;
    std::string path;
    for (const auto& g : groups) path += g + "/";
    path += name;
    out.push_back({static_cast<int>(i), p.param_type, name, path});
    // Pushed after its own path is built, so a group "Blur" is listed as "Blur" and a slider
    // "Size" inside it as "Blur/Size".
    if (p.param_type == PF_Param_GROUP_START) groups.push_back(name);
  }
  return out;
}

// Returns a reference into params, so the vector must outlive the result and stay unchanged.
const Named& findParam(const std::vector<Named>& params, const std::string& name) {
  // Just "#" followed by digits counts as an index; "#" alone or "#a" is looked up as a name. The
  // number is compared as text, so "#07" does not find parameter 7.
  if (name.size() > 1 && name[0] == '#' &&
      std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
    for (const auto& p : params)
      if ("#" + std::to_string(p.index) == name) return p;
    throw UsageError("the plug-in has no parameter " + name + " (see --list)");
  }
  std::vector<const Named*> byPath, byName;
  for (const auto& p : params) {
    if (p.path == name) byPath.push_back(&p);
    if (p.name == name) byName.push_back(&p);
  }
  // A unique path match wins over name matches. With "Size" at the top level and "Blur/Size",
  // asking for "Size" finds the first; with "Blur/Size" and "Glow/Size" alone, it is ambiguous and
  // refused.
  const auto& found = byPath.size() == 1 ? byPath : byName;
  if (found.size() == 1) return *found.front();
  if (found.empty()) throw UsageError("the plug-in has no parameter named '" + name + "' (see --list)");
  std::string which;
  bool samePaths = false;
  for (const Named* p : found) {
    which += (which.empty() ? "" : ", ") + p->path + " (#" + std::to_string(p->index) + ")";
    // When two candidates share the whole path, the path cannot tell them apart, and the message
    // then offers just the index.
    samePaths =
        samePaths || std::count_if(found.begin(), found.end(), [&](const Named* q) { return q->path == p->path; }) > 1;
  }
  throw UsageError("'" + name + "' names several parameters: " + which + "; name one by its " +
                   (samePaths ? "index" : "group path or index"));
}

// Text for --list. Groups and buttons give an empty string, and the listing then leaves the value
// column out.
std::string describeValue(const PF_ParamDef& p) {
  switch (p.param_type) {
    case PF_Param_SLIDER:
      return std::to_string(p.u.sd.value) + "  [" + std::to_string(p.u.sd.valid_min) + " to " +
             std::to_string(p.u.sd.valid_max) + "]  default " + std::to_string(p.u.sd.dephault);
    case PF_Param_FIX_SLIDER:
      // Float sliders are held in 16.16 fixed point, where 65536 stands for 1.0: a stored 98304
      // prints as 1.5.
      return numberText(p.u.fd.value / 65536.0) + "  [" + numberText(p.u.fd.valid_min / 65536.0) + " to " +
             numberText(p.u.fd.valid_max / 65536.0) + "]  default " + numberText(p.u.fd.dephault / 65536.0);
    case PF_Param_CHECKBOX:
      return std::string(p.u.bd.value ? "on" : "off") + "  default " + (p.u.bd.dephault ? "on" : "off");
    case PF_Param_POPUP: {
      const auto items = popupItems(p);
      // The control counts its items from 1, the vector from 0. A value outside the list prints as
      // "?".
      auto item = [&](int oneBased) {
        return oneBased >= 1 && oneBased <= static_cast<int>(items.size()) ? items[oneBased - 1] : std::string("?");
      };
      return item(p.u.pd.value) + "  [" + joined(items) + "]  default " + item(p.u.pd.dephault);
    }
    default:
      return "";
  }
}

// The value the user gives, in the control's units, as a host takes it:
// numbers clamped to the slider's range, pop-up items by name or index.
double parseValue(const PF_ParamDef& p, const Named& named, const std::string& text, std::ostream& err) {
  // Builds the error and leaves the throw to the caller, so each case visibly ends there.
  auto refuse = [&](const std::string& what) {
    return UsageError("'" + text + "' is not a value of '" + named.path + "' (" + what + ")");
  };
  switch (p.param_type) {
    case PF_Param_CHECKBOX: {
      std::string t = text;
      std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (t == "1" || t == "true" || t == "on" || t == "yes") return 1;
      if (t == "0" || t == "false" || t == "off" || t == "no") return 0;
      throw refuse("on or off");
    }
    case PF_Param_POPUP: {
      // Item text is tried before a number: with the items "2|4|8", the text "4" means the second
      // item, index 1. The result counts from 0, unlike the control's own value.
      const auto items = popupItems(p);
      auto it = std::find(items.begin(), items.end(), text);
      if (it != items.end()) return static_cast<double>(it - items.begin());
      auto n = parseNumber(text);
      // Just whole numbers below the item count pass, so with three items "2" is the last index
      // and "3" is refused.
      if (n && *n == std::floor(*n) && *n >= 0 && *n < static_cast<double>(items.size())) return *n;
      throw refuse("one of " + joined(items) + ", or its index from 0");
    }
    case PF_Param_SLIDER:
    case PF_Param_FIX_SLIDER: {
      const bool fixed = p.param_type == PF_Param_FIX_SLIDER;
      const double lo = fixed ? p.u.fd.valid_min / 65536.0 : p.u.sd.valid_min;
      const double hi = fixed ? p.u.fd.valid_max / 65536.0 : p.u.sd.valid_max;
      const std::string range = numberText(lo) + " to " + numberText(hi);
      auto n = parseNumber(text);
      // A whole-number slider refuses 2.5 but accepts 2.0, since the test is on the value and not
      // on how it is written.
      if (!n || (!fixed && *n != std::floor(*n)))
        throw refuse(std::string(fixed ? "a number" : "a whole number") + " from " + range);
      // Out of range is not an error: 150 on a slider from 0 to 100 becomes 100, and the note
      // tells the user.
      const double v = std::clamp(*n, lo, hi);
      if (v != *n)
        err << "note: " << named.path << "=" << text << " is outside " << range << "; set to " << numberText(v) << "\n";
      return v;
    }
    default:
      // Reached by groups; runRenderTool turns buttons away before it calls this.
      throw UsageError("'" + named.path + "' is a " + typeName(p.param_type) + " and takes no value");
  }
}

const char* displayName(App app) {
  switch (app) {
    case App::AfterEffects:
      return "After Effects";
    case App::AfterEffectsRenderEngine:
      return "After Effects Render Engine";
    case App::PremierePro:
      return "Premiere Pro";
    case App::MediaEncoder:
      return "Media Encoder";
  }
  return "the host";
}

// The formats each host hands an effect.
bool hostTakes(App app, PF_PixelFormat format) {
  const bool argb =
      format == PF_PixelFormat_ARGB32 || format == PF_PixelFormat_ARGB64 || format == PF_PixelFormat_ARGB128;
  const bool premiere = app == App::PremierePro || app == App::MediaEncoder;
  // True when exactly one side holds: an After Effects host with an argb format, or a Premiere
  // host with another one. A Premiere host with argb8 compares true with true and is refused.
  return premiere != argb;
}

// Whether the effect said it renders `format`: After Effects deep and float
// colour by its flags, Premiere by the formats it declared (8-bit BGRA when
// it declared none).
bool effectTakes(Host& host, PF_PixelFormat format) {
  // Meaningful once the set-up commands have run, because it reads the flags and formats the
  // effect left in the host.
  if (host.app() == App::PremierePro || host.app() == App::MediaEncoder) {
    if (host.pixelFormats.empty()) return format == PrPixelFormat_BGRA_4444_8u;
    return std::find(host.pixelFormats.begin(), host.pixelFormats.end(), format) != host.pixelFormats.end();
  }
  if (format == PF_PixelFormat_ARGB64) return (host.out.out_flags & PF_OutFlag_DEEP_COLOR_AWARE) != 0;
  if (format == PF_PixelFormat_ARGB128) return (host.out.out_flags2 & PF_OutFlag2_FLOAT_COLOR_AWARE) != 0;
  // 8-bit ARGB needs no flag.
  return true;
}

// A failure other than a typing mistake; it reaches the std::exception handler and gives exit code
// 1.
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The source as a GPU frame holding the current frame, rendered in place
// through the GPU filter entry and read back into result. A failure names
// the call that failed.
void gpuRender(Host& host, Frame& source, Frame& result) {
  const int rowBytes = source.width * Frame::pixelBytes(source.format);
  // Widened before multiplying, so a large picture does not overflow int.
  std::vector<unsigned char> bytes(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(source.height));
  // Copied row by row because the source may be stored with negative row bytes, while this buffer
  // is top row first without gaps.
  for (int y = 0; y < source.height; ++y)
    std::memcpy(bytes.data() + std::size_t(y) * rowBytes, source.row(y), rowBytes);
  auto require = [](const char* call, prSuiteError e) {
    if (e != suiteError_NoError)
      throw ToolError(std::string("the GPU filter's ") + call + " failed: " + suiteErrorText(e));
  };
  require("start-up (xGPUFilterEntry)", host.gpuEntry(true));
  require("CreateInstance", host.gpuCreateInstance());
  GpuFrame frame = host.gpuFrame(PrPixelFormat_GPU_BGRA_4444_32f, source.width, source.height, rowBytes, bytes.data());
  if (!frame.memory) {
    // The instance already exists here, so it has to be disposed of before the throw.
    host.gpuDisposeInstance();
    throw ToolError("no GPU memory for a " + std::to_string(source.width) + "x" + std::to_string(source.height) +
                    " frame");
  }
  PrGPUFilterRenderParams params{};
  params.inRenderTicksPerFrame = 1;
  params.inDownsampleFactorX = params.inDownsampleFactorY = 1.0f;
  // The same frame is passed as input and as output, which is what renders in place.
  const prSuiteError e = host.gpuRender(params, {&frame}, frame);
  // Disposed of before either result is checked, so a failed render does not leave the instance
  // behind. The render's error is reported first, as the likelier cause.
  const prSuiteError disposed = host.gpuDisposeInstance();
  require("Render", e);
  require("DisposeInstance", disposed);
  const std::vector<unsigned char> rendered = host.gpuBytes(frame);
  // Guards the copy below, which would read past the end of a short or empty read-back.
  if (rendered.size() != bytes.size()) throw ToolError("reading the rendered frame back from the GPU failed");
  for (int y = 0; y < result.height; ++y)
    std::memcpy(result.row(y), rendered.data() + std::size_t(y) * rowBytes, rowBytes);
}

// Sequence and global set-down on every way out once their set-ups succeeded.
struct SetDown {
  Host& host;
  bool global = false;
  bool sequence = false;
  ~SetDown() {
    // Reverse of the set-up order: the sequence goes before the global state.
    if (sequence) host.sequenceSetdown();
    if (global) host.globalSetdown();
  }
};

// The message the effect left with the command that just returned, taken
// once, as a host shows it after the command: asked for with
// PF_OutFlag_DISPLAY_ERROR_MESSAGE, or any text left with an error.
std::string takeMessage(Host& host, bool failed) {
  PF_OutData& out = host.out;
  std::string text;
  if (failed || (out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE))
    text.assign(out.return_msg, strnlen(out.return_msg, sizeof out.return_msg));
  // Flag and text are cleared even when no message was wanted, so the next command is not blamed
  // for this one's.
  out.out_flags &= ~PF_OutFlag_DISPLAY_ERROR_MESSAGE;
  out.return_msg[0] = '\0';
  return text;
}

// One --set or --press as typed. The name stays text until the effect has declared its parameters.
struct Action {
  std::string name;
  std::optional<std::string> value;  // none: a button press
};

}  // namespace

// Returns 0 on success, 1 when loading, rendering or writing fails, and 2 when the command line is
// at fault.
int runRenderTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string bundlePath, input, output, hostName = "aftereffects", formatText;
  std::vector<Action> actions;
  bool list = false, upward = false, png16 = false, metal = false;
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // Takes the next argument and moves i past it. The argument is taken as it stands, even when
      // it looks like an option.
      auto value = [&]() -> const std::string& {
        if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
        return args[++i];
      };
      if (a == "--help" || a == "-h") {
        out << kUsage;
        return 0;
      } else if (a == "--list") {
        list = true;
      } else if (a == "--upward") {
        upward = true;
      } else if (a == "--png16") {
        png16 = true;
      } else if (a == "--metal") {
        metal = true;
      } else if (a == "--bundle") {
        bundlePath = value();
      } else if (a == "--input") {
        input = value();
      } else if (a == "--output") {
        output = value();
      } else if (a == "--host") {
        hostName = value();
      } else if (a == "--format") {
        formatText = value();
      } else if (a == "--set") {
        const std::string& v = value();
        // Splits at the first "=", so "Mode=a=b" sets Mode to "a=b", and an empty value is passed
        // on. A parameter whose name contains "=" can be set by its index.
        const auto eq = v.find('=');
        if (eq == std::string::npos || eq == 0) throw UsageError("--set takes <parameter>=<value>, not '" + v + "'");
        actions.push_back({v.substr(0, eq), v.substr(eq + 1)});
      } else if (a == "--user") {
        // Handed over while the options are still being read, so a bad script is reported as a
        // usage mistake.
        if (const std::string why = ofxhost::UseUserScript(value()); !why.empty()) throw UsageError("--user: " + why);
      } else if (a == "--windows") {
        ofxhost::UseWindowsFolder(value());
      } else if (a == "--press") {
        const std::string& v = value();
        if (v.empty()) throw UsageError("--press takes a button");
        actions.push_back({v, std::nullopt});
      } else {
        throw UsageError("unknown option '" + a + "'");
      }
    }
    if (bundlePath.empty()) throw UsageError("--bundle is required");
    if (!list && (input.empty() || output.empty())) throw UsageError("--input and --output are required");
  } catch (const UsageError& e) {
    err << "error: " << e.what() << "\n" << kUsage;
    return 2;
  }
  const auto app = appFromName(hostName);
  if (!app) {
    err << "error: unknown host '" << hostName << "'\n";
    return 2;
  }
  const bool premiere = *app == App::PremierePro || *app == App::MediaEncoder;
  // The default follows the host, so a bare --host premiere does not run into the hostTakes check
  // below.
  if (formatText.empty()) formatText = premiere ? "bgra8" : "argb8";
  const auto format = formatFromName(formatText);
  if (!format) {
    err << "error: unknown pixel format '" << formatText << "'\n";
    return 2;
  }
  if (!hostTakes(*app, *format)) {
    err << "error: " << displayName(*app) << " does not hand effects " << formatText << " frames (it takes "
        << (premiere ? "bgra8, bgra32f, vuya8 or vuya32f" : "argb8, argb16 or argb32f") << ")\n";
    return 2;
  }
  if (metal && (!premiere || *format != PrPixelFormat_BGRA_4444_32f)) {
    err << "error: --metal renders bgra32f frames in Premiere Pro or Media Encoder, not " << formatText << " frames in "
        << displayName(*app) << "\n";
    return 2;
  }
  // Declared outside the try block so the out-of-memory handler can use it; it stays empty until
  // the picture has been read.
  std::string size;  // of the picture being rendered, for a failure's message
  try {
    if (!list) {
      // Refused before anything is loaded: the output would replace the
      // input, however the two are spelled (links included).
      std::error_code ec;
      // equivalent compares the files themselves and not the spelling of the paths. An output that
      // does not exist yet cannot be the input, and an error in either call counts as no match.
      if (std::filesystem::exists(output, ec) && std::filesystem::equivalent(input, output, ec))
        throw ToolError("the output '" + output + "' is the input '" + input + "'");
    }
    Bundle bundle(bundlePath);
    Host host(bundle, *app);
    // Declared after the bundle and the host, so it is destroyed first and its set-down calls
    // still find both alive.
    SetDown setDown{host};
    // Wraps each effect command. A message left by a successful command is printed as a note and
    // the run goes on; with an error it becomes part of the exception text.
    auto check = [&](const std::string& what, PF_Err e) {
      const std::string message = takeMessage(host, e != PF_Err_NONE);
      if (e == PF_Err_NONE) {
        if (!message.empty()) err << bundle.info.name << ": " << message << "\n";
        return;
      }
      std::string why = what + " failed with " + errorText(e);
      if (!message.empty()) why += ": " + message;
      if (e == PF_Err_OUT_OF_MEMORY && !size.empty()) why += " (out of memory for a " + size + " picture)";
      throw ToolError(why);
    };
    check("global set-up", host.globalSetup());
    // Set after check has returned, so a set-up that failed is not followed by its set-down.
    setDown.global = true;
    check("parameter set-up", host.paramsSetup());
    if (!list && !effectTakes(host, *format))
      throw ToolError(bundle.info.name + " does not render " + formatText + " frames in " + displayName(*app));
    // The effect applied and its controls shown, as a host has done by the
    // time a user sees or changes them: pop-ups whose items the effect fills
    // then list them.
    check("sequence set-up", host.sequenceSetup());
    setDown.sequence = true;
    check("parameter UI update", host.updateParamsUI());
    // Taken after the UI update and const from here on, because the resolved actions point into
    // it.
    const std::vector<Named> params = namedParams(host);
    if (list) {
      out << bundle.info.name << " (" << bundle.info.matchName << ")\n";
      for (const auto& p : params) {
        out << "#" << p.index << "\t" << typeName(p.type) << "\t" << p.path;
        const std::string value = describeValue(host.params()[p.index]);
        if (!value.empty()) out << "\t" << value;
        out << "\n";
      }
      // SetDown still runs on this return, so listing closes the sequence and the global state
      // too.
      return 0;
    }
    // Every parameter named and every value read before anything renders.
    struct Resolved {
      const Named* param;
      std::optional<double> value;
    };
    // Values are read against the controls as they stand before the first action. If a press later
    // changes a pop-up's items or a range, values after it have already been read with the old
    // ones.
    std::vector<Resolved> resolved;
    for (const auto& a : actions) {
      const Named& p = findParam(params, a.name);
      const PF_ParamDef& def = host.params()[p.index];
      if (!a.value) {
        if (p.type != PF_Param_BUTTON) throw UsageError("'" + p.path + "' is not a button; set it with --set");
        resolved.push_back({&p, std::nullopt});
      } else if (p.type == PF_Param_BUTTON) {
        throw UsageError("'" + p.path + "' is a button: press it with --press '" + a.name + "'");
      } else {
        resolved.push_back({&p, parseValue(def, p, *a.value, err)});
      }
    }

    const ofxhost::ImageBuffer picture = ofxhost::readImage(input);
    size = std::to_string(picture.width) + "x" + std::to_string(picture.height) + " " + formatText;
    Frame source, result;
    // Caught here to name the frames as the cause; running out of memory elsewhere goes to the
    // outer handler.
    try {
      source = toFrame(picture, *format, upward);
      result = Frame::make(*format, picture.width, picture.height, upward);
    } catch (const std::bad_alloc&) {
      throw ToolError("not enough memory for the frames of a " + size + " picture");
    }
    // Whatever number the effect asks for, it gets the one source frame.
    host.clip = [&](A_long) { return &source; };
    for (const auto& r : resolved) {
      // The value is stored before the effect is told of the change. A button has no value and
      // gets just the notice. Each action is checked on its own, so a message or error is tied to
      // the control that caused it.
      if (r.value) host.setValue(r.param->index, *r.value);
      check(std::string(r.value ? "user change of '" : "pressing '") + r.param->path + "'",
            host.userChanged(r.param->index));
    }
    // Repeated because the actions may have changed what the controls show since the first update.
    check("parameter UI update", host.updateParamsUI());
    if (metal) {
      // Outside check because gpuRender reports by throwing and returns no PF_Err.
      gpuRender(host, source, result);
    } else {
      check("render of a " + size + " frame in " + displayName(*app),
            premiere ? host.premiereRender(source, result) : host.smartRender(0, result));
    }
    // toPicture makes a byte picture from 8-bit frames, so --png16 adds precision just for the
    // 16-bit and float formats.
    ofxhost::writeImage(output, toPicture(result), png16 ? 16 : 8);
    out << "wrote " << output << "\n";
    // Asked after the picture is written, so the output file exists even when saving a window
    // failed and the exit code is 1.
    if (const std::string failed = ofxhost::WindowsFailure(); !failed.empty()) {
      err << "error: " << failed << "\n";
      return 1;
    }
    return 0;
  } catch (const UsageError& e) {
    // This handler has to come before the one for std::exception, which would also catch a
    // UsageError and return 1. The usage text is left out, as the options themselves were well
    // formed.
    err << "error: " << e.what() << "\n";
    return 2;
  } catch (const std::bad_alloc&) {
    // size tells whether the picture had been read when memory ran out.
    err << "error: out of memory" << (size.empty() ? std::string() : " rendering a " + size + " picture") << "\n";
    return 1;
  } catch (const std::exception& e) {
    err << "error: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace aehost
