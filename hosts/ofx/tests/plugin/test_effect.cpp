// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// A small effect on the support layer, for testing the host and the layer:
// out = mean of the fetched Source frames, times "gain" plus "offset"/255 on
// the channels "channel" selects (All = RGB, Red, Green, Blue, and after
// "extend" also Alpha). "temporal" averages frames t-1, t, t+1 (clamped to the
// Source range). "threaded" spreads the rows over the host's threads instead
// of one whole-window call. On a GPU host that hands it a Metal command queue
// it runs the same arithmetic as a compute function of its own library over
// the host's device buffers. Pressing "hoard" asks for 4 GB at once. It
// reports what it did through the message suite.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/metal.h"
#include "platform/openfx/ofx_gpu_render.h"
#include "platform/openfx/support.h"

namespace {

// Implements an OpenFX filter whose CPU and GPU paths share one per-pixel function, shade.
// getPluginIDs hands over the Factory, which declares clips and parameters and creates TestEffect;
// its constructor looks them up again by the same names. TestEffect::render fetches the images,
// fills a Processor and starts it: rows go through multiThreadProcessImages on the CPU, or
// processImagesMetal packs a ShadeRecord that shadeOnGPU unpacks on the other side of the command
// queue. Each render ends with a log message whose text the host's tests match. This counter
// numbers the live instances in the "created" message.
std::atomic<int> gInstances{0};  // per bundle: each bundle has its own copy

// Gives "no host" when there is no host description, so it can be used in describe, which also
// allows for that case.
std::string hostText() {
  auto* h = OFX::getImageEffectHostDescription();
  if (!h) return "no host";
  return h->hostLabel + " " + std::to_string(h->versionMajor) + "." + std::to_string(h->versionMinor) + "." +
         std::to_string(h->versionMicro);
}

namespace mtl = vtplatform::metal;

// The address is the key, not the value: registering the library and asking the device for it must
// both pass this same address.
const char kBundleAnchor = 0;  // identifies this bundle's GPU library

// What one output pixel depends on besides its sources.
struct Shading {
  double gain = 1;
  int offset = 0;
  // 0 selects RGB and leaves alpha alone; 1 to 4 select the single component channel - 1.
  int channel = 0;
  bool bytes = true;  // 8-bit samples, else float
};

// Takes a pointer to the pixel's first byte. Bytes are scaled to 0..1, so both depths go through
// the same arithmetic; floats are copied out with memcpy, which needs no alignment of p.
float sampleAt(unsigned char const* p, int c, bool bytes) {
  if (bytes) return p[c] / 255.0f;
  float v;
  std::memcpy(&v, p + 4 * c, 4);
  return v;
}

// out = mean of the sources, gain and offset on the selected channels.
void shade(Shading const& s, unsigned char const* const* sources, std::size_t count, unsigned char* out) {
  for (int c = 0; c < 4; ++c) {
    float v = 0;
    for (std::size_t i = 0; i < count; ++i) v += sampleAt(sources[i], c, s.bytes);
    v /= static_cast<float>(count);
    // With channel 2 (Green) this holds for c = 1 alone; with channel 0 it holds for c = 0, 1 and
    // 2.
    const bool selected = s.channel == 0 ? c < 3 : c == s.channel - 1;
    if (selected) v = static_cast<float>(v * s.gain + s.offset / 255.0);
    if (s.bytes) {
      // Adding 0.5 before floor rounds to the nearest step. The clamp must come before the cast,
      // because converting an out-of-range float to unsigned char is undefined: 200 with gain 1.5
      // gives 300 and is stored as 255. Float output is not clamped.
      out[c] = static_cast<unsigned char>(std::clamp(std::floor(v * 255.0f + 0.5f), 0.0f, 255.0f));
    } else {
      std::memcpy(out + 4 * c, &v, 4);
    }
  }
}

// The compute function's constant record: slot 0 the output buffer, slot 1
// this record, slots 2.. the source buffers; one thread per window pixel.
struct ShadeRecord {
  Shading shading;
  OfxRectI window;
  // Taken from the output image, but shadeOnGPU uses it for the sources too, so all images must
  // share one row layout.
  int rowBytes;
  // Tells shadeOnGPU which slots to read: 3 sources occupy slots 2, 3 and 4.
  int sources;
};

// The body of the compute function: it walks the threads of the dispatch one after another and
// shades one pixel for each. Any missing binding or pixel outside a buffer ends it with false and
// a message in error; pixels shaded before that stay written.
bool shadeOnGPU(mtl::Dispatch const& d, std::string& error) {
  auto bound = [&](std::uint32_t i) -> mtl::Binding const* {
    auto it = d.bindings.find(i);
    return it == d.bindings.end() ? nullptr : &it->second;
  };
  mtl::Binding const* out = bound(0);
  mtl::Binding const* rec = bound(1);
  // The size must match exactly before the bytes are copied over a ShadeRecord; a change to that
  // struct has to reach both sides together.
  if (!out || !out->buffer || !rec || rec->bytes.size() != sizeof(ShadeRecord)) {
    error = "shade: output or record not bound";
    return false;
  }
  ShadeRecord r;
  std::memcpy(&r, rec->bytes.data(), sizeof r);
  std::vector<mtl::Binding const*> sources;
  for (int i = 0; i < r.sources; ++i) {
    mtl::Binding const* b = bound(static_cast<std::uint32_t>(2 + i));
    if (!b || !b->buffer) {
      error = "shade: source not bound";
      return false;
    }
    sources.push_back(b);
  }
  const long long width = r.window.x2 - r.window.x1;
  // Four samples of one byte, or four of four bytes.
  const int pixelBytes = r.shading.bytes ? 4 : 16;
  std::vector<unsigned char const*> px(sources.size());
  // An empty window has width 0; the width test in the condition keeps the modulo and division
  // below from dividing by zero.
  for (std::uint64_t t = 0; t < d.grid.width && width > 0; ++t) {
    // Turns the flat thread index back into a pixel: in a window 9 wide that starts at 0, 0,
    // thread 11 is x = 2, y = 1. With 36-byte rows of byte pixels that pixel lies at 1 x 36 + 2 x
    // 4 = 44.
    const long long x = r.window.x1 + static_cast<long long>(t) % width;
    const long long y = r.window.y1 + static_cast<long long>(t) / width;
    const std::size_t at = static_cast<std::size_t>(y * r.rowBytes + x * pixelBytes);
    // Tests the end of the pixel, not its start, so a pixel that is only partly inside the buffer
    // is refused too.
    if (at + pixelBytes > out->buffer->length()) {
      error = "shade: pixel outside the output buffer";
      return false;
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
      // Checked against each source's own length, which need not equal the output's.
      if (at + pixelBytes > sources[i]->buffer->length()) {
        error = "shade: pixel outside a source buffer";
        return false;
      }
      px[i] = sources[i]->buffer->deviceBytes() + at;
    }
    shade(r.shading, px.data(), px.size(), out->buffer->deviceBytes() + at);
  }
  return true;
}

// Carries one render's inputs and notes what happened during it. The base class calls back into
// one of the two overrides, depending on the render arguments it was given; render reads calls,
// window and metal afterwards for its report.
class Processor : public OFX::ImageProcessor {
public:
  using OFX::ImageProcessor::ImageProcessor;
  // Borrowed from render, which owns the images and keeps them until after this object is gone.
  std::vector<OFX::Image*> sources;
  Shading shading;
  // Atomic because multiThread may run the callback on several threads at once.
  std::atomic<int> calls{0};
  // The part given to the first callback, not necessarily the whole render window; it stays all
  // zero on the Metal path.
  OfxRectI window{};
  bool metal = false;

