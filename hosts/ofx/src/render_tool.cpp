// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "ofxhost/render_tool.h"

#include <charconv>
#include <map>
#include <optional>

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
  std::string number = std::to_string(frame < 0 ? -frame : frame);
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
      if (dash == std::string::npos || !parseInt(s.substr(0, dash), o.first) ||
          !parseInt(s.substr(dash + 1), o.last) || o.last < o.first)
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
      throw UsageError("");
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
  clearProblems();
  try {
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
      auto instance = plugin.createInstance();
      if (o.list) {
        listParams(*instance, out);
      } else {
        std::map<int, std::shared_ptr<ImageBuffer const>> frames;
        for (int f = o.first; f <= o.last; ++f) {
          if (!hasFrameRun(o.input) && !frames.empty()) {
            frames[f] = frames.begin()->second;
            continue;
          }
          ImageBuffer img = readImage(framePath(o.input, f));
          if (o.depth && img.depth != *o.depth) img = img.converted(*o.depth);
          frames[f] = std::make_shared<ImageBuffer const>(std::move(img));
        }
        instance->setSource(Sequence{o.first, o.last, [frames](int f) {
                                       auto it = frames.find(f);
                                       return it == frames.end() ? nullptr : it->second;
                                     }});
        instance->beginEdit();
        for (auto const& [name, text] : o.sets) instance->setParam(name, text, double(o.first));
        instance->endEdit();
        auto results = instance->renderRange(o.first, o.last);
        for (int f = o.first; f <= o.last; ++f) {
          ImageBuffer const& img = results[static_cast<size_t>(f - o.first)];
          std::string path = framePath(o.output, f);
          writeImage(path, img, o.bits.value_or(img.depth == Depth::Byte ? 8 : 16));
          out << "wrote " << path << "\n";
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
