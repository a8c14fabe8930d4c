// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/resource.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <random>

#include "foundation/file.h"

#include "testsupport/temp_dir.h"

namespace resource = VT_NS::util::resource;
namespace ddata = VT_NS::ddata;
namespace fs = std::filesystem;

namespace {

// A plug-in bundle in a temporary folder, holding a copy of the probe library
// (each copy loads as its own binary with its own build of the framework).
class ProbeBundle {
 public:
  // Lays out the folders, the binary and, unless the identifier is null, Info.plist before
  // loading, so the library finds a complete bundle from its first lookup.
  ProbeBundle(testsupport::TempDir const& dir, const char* identifier) {
    root = dir / "Probe.ofx.bundle";
    const fs::path binary = root / "Contents/Linux-x86-64/Probe.ofx";
    fs::create_directories(binary.parent_path());
    fs::create_directories(root / "Contents/Resources");
    fs::copy_file(VT_BUNDLE_PROBE, binary);
    if (identifier) {
      dir.write(
          "Probe.ofx.bundle/Contents/Info.plist",
          std::string("<plist><dict><key>CFBundleIdentifier</key><string>") + identifier + "</string></dict></plist>");
    }
    // Never closed: the loaded framework keeps process-lifetime bundle records.
    _lib = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Records a failure without stopping the constructor; a later call into the probe then throws,
    // because no symbol can be resolved.
    if (!_lib) ADD_FAILURE() << dlerror();
  }

  std::string bundleId() const { return call<const char* (*)()>("probe_bundle_id")(); }
  std::string resPath() const { return call<const char* (*)()>("probe_res_path")(); }
  const void* bundlePtr() const { return call<const void* (*)()>("probe_bundle_ptr")(); }
  std::string bundlePtrResPath() const { return call<const char* (*)()>("probe_bundle_ptr_res_path")(); }
  std::string read(std::string const& name) const {
    // Fixed room of 64 bytes. The count the probe returns is capped at that size, so the resize
    // cannot extend the string past what the buffer held.
    std::string out(64, '\0');
    const size_t n = call<size_t (*)(const char*, unsigned char*, size_t)>("probe_read")(
        name.c_str(), reinterpret_cast<unsigned char*>(out.data()), out.size());
    out.resize(std::min(n, out.size()));
    return out;
  }

  fs::path root;