  // Handles the part w of the render window. The list of source addresses is local to the call, so
  // parallel calls share no scratch data.
  void multiThreadProcessImages(OfxRectI w) override {
    // Exactly one call sees the count become 1, so window is written by a single thread.
    if (++calls == 1) window = w;
    std::vector<unsigned char const*> px(sources.size());
    for (int y = w.y1; y < w.y2; ++y)
      for (int x = w.x1; x < w.x2; ++x) {
        for (std::size_t i = 0; i < sources.size(); ++i)
          px[i] = static_cast<unsigned char const*>(sources[i]->getPixelAddress(x, y));
        shade(shading, px.data(), px.size(), static_cast<unsigned char*>(_dstImg->getPixelAddress(x, y)));
      }
  }

  // The pixel data of every image is a buffer of the host's GPU device.
  void processImagesMetal() override {
    metal = true;
    // The command queue arrives in the base class as a plain handle, set there by
    // setGPURenderArgs.
    mtl::CommandQueue* queue = mtl::QueueFromHandle(_pMetalCmdQ);
    if (!queue || !_dstImg) OFX::throwSuiteStatusException(kOfxStatGPURenderFailed);
    // A Processor is made for every render, but the library needs registering just once per loaded
    // bundle.
    static std::once_flag registered;
    std::call_once(registered, [] { mtl::RegisterLibrary(&kBundleAnchor, {{"shade", &shadeOnGPU}}); });
    std::string error;
    // Each step runs only if the one before it gave something, so a failure anywhere in the chain
    // leaves encoder null and is reported by the one check below.
    auto library = queue->device()->newDefaultLibrary(&kBundleAnchor, &error);
    auto pipeline = library ? queue->device()->newComputePipelineState(library->newFunction("shade"), &error) : nullptr;
    auto commands = pipeline ? queue->commandBuffer() : nullptr;
    mtl::ComputeCommandEncoder* encoder = commands ? commands->computeCommandEncoder() : nullptr;
    if (!encoder) OFX::throwSuiteStatusException(kOfxStatGPURenderFailed);
    // The window goes along whole, because the threads carry nothing but an index.
    ShadeRecord r{shading, _renderWindow, _dstImg->getRowBytes(), static_cast<int>(sources.size())};
    encoder->setComputePipelineState(pipeline);
    // On this path getPixelData returns a handle to a device buffer, not an address that can be
    // read.
    encoder->setBuffer(mtl::BufferFromHandle(_dstImg->getPixelData()), 0, 0);
    encoder->setBytes(&r, sizeof r, 1);
    for (std::size_t i = 0; i < sources.size(); ++i)
      encoder->setBuffer(mtl::BufferFromHandle(sources[i]->getPixelData()), 0, static_cast<std::uint32_t>(2 + i));
    // The window's area: 9 x 5 pixels give 45 threads in a single row, which shadeOnGPU folds back
    // into x and y.
    const auto pixels = static_cast<std::uint64_t>(_renderWindow.x2 - _renderWindow.x1) *
                        static_cast<std::uint64_t>(_renderWindow.y2 - _renderWindow.y1);
    encoder->dispatchThreads({pixels, 1, 1}, {pipeline->threadExecutionWidth(), 1, 1});
    encoder->endEncoding();
    commands->commit();
    // The status is meaningful once the work has ended, and render releases the images as soon as
    // it returns, so the wait cannot be dropped.
    commands->waitUntilCompleted();
    if (commands->status() != mtl::CommandBufferStatus::Completed)
      OFX::throwSuiteStatusException(kOfxStatGPURenderFailed);
  }
};

class TestEffect : public OFX::ImageEffect {
public:
  explicit TestEffect(OfxImageEffectHandle h) : OFX::ImageEffect(h) {
    _src = fetchClip("Source");
    _dst = fetchClip("Output");
    _gain = fetchDoubleParam("gain");
    _offset = fetchIntParam("offset");
    _temporal = fetchBooleanParam("temporal");
    _channel = fetchChoiceParam("channel");
    _fail = fetchBooleanParam("fail");
    _threaded = fetchBooleanParam("threaded");
    _tone = fetchGroupParam("tone");
    // The last test works the other way round: "gain" is a double, so asking for it as an integer
    // must give null. This checks that lookups respect the parameter's type.
    if (!_gain || !_offset || !_temporal || !_channel || !_fail || !_threaded || !_tone || fetchIntParam("gain"))
      OFX::throwSuiteStatusException(kOfxStatErrUnknown);
    // Counted after the checks above: a constructor that throws gets no destructor call, so
    // counting earlier would leave the number too high.
    int n = ++gInstances;
    sendMessage(OFX::eMessageLog, "created",
                "instance " + std::to_string(n) + " of " VT_TEST_PLUGIN_ID " on " + hostText());
  }
  ~TestEffect() override { --gInstances; }

