// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "ofxhost/render_tool.h"

#include <charconv>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

#include "ofxhost/host.h"
#include "ofxhost/image_io.h"

namespace ofxhost {

namespace {

constexpr const char* kUsage =
    "usage: vt-ofx-render --bundle <Name.ofx.bundle> --input <picture> --output <picture>\n"
    "         [--plugin <identifier>] [--set <parameter>=<value>]...\n"
    "         [--frame <n> | --frames <first>-<last>] [--depth byte|float] [--bits 8|16]\n"
    "         [--host-name <name>] [--host-label <label>] [--host-version <x.y.z>]\n"
    "         [--cpus <n>] [--metal] [--list]\n"
    "--metal presents the host as a GPU host: plug-ins that declare Metal\n"
    "rendering get its command queue and render into GPU buffers.\n"
    "Pictures are .png (8 or 16 bit) or .exr (float). A run of '#' in a path\n"
    "stands for the frame number, zero-padded to the run's length; an input\n"
    "without one is used for every frame.\n";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool parseInt(std::string const& s, int& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

bool hasFrameRun(std::string const& pattern) { return pattern.find('#') != std::string::npos; }

std::string framePath(std::string const& pattern, int frame) {
  size_t start = pattern.find('#');
  if (start == std::string::npos) return pattern;
  size_t end = pattern.find_first_not_of('#', start);
  if (end == std::string::npos) end = pattern.size();
  // Widened: the magnitude of the smallest int does not fit in an int.
  long long value = frame;
  std::string number = std::to_string(value < 0 ? -value : value);
  while (number.size() < end - start) number.insert(number.begin(), '0');
  if (frame < 0) number.insert(number.begin(), '-');
  return pattern.substr(0, start) + number + pattern.substr(end);
}

struct Options {
  std::string bundle, input, output, plugin;
  std::vector<std::pair<std::string, std::string>> sets;
  int first = 0, last = 0;
  std::optional<Depth> depth;
  std::optional<int> bits;
  HostIdentity identity;
  bool list = false;
  bool help = false;
};

Options parse(std::vector<std::string> const& args) {
  Options o;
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
      size_t eq = s.find('=');
      if (eq == std::string::npos || eq == 0) throw UsageError("--set takes <parameter>=<value>, not '" + s + "'");
      o.sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    } else if (a == "--frame") {
      if (!parseInt(value(i), o.first)) throw UsageError("--frame takes a whole number");
      o.last = o.first;
    } else if (a == "--frames") {
      std::string const& s = value(i);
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
      return o;
    } else {
      throw UsageError("unknown option '" + a + "'");
    }
  }
  if (o.bundle.empty()) throw UsageError("--bundle is required");
  if (!o.list && (o.input.empty() || o.output.empty())) throw UsageError("--input and --output are required");
  if (!o.list && o.last > o.first && !hasFrameRun(o.output))
    throw UsageError("rendering several frames needs a '#' run in --output");
  return o;
}

void listParams(Instance& inst, std::ostream& out) {
  for (auto const& name : inst.paramNames()) {
    std::string type = inst.paramType(name);
    out << name << "  " << type;
    if (type != "OfxParamTypeGroup" && type != "OfxParamTypePage" && type != "OfxParamTypePushButton")
      out << "  " << inst.paramText(name);
    if (type == "OfxParamTypeChoice") {
      out << "  [";
      auto options = inst.choiceOptions(name);
      for (size_t i = 0; i < options.size(); ++i) out << (i ? ", " : "") << options[i];
      out << "]";
    }
    out << "\n";
  }
}

// The frames of the input, read when the host first asks for each. Every
// frame is handed over with the size and depth of the sequence, set by the
// first frame read (and --depth): another depth is converted, another size
// refused. A few recent frames are kept for plug-ins that read neighbours.
class InputFrames {
 public:
  InputFrames(std::string pattern, std::optional<Depth> depth) : _pattern(std::move(pattern)), _depth(depth) {}

  std::shared_ptr<ImageBuffer const> get(int frame) {
    std::lock_guard<std::mutex> lock(_mutex);
    int key = hasFrameRun(_pattern) ? frame : 0;
    for (auto it = _recent.begin(); it != _recent.end(); ++it)
      if (it->first == key) {
        _recent.splice(_recent.begin(), _recent, it);
        return it->second;
      }
    std::string path = framePath(_pattern, frame);
    ImageBuffer img = readImage(path);
    if (!_format) _format = Format{img.width, img.height, _depth.value_or(img.depth)};
    if (img.width != _format->width || img.height != _format->height)
      throw ImageIoError("'" + path + "' is " + std::to_string(img.width) + "x" + std::to_string(img.height) +
                         ", the other frames of the sequence are " + std::to_string(_format->width) + "x" +
                         std::to_string(_format->height));
    if (img.depth != _format->depth) img = img.converted(_format->depth);
    _recent.emplace_front(key, std::make_shared<ImageBuffer const>(std::move(img)));
    if (_recent.size() > kKept) _recent.pop_back();
    return _recent.front().second;
  }

  // Frames the plug-in fetched itself fail inside the host's call; the first
  // reason since the last takeFailure is kept to say why a render failed.
  std::shared_ptr<ImageBuffer const> forPlugin(int frame) {
    try {
      return get(frame);
    } catch (std::exception const& e) {
      std::lock_guard<std::mutex> lock(_mutex);
      if (_failure.empty()) _failure = e.what();
      throw;
    }
  }

  std::string takeFailure() {
    std::lock_guard<std::mutex> lock(_mutex);
    return std::exchange(_failure, std::string());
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
  std::mutex _mutex;
};

// Refuses an output frame that would overwrite the input it is read from,
// however the two paths are spelled (links included).
void checkNotInput(std::string const& input, std::string const& output) {
  std::error_code ec;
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
  try {
    // A missing output folder is found before anything is loaded or rendered.
    if (!o.list) checkOutputFolder(framePath(o.output, o.first));
    Host host(o.identity);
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
      InputFrames frames(o.input, o.depth);  // outlives the instance that reads it
      auto instance = plugin.createInstance();
      if (o.list) {
        listParams(*instance, out);
      } else {
        instance->setSource(Sequence{o.first, o.last, [&frames](int f) { return frames.forPlugin(f); }});
        instance->beginEdit();
        for (auto const& [name, text] : o.sets) instance->setParam(name, text, double(o.first));
        instance->endEdit();
        // One sequence render, each frame written before the next is rendered.
        auto before = [&](int frame) {
          const std::string path = framePath(o.output, frame);
          checkOutputFolder(path);
          checkNotInput(framePath(o.input, frame), path);
          frames.get(frame);
          frames.takeFailure();
        };
        auto after = [&](int frame, ImageBuffer&& img) {
          const std::string path = framePath(o.output, frame);
          writeImage(path, img, o.bits.value_or(img.depth == Depth::Byte ? 8 : 16));
          out << "wrote " << path << "\n" << std::flush;
        };
        try {
          instance->renderRange(o.first, o.last, before, after);
        } catch (HostError const& e) {
          std::string why = frames.takeFailure();
          if (!why.empty()) throw HostError(why, e.status());
          throw;
        }
      }
    }
    for (auto const& m : host.messages())
      if (m.type != "OfxMessageLog") err << m.pluginId << ": " << m.text << "\n";
    for (auto const& p : problems()) err << "warning: " << p << "\n";
    return status;
  } catch (std::exception const& e) {
    err << "error: " << e.what() << "\n";
    for (auto const& p : problems()) err << "warning: " << p << "\n";
    return 1;
  }
}

}  // namespace ofxhost