 private:
  // The caller names the function type, and it must match the probe's exported signature because
  // the compiler cannot check the cast.
  template <class F>
  F call(const char* name) const {
    // The null test matters: glibc treats a null handle as RTLD_DEFAULT and would search the whole
    // process instead of failing.
    void* sym = _lib ? dlsym(_lib, name) : nullptr;
    if (!sym) throw std::runtime_error(std::string("probe lacks ") + name);
    return reinterpret_cast<F>(sym);
  }
  void* _lib = nullptr;
};

// Takes the characters of the view alone, so a literal's closing zero does not enter the digest.
std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace

// The identifier counts only if it starts with the maker's prefix in exact case. Otherwise the
// bundle id is empty and the bundle pointer null, while the resource path is still found.
TEST(BundleResources, PluginFindsItsOwnBundleAndMakerIdentifier) {
  struct Case {
    const char* name;
    const char* identifier;  // null: no Info.plist
    bool maker;
  } const cases[] = {
      {"maker identifier", "com.vantrel.test.resources", true},
      {"foreign identifier", "org.example.effect", false},
      {"prefix is case-sensitive", "com.Vantrel.test.upper", false},
      {"prefix must lead", "x.com.vantrel.test", false},
      {"no Info.plist", nullptr, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder per case gives each probe its own file; dlopen would hand back the library
    // already loaded if the same file were opened again.
    testsupport::TempDir dir;
    ProbeBundle probe(dir, c.identifier);
    // Resolves symbolic links in the temporary path, so the comparison uses the real location.
    const std::string resources = (fs::canonical(probe.root) / "Contents/Resources").string();
    EXPECT_EQ(probe.resPath(), resources);  // found whatever the identifier
    if (c.maker) {
      EXPECT_EQ(probe.bundleId(), c.identifier);
      EXPECT_NE(probe.bundlePtr(), nullptr);
      // Two calls must give the same pointer, so callers can rely on one stable record per bundle.
      EXPECT_EQ(probe.bundlePtr(), probe.bundlePtr());
      EXPECT_EQ(probe.bundlePtrResPath(), resources);
    } else {
      EXPECT_EQ(probe.bundleId(), "");
      EXPECT_EQ(probe.bundlePtr(), nullptr);
    }
  }
}

TEST(BundleResources, ReadsResourceFilesOfTheBundle) {
  testsupport::TempDir dir;
  ProbeBundle probe(dir, "com.vantrel.test.read");
  // The length is given because the text holds a zero byte: 5 + 1 + 5 = 11. Without it the string
  // would end after "model", and the test could not show that reading goes past a zero.
  dir.write("Probe.ofx.bundle/Contents/Resources/face.onnx", std::string("model\0bytes", 11));
  dir.write("Probe.ofx.bundle/Contents/Resources/models/parse.onnx", "nested");
  dir.write("Probe.ofx.bundle/Contents/Resources/empty.bin", "");
  const fs::path outside = dir.write("elsewhere/abs.bin", "absolute");

  // A relative name is looked up in the Resources folder and may contain subfolders, while an
  // absolute path is used as it stands. A missing file, a folder, an empty name and an empty file
  // all give the same empty result.
  struct Case {
    std::string name;
    std::string expected;
  } const cases[] = {
      {"face.onnx", std::string("model\0bytes", 11)},
      {"models/parse.onnx", "nested"},
      {outside.string(), "absolute"},
      {"empty.bin", ""},
      {"missing.onnx", ""},
      {"models", ""},  // a folder
      {"", ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(probe.read(c.name), c.expected);
  }
}

// A pipe in place of a model, or a file larger than any resource, reads as
// nothing, and the pipe's open does not wait for a writer.
TEST(BundleResources, APipeOrAnOversizedFileReadsAsNothing) {
  testsupport::TempDir dir;
  ProbeBundle probe(dir, "com.vantrel.test.pipe");
  const fs::path fifo = dir / "Probe.ofx.bundle/Contents/Resources/face.onnx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Reads on another thread so that an open that blocks shows up as a timeout and does not hang
  // the whole run.
  auto read = std::async(std::launch::async, [&] { return probe.read("face.onnx"); });
  const bool returned = read.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  if (!returned) {
    // Frees a reader stuck in open: once a writer has come and gone, its open returns and it reads
    // end of file. Otherwise get() below would wait forever. O_NONBLOCK makes this open fail at
    // once when nobody is reading.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  EXPECT_TRUE(returned) << "the read waited for a writer";
  EXPECT_EQ(read.get(), "");

  const fs::path big = dir.write("Probe.ofx.bundle/Contents/Resources/big.onnx", "model");
  // One byte over the limit, the smallest size that must be refused. Growing the file this way
  // takes no matching disk space.
  fs::resize_file(big, static_cast<std::uintmax_t>(VT_NS::util::file::kMaxWholeFileBytes) + 1);  // sparse
  EXPECT_EQ(probe.read("big.onnx"), "");
}

TEST(BundleResources, CodeOutsideAnyBundleFindsNothing) {
  testsupport::TempDir dir;
  // The file exists and its path is absolute, so the empty read below comes from the missing
  // bundle. Inside the probe's bundle an absolute path does work.
  const fs::path file = dir.write("abs.bin", "data");
  EXPECT_EQ(resource::GetBundleID(), "");
  EXPECT_EQ(resource::GetBundlePtr(), nullptr);
  EXPECT_EQ(resource::GetBundleResPath(), "");
  EXPECT_TRUE(resource::ReadResourceData({1, file.string(), L"MODEL"}).empty());
  EXPECT_TRUE(VT_NS::GetONNXPath().empty());
}

// Empty input must give the offset basis, since no byte has altered the starting value.
TEST(ResourceDigest, IsFnv1a64) {
  // Published FNV-1a 64-bit test vectors.
  EXPECT_EQ(resource::ZurCalcHash({}), 0xcbf29ce484222325ull);
  EXPECT_EQ(resource::ZurCalcHash(bytes("a")), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(resource::ZurCalcHash(bytes("foobar")), 0x85944171f73967e8ull);
}

// A swap is two offsets and a length, applied in list order: {0, 8, 2} turns 0123456789 into
// 8923456701, then {2, 5, 3} gives 8956723401. The seven tail bytes overwrite the end, so ten
// bytes keep their first three.
TEST(ResourceRestore, SwapsBlocksAndWritesTheTail) {
  const ddata::zur_tail none{};
  const ddata::zur_tail tail{'T', 'A', 'I', 'L', '-', '7', '!'};
  constexpr uint64_t kHuge = UINT64_MAX;
  // Overlapping blocks have a fixed result: {0, 2, 4} gives 2345236789, as when the second block
  // is saved, the first moved over it and the saved one put in front. The wrapping cases need a
  // check without overflow, since UINT64_MAX + 2 becomes 1 and would seem to fit.
  struct Case {
    const char* name;
    std::string data;
    std::vector<ddata::zur_swap> swaps;
    ddata::zur_tail tail;
    bool ok;
    std::string expected;
  } const cases[] = {
      {"two swaps in order", "0123456789", {{0, 8, 2}, {2, 5, 3}}, none, true, "8956723401"},
      {"block reaching the end", "0123456789", {{0, 7, 3}}, none, true, "7893456012"},
      {"overlapping blocks", "0123456789", {{0, 2, 4}}, none, true, "2345236789"},
      {"length 0", "0123456789", {{0, 5, 0}}, none, false, "0123456789"},
      {"second block past the end", "0123456789", {{0, 8, 3}}, none, false, "0123456789"},
      {"first block past the end", "0123456789", {{8, 0, 3}}, none, false, "0123456789"},
      {"offsets that wrap around", "0123456789", {{0, kHuge, 2}, {kHuge - 1, 0, 2}}, none, false, "0123456789"},
      {"length that wraps around", "0123456789", {{2, 0, kHuge}}, none, false, "0123456789"},
      {"earlier swaps stay done", "0123456789", {{0, 8, 2}, {5, 9, 2}}, none, false, "8923456701"},
      {"empty list", "0123456789", {}, none, false, "0123456789"},
      {"tail written", "0123456789", {{0, 1, 1}}, tail, true, "102TAIL-7!"},
      {"tail on a short buffer", "012345", {{0, 1, 1}}, tail, false, "102345"},
      {"empty buffer", "", {{0, 0, 1}}, none, false, ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    std::string buf = c.data;
    EXPECT_EQ(ddata::zur_fix(reinterpret_cast<unsigned char*>(buf.data()), buf.size(), c.swaps, c.tail), c.ok);
    EXPECT_EQ(buf, c.expected);
    // zur_fits takes just the size, so it can answer before any byte is moved; it has to agree
    // with zur_fix in each case.
    EXPECT_EQ(ddata::zur_fits(c.data.size(), c.swaps, c.tail), c.ok);
  }
  // A null buffer is refused even when a length comes with it.
  EXPECT_FALSE(ddata::zur_fix(nullptr, 10, {{0, 1, 1}}, none));
}

TEST(ResourceRestore, EachKindUndoesItsPackagingScramble) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<uint8_t> original(5000);
  for (auto& b : original) b = static_cast<uint8_t>(rng());

  // These are the kinds ZurResourceData accepts here; 4 is among those the next test expects it to
  // refuse.
  for (int kind : {1, 2, 3, 5}) {
    SCOPED_TRACE(kind);
    const auto swaps = kind == 1   ? ddata::zur1::get_zur_fix()
                       : kind == 2 ? ddata::zur2::get_zur_fix()
                       : kind == 3 ? ddata::zur3::get_zur_fix()
                                   : ddata::zur5::get_zur_fix();
    ASSERT_EQ(swaps.size(), 2u);
    // Packaging: the same swaps, last first.
    std::vector<uint8_t> data = original;
    // Swapping two separate blocks is its own inverse, so undoing a series means running it
    // backwards. The restore then applies the list forwards and arrives at the original.
    for (auto it = swaps.rbegin(); it != swaps.rend(); ++it) {
      auto [a, b, n] = *it;
      std::swap_ranges(data.begin() + a, data.begin() + a + n, data.begin() + b);
    }
    // Makes sure the scramble changed something, as otherwise a restore that did nothing would
    // pass.
    ASSERT_NE(data, original);
    const uint64_t scrambledDigest = resource::ZurCalcHash(data);
    EXPECT_TRUE(resource::ZurResourceData(data, kind));
    EXPECT_EQ(data, original);
    EXPECT_NE(resource::ZurCalcHash(data), scrambledDigest);
  }
}

TEST(ResourceRestore, RefusedRestoreLeavesTheDataExactlyAsItWas) {
  std::vector<uint8_t> data(5000);
  // Neighbouring bytes differ by 31 modulo 256, so a moved block would show in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31);
  for (int kind : {0, 4, 6, -1}) {
    SCOPED_TRACE(kind);
    auto copy = data;
    EXPECT_FALSE(resource::ZurResourceData(copy, kind));
    EXPECT_EQ(copy, data);
  }
  std::vector<uint8_t> empty;
  EXPECT_FALSE(resource::ZurResourceData(empty, 1));

  // Long enough for the first swap of kind 1 but not for the second: the
  // routine itself would leave the first swap done; the resource call does not.
  std::vector<uint8_t> shortData(data.begin(), data.begin() + 2600);
  auto routine = shortData;
  EXPECT_FALSE(ddata::zur_fix(routine.data(), routine.size(), ddata::zur1::get_zur_fix(), ddata::zur1::get_zur_fix2()));
  // Proves that this input does get as far as the first swap; without that, the unchanged data
  // checked below would say nothing about ZurResourceData.
  EXPECT_NE(routine, shortData);
  auto call = shortData;
  EXPECT_FALSE(resource::ZurResourceData(call, 1));
  EXPECT_EQ(call, shortData);
}