  void render(OFX::RenderArguments const& args) override {
    // Output also declares Alpha as a component, but the arithmetic needs four samples per pixel,
    // so anything except RGBA is turned down here.
    if ((_dst->getPixelDepth() != OFX::eBitDepthUByte && _dst->getPixelDepth() != OFX::eBitDepthFloat) ||
        _dst->getPixelComponents() != OFX::ePixelComponentRGBA)
      OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
    double t = args.time;
    // Sends its words first, then fails with the status; the exception ends the render, so nothing
    // could be sent after it.
    if (_fail->getValueAtTime(t)) {
      sendMessage(OFX::eMessageError, "", "asked to fail at time " + std::to_string(static_cast<int>(t)));
      OFX::throwSuiteStatusException(kOfxStatFailed);
    }
    std::unique_ptr<OFX::Image> dst(_dst->fetchImage(t));
    OfxRangeD range = _src->getFrameRange();
    std::vector<double> times = {t};
    if (_temporal->getValueAtTime(t)) times = {t - 1, t, t + 1};
    std::vector<std::unique_ptr<OFX::Image>> srcs;
    std::string fetched;
    for (double when : times) {
      // Neighbours beyond the ends repeat the end frame: with a range of 0 to 2, time 0 fetches
      // frames 0, 0 and 1.
      double clamped = std::clamp(when, range.min, range.max);
      srcs.emplace_back(_src->fetchImage(clamped));
      if (!srcs.back()) OFX::throwSuiteStatusException(kOfxStatFailed);
      fetched += (fetched.empty() ? "" : ",") + std::to_string(static_cast<int>(std::floor(clamped)));
    }
    if (!dst) OFX::throwSuiteStatusException(kOfxStatFailed);
    // shade reads sources and writes output with one depth flag and four components, so the two
    // must agree.
    if (srcs[0]->getPixelDepth() != dst->getPixelDepth() || srcs[0]->getPixelComponents() != dst->getPixelComponents())
      OFX::throwSuiteStatusException(kOfxStatErrValue);
    // Declared after the images, so it is destroyed before them and its raw pointers never outlast
    // what they point to.
    Processor p(*this);
    for (auto& s : srcs) p.sources.push_back(s.get());
    p.shading.gain = _gain->getValueAtTime(t);
    p.shading.offset = _offset->getValueAtTime(t);
    p.shading.channel = _channel->getValueAtTime(t);
    p.shading.bytes = dst->getPixelDepth() == OFX::eBitDepthUByte;
    p.setDstImg(dst.get());
    p.setRenderWindow(args.renderWindow);
    // Passes the Metal flag and queue on; without it process could not take the GPU path.
    p.setGPURenderArgs(args);
    // With Metal the images are device buffers: only the GPU path may touch them.
    if (_threaded->getValueAtTime(t) && !args.isEnabledMetalRender) {
      p.multiThread();
    } else {
      p.process();
    }
    // The tests match parts of this text, such as "frames=0,0,1 path=metal", so the wording and
    // the order of the last two fields must stay. On the Metal path the report says calls=0 and a
    // window of zeros.
    OfxRectI w = p.window;
    sendMessage(OFX::eMessageLog, "render",
                "render t=" + std::to_string(static_cast<int>(std::floor(t))) + " calls=" + std::to_string(p.calls) +
                    " window=" + std::to_string(w.x1) + "," + std::to_string(w.y1) + "," + std::to_string(w.x2) + "," +
                    std::to_string(w.y2) + " frames=" + fetched + " path=" + (p.metal ? "metal" : "cpu"));
  }

