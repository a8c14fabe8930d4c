// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "aehost/render_tool.h"

#include <cstring>
#include <exception>
#include <map>

#include "aehost/host.h"
#include "aehost/pictures.h"
#include "ofxhost/image_io.h"

namespace aehost {

namespace {

constexpr const char* kUsage =
    "usage: vt-ae-render --bundle <X.plugin> --input <in.png|exr> --output <out.png|exr>\n"
    "                    [--host aftereffects|renderengine|premiere|mediaencoder]\n"
    "                    [--format argb8|argb16|argb32f|bgra8|bgra32f|vuya8|vuya32f]\n"
    "                    [--set <name>=<value>]... [--upward] [--png16] [--metal] [--list]\n"
    "After Effects hosts render through the smart render, Premiere Pro and\n"
    "Media Encoder through the classic render, or with --metal (bgra32f only)\n"
    "through the GPU filter entry on a simulated Metal device; --upward stores\n"
    "the frames with negative row bytes. A failed command prints its error number.\n";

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

// The source as a GPU frame holding the current frame, rendered in place
// through the GPU filter entry and read back into result.
PF_Err gpuRender(Host& host, Frame& source, Frame& result) {
  const int rowBytes = source.width * Frame::pixelBytes(source.format);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(source.height));
  for (int y = 0; y < source.height; ++y)
    std::memcpy(bytes.data() + std::size_t(y) * rowBytes, source.row(y), rowBytes);
  prSuiteError e = host.gpuEntry(true);
  if (e == suiteError_NoError) e = host.gpuCreateInstance();
  if (e != suiteError_NoError) return e;
  GpuFrame frame = host.gpuFrame(PrPixelFormat_GPU_BGRA_4444_32f, source.width, source.height, rowBytes, bytes.data());
  PrGPUFilterRenderParams params{};
  params.inRenderTicksPerFrame = 1;
  params.inDownsampleFactorX = params.inDownsampleFactorY = 1.0f;
  e = host.gpuRender(params, {&frame}, frame);
  host.gpuDisposeInstance();
  if (e != suiteError_NoError) return e;
  const std::vector<unsigned char> rendered = host.gpuBytes(frame);
  if (rendered.size() != bytes.size()) return suiteError_Fail;
  for (int y = 0; y < result.height; ++y)
    std::memcpy(result.row(y), rendered.data() + std::size_t(y) * rowBytes, rowBytes);
  return PF_Err_NONE;
}

}  // namespace

int runRenderTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string bundlePath, input, output, hostName = "aftereffects", formatText;
  std::vector<std::pair<std::string, std::string>> sets;
  bool list = false, upward = false, png16 = false, metal = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    const std::string* v = nullptr;
    if (a == "--help") {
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
    } else if ((a == "--bundle" || a == "--input" || a == "--output" || a == "--host" || a == "--format" ||
                a == "--set") &&
               (v = next())) {
      if (a == "--bundle")
        bundlePath = *v;
      else if (a == "--input")
        input = *v;
      else if (a == "--output")
        output = *v;
      else if (a == "--host")
        hostName = *v;
      else if (a == "--format")
        formatText = *v;
      else {
        const auto eq = v->find('=');
        if (eq == std::string::npos) {
          err << "--set needs <name>=<value>, not \"" << *v << "\"\n";
          return 2;
        }
        sets.emplace_back(v->substr(0, eq), v->substr(eq + 1));
      }
    } else {
      err << "unknown or incomplete argument \"" << a << "\"\n" << kUsage;
      return 2;
    }
  }
  const auto app = appFromName(hostName);
  if (!app) {
    err << "unknown host \"" << hostName << "\"\n";
    return 2;
  }
  const bool premiere = *app == App::PremierePro || *app == App::MediaEncoder;
  if (formatText.empty()) formatText = premiere ? "bgra8" : "argb8";
  const auto format = formatFromName(formatText);
  if (!format) {
    err << "unknown pixel format \"" << formatText << "\"\n";
    return 2;
  }
  if (metal && (!premiere || *format != PrPixelFormat_BGRA_4444_32f)) {
    err << "--metal renders bgra32f frames in Premiere Pro or Media Encoder\n";
    return 2;
  }
  if (bundlePath.empty() || (!list && (input.empty() || output.empty()))) {
    err << kUsage;
    return 2;
  }
  try {
    Bundle bundle(bundlePath);
    Host host(bundle, *app);
    auto check = [&](const char* what, PF_Err e) {
      if (e != PF_Err_NONE) {
        err << what << " failed with error " << e;
        if (host.out.return_msg[0]) err << ": " << host.out.return_msg;
        err << "\n";
      }
      return e == PF_Err_NONE;
    };
    if (!check("global set-up", host.globalSetup()) || !check("parameter set-up", host.paramsSetup())) return 1;
    if (list) {
      out << bundle.info.name << " (" << bundle.info.matchName << ")\n";
      for (std::size_t i = 1; i < host.params().size(); ++i) {
        const PF_ParamDef& p = host.params()[i];
        const char* type = typeName(p.param_type);
        if (!type) continue;
        std::string name(p.name, strnlen(p.name, sizeof p.name));
        if (p.param_type == PF_Param_CHECKBOX && name == " " && p.u.bd.u_name) name = p.u.bd.u_name;
        if (p.param_type == PF_Param_BUTTON && p.u.button_d.u_name) name = p.u.button_d.u_name;
        out << i << "\t" << type << "\t" << name << "\n";
      }
      host.globalSetdown();
      return 0;
    }
    const ofxhost::ImageBuffer picture = ofxhost::readImage(input);
    Frame source = toFrame(picture, *format, upward);
    Frame result = Frame::make(*format, picture.width, picture.height, upward);
    host.clip = [&](A_long) { return &source; };
    if (!check("sequence set-up", host.sequenceSetup())) return 1;
    for (const auto& [name, value] : sets) {
      const int index = host.indexOf(name);
      if (index < 0) {
        err << "no parameter named \"" << name << "\"\n";
        return 2;
      }
      double number = 0;
      if (value == "on" || value == "true")
        number = 1;
      else if (value == "off" || value == "false")
        number = 0;
      else
        number = std::stod(value);
      host.setValue(index, number);
      check("user change", host.userChanged(index));
    }
    check("parameter UI update", host.updateParamsUI());
    PF_Err e = PF_Err_NONE;
    if (metal) {
      e = gpuRender(host, source, result);
    } else {
      e = premiere ? host.premiereRender(source, result) : host.smartRender(0, result);
    }
    host.sequenceSetdown();
    host.globalSetdown();
    if (!check("render", e)) return 1;
    ofxhost::writeImage(output, toPicture(result), png16 ? 16 : 8);
    return 0;
  } catch (const std::exception& ex) {
    err << ex.what() << "\n";
    return 1;
  }
}

}  // namespace aehost