  void changedParam(OFX::InstanceChangedArgs const& args, std::string const& name) override {
    // Indexed by args.reason, so the order must follow the enumeration's.
    static constexpr const char* kReasons[] = {"user", "plugin", "time"};
    sendMessage(OFX::eMessageLog, "changed", "changed " + name + " reason=" + kReasons[args.reason]);
    if (name == "temporal") _offset->setEnabled(!_temporal->getValue());
    // Option 4 is Alpha, which exists only once "extend" has rebuilt the list.
    if (name == "channel") _gain->setIsSecret(_channel->getValue() == 4);
    if (name == "extend" && args.reason == OFX::eChangeUserEdit) {
      // Clearing the list first keeps a second press from appending the five options again; the
      // value is set last, when option 4 exists.
      _channel->resetOptions();
      for (const char* o : {"All", "Red", "Green", "Blue", "Alpha"}) _channel->appendOption(o);
      _channel->setValue(4);
    }
    if (name == "hoard") {
      // 4 GiB in one request. The nothrow form yields null on failure, which the next line turns
      // into std::bad_alloc so that it leaves through the caller; on success the memory goes back
      // at the end of this block.
      std::unique_ptr<char[]> hoard(new (std::nothrow) char[size_t{4} << 30]);
      if (!hoard) throw std::bad_alloc();
    }
    if (name == "misbehave") {
      // An int property written as a string: a strict host refuses it.
      getPropertySet().propSetString(kOfxImageEffectPropSupportsTiles, "yes");
    }
  }

  void beginEdit() override { sendMessage(OFX::eMessageLog, "edit", "begin edit"); }
  void endEdit() override { sendMessage(OFX::eMessageLog, "edit", "end edit"); }
  void purgeCaches() override { sendMessage(OFX::eMessageLog, "purge", "purge caches"); }

private:
  // Set by the fetch calls in the constructor; this class does not delete them.
  OFX::Clip* _src = nullptr;
  OFX::Clip* _dst = nullptr;
  OFX::DoubleParam* _gain = nullptr;
  OFX::IntParam* _offset = nullptr;
  OFX::BooleanParam* _temporal = nullptr;
  OFX::ChoiceParam* _channel = nullptr;
  OFX::BooleanParam* _fail = nullptr;
  OFX::BooleanParam* _threaded = nullptr;
  OFX::GroupParam* _tone = nullptr;
};

class Factory : public OFX::PluginFactoryHelper<Factory> {
public:
  Factory() : OFX::PluginFactoryHelper<Factory>(VT_TEST_PLUGIN_ID, 1, 2) {}

  // Sets what holds in any context. Metal support depends on the host's name, so without a host
  // description the method stops before it and the effect renders on the CPU.
  void describe(OFX::ImageEffectDescriptor& d) override {
    d.setLabels(VT_TEST_PLUGIN_LABEL, VT_TEST_PLUGIN_LABEL, VT_TEST_PLUGIN_LABEL);
    d.setPluginGrouping("Vantrel/Test");
    d.setPluginDescription("described for " + hostText());
    d.addSupportedContext(OFX::eContextFilter);
    d.addSupportedBitDepth(OFX::eBitDepthUByte);
    d.addSupportedBitDepth(OFX::eBitDepthFloat);
    d.setSingleInstance(false);
    d.setHostFrameThreading(false);
    d.setSupportsMultiResolution(false);
    d.setSupportsTiles(false);
    // Needed because "temporal" reads frames other than the one being rendered.
    d.setTemporalClipAccess(true);
    d.setRenderTwiceAlways(false);
    d.setSupportsMultipleClipPARs(false);
    auto* h = OFX::getImageEffectHostDescription();
    if (!h) return;
    std::string name = h->hostName;
    // The cast to unsigned char matters, since toupper is undefined for negative values.
    for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "DaVinciResolve" passes, a name with DAVINCI further in does not.
    if (name.rfind("DAVINCI", 0) == 0) {
      d.setSupportsOpenCLRender(false);
      d.setSupportsMetalRender(true);
      d.setNoSpatialAwareness(false);
    }
  }

  // The names and types here are the ones the TestEffect constructor looks up; changing one side
  // alone makes creation fail.
  void describeInContext(OFX::ImageEffectDescriptor& d, OFX::ContextEnum) override {
    auto* src = d.defineClip("Source");
    src->addSupportedComponent(OFX::ePixelComponentRGBA);
    src->setTemporalClipAccess(true);
    src->setSupportsTiles(false);
    src->setIsMask(false);
    auto* out = d.defineClip("Output");
    out->addSupportedComponent(OFX::ePixelComponentRGBA);
    out->addSupportedComponent(OFX::ePixelComponentAlpha);
    out->setSupportsTiles(false);

    auto* page = d.definePageParam("Controls");
    auto* tone = d.defineGroupParam("tone");
    tone->setLabels("Tone", "Tone", "Tone");
    tone->setOpen(true);
    auto* gain = d.defineDoubleParam("gain");
    gain->setLabels("Gain", "Gain", "Gain");
    gain->setScriptName("gain");
    gain->setDefault(1.0);
    gain->setRange(0, 4);
    gain->setDisplayRange(0, 4);
    gain->setParent(*tone);
    auto* offset = d.defineIntParam("offset");
    offset->setLabels("Offset", "Offset", "Offset");
    offset->setScriptName("offset");
    offset->setDefault(0);
    offset->setRange(-255, 255);
    offset->setDisplayRange(-255, 255);
    offset->setParent(*tone);
    auto* temporal = d.defineBooleanParam("temporal");
    temporal->setLabels("Temporal", "Temporal", "Temporal");
    temporal->setDefault(false);
    auto* channel = d.defineChoiceParam("channel");
    channel->setLabels("Channel", "Channel", "Channel");
    // The position is the value that shade decodes, so options may be added at the end but not
    // reordered.
    for (const char* o : {"All", "Red", "Green", "Blue"}) channel->appendOption(o);
    channel->setDefault(0);
    auto* fail = d.defineBooleanParam("fail");
    fail->setLabels("Fail", "Fail", "Fail");
    fail->setAnimates(false);
    auto* threaded = d.defineBooleanParam("threaded");
    threaded->setLabels("Threaded", "Threaded", "Threaded");
    // The buttons hold no value; changedParam acts on their names.
    auto* extend = d.definePushButtonParam("extend");
    extend->setLabels("Extend", "Extend", "Extend");
    auto* misbehave = d.definePushButtonParam("misbehave");
    misbehave->setLabels("Misbehave", "Misbehave", "Misbehave");
    auto* hoard = d.definePushButtonParam("hoard");
    hoard->setLabels("Hoard", "Hoard", "Hoard");
    // The group "tone" is not on the page itself, but its two children are.
    for (OFX::ParamDescriptor* p : std::initializer_list<OFX::ParamDescriptor*>{gain, offset, temporal, channel, fail,
                                                                                threaded, extend, misbehave, hoard})
      page->addChild(*p);
  }

  OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) override {
    return new TestEffect(handle);
  }
};

}  // namespace

namespace OFX::Plugin {
void getPluginIDs(std::vector<OFX::PluginFactory*>& ids) {
  // A function-local static: repeated calls hand out the same factory, which outlives the caller's
  // list.
  static Factory factory;
  ids.push_back(&factory);
}
}  // namespace OFX::Plugin
