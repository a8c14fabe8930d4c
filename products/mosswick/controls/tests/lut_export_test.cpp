// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Save LUT File: the bake, the temporary file, the save panel and the copy.
#include "controls/lut_export.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "controls/param_buttons.h"
#include "controls/value_mapping.h"
#include "controls_test_support.h"
#include "filter/mw_filter.h"
#include "foundation/folder.h"
#include "look_effect.h"
#include "lut/cube_lut.h"
#include "parallelsdk/cpu_device.h"

namespace {

using namespace VT_PLUGINROOT_NS;
namespace psdk = VT_PSDK_NS;
namespace fs = std::filesystem;
using mw::MWParamBlock;

// Value-initialised first, so a field that ResetBlock might leave alone still has a known value.
MWParamBlock defaults() {
  MWParamBlock b{};
  mw::controls::ResetBlock(b);
  return b;
}

// Binary mode keeps the bytes as written. A file that cannot be opened and an empty one both come
// back as an empty string, so a missing file shows up only when the caller parses or compares the
// text.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The .cube text keeps eight decimals: a value reads back within half of
// 1e-8 plus the float spacing near 1.
constexpr float kText = 1e-7f;
// The sizes are asserted first because the loop indexes both lists by the same k. That ASSERT
// returns from this helper only, and the calling test goes on. Rows that differ are counted, so a
// wrong lattice gives one failure instead of thousands.
void expectSameRows(const psdk::func::CubeLut& a, const psdk::func::CubeLut& b) {
  ASSERT_EQ(a.rows.size(), b.rows.size());
  int off = 0;
  for (std::size_t k = 0; k < a.rows.size(); ++k) {
    const auto &p = a.rows[k], &q = b.rows[k];
    if (std::abs(p.x - q.x) > kText || std::abs(p.y - q.y) > kText || std::abs(p.z - q.z) > kText) ++off;
  }
  EXPECT_EQ(off, 0);
}

// When the parser returns something other than a LUT, this records a failure and hands back an
// empty CubeLut. std::get is then not called on the wrong alternative, which would throw, and the
// caller's checks of size or rows fail in turn.
psdk::func::CubeLut parse(const std::string& text) {
  auto result = psdk::func::ParseCubeLut(text);
  EXPECT_TRUE(std::holds_alternative<psdk::func::CubeLut>(result));
  return std::holds_alternative<psdk::func::CubeLut>(result) ? std::get<psdk::func::CubeLut>(result)
                                                             : psdk::func::CubeLut{};
}

class LutExport : public ct::Home {
 protected:
  // The folder in which the tests expect HandleExport to put its file. temporaryFiles() counts
  // here too, so both have to agree with the path the exporter builds.
  fs::path exportFolder() const {
    return *VT_NS::util::folder::GetUserTempFolderPath() / "Vantrel" / "{C9A5D1BE-5312-4AED-8F08-9933CC37E515}";
  }
  // A folder that was never created counts as empty, since a directory_iterator on a missing path
  // would throw. Each entry in the folder counts, whatever its name, so a leftover from an earlier
  // step also makes a check for zero fail.
  std::size_t temporaryFiles() const {
    if (!fs::exists(exportFolder())) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(exportFolder()), fs::directory_iterator()));
  }
};

// The neutral look (first look, sliders at 50) bakes close to the identity;
// rows are listed red fastest, then green, then blue.
TEST_F(LutExport, ExportsEachSizeAsTheLatticeTheKernelBakesInCubeOrder) {
  // Pairs of a choice index of parameter 153 and the lattice size it stands for. The largest, 65,
  // gives 65 * 65 * 65 = 274625 rows.
  for (const auto& [format, n] : {std::pair{0, 17}, std::pair{1, 33}, std::pair{2, 65}}) {
    SCOPED_TRACE(n);
    MWParamBlock b = defaults();
    // MapParamValue turns the choice index into the lattice size, so the block holds 17, 33 or 65
    // and not 0, 1 or 2.
    mw::MapParamValue(b, 153, format);
    ASSERT_EQ(b.params.lutExportSize, n);
    const auto temp = mw::controls::HandleExport(154, &b);
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp->parent_path(), exportFolder());
    // rfind with start position 0 can match only at the very beginning, which makes this a test
    // for a prefix.
    EXPECT_EQ(temp->filename().string().rfind("Mosswick_", 0), 0u);
    EXPECT_EQ(temp->extension(), ".cube");
    const std::string text = readAll(*temp);
    EXPECT_NE(text.find("LUT_3D_SIZE " + std::to_string(n) + "\n"), std::string::npos);
    const auto lut = parse(text);
    ASSERT_EQ(lut.is3D, 1);
    ASSERT_EQ(lut.size, n);
    ASSERT_EQ(lut.rows.size(), std::size_t(n) * n * n);

    psdk::func::CubeLut baked;
    // The size is an input of the bake: it has to be set before the call, and the rows come back
    // filled for it.
    baked.size = n;
    ASSERT_TRUE(mw::controls::BakeColorLattice(std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline), b.params, {},
                                               baked));
    expectSameRows(baked, lut);  // the file reads back to the baked lattice

    float worst = 0;
    for (int z = 0; z < n; ++z)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          // Red moves fastest, so the row is x + n*y + n*n*z. With n = 17 the point (1, 2, 3) is
          // row 1 + 34 + 867 = 902.
          const auto& row = lut.rows[std::size_t(x) + std::size_t(n) * y + std::size_t(n) * n * z];
          // On the identity, a point's colour is its own grid position: x = 4 of n = 17 gives 4 /
          // 16 = 0.25. The largest distance over all channels and points is kept for the single
          // check below.
          worst = std::max({worst, std::abs(row.x - float(x) / float(n - 1)), std::abs(row.y - float(y) / float(n - 1)),
                            std::abs(row.z - float(z) / float(n - 1))});
        }
    // A little more than one step of an 8-bit channel (1/255 is about 0.0039), since the neutral
    // look is near the identity but need not match it exactly.
    EXPECT_LT(worst, 0.005f);
  }
}

TEST_F(LutExport, ExposureAndTheInputLutShapeTheLattice) {
  MWParamBlock b = defaults();
  b.params.exposure = 200;  // x 2
  psdk::func::CubeLut lattice;
  // The reference for the two comparisons at the end of the test: exposure alone, without an input
  // LUT.
  lattice.size = 17;
  const auto cpu = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  ASSERT_TRUE(mw::controls::BakeColorLattice(cpu, b.params, {}, lattice));
  // Row 4 has green and blue at 0 and red at 4 / 16 = 0.25, which the doubled exposure takes to
  // 0.5. Row 16 has red at 1, which would become 2 without the limit.
  const auto& quarter = lattice.rows[4];  // red 0.25
  EXPECT_NEAR(quarter.x, 0.5f, 0.005f);
  EXPECT_NEAR(lattice.rows[16].x, 1.0f, 1e-4f) << "limited to 1";

  // "Apply Input LUT" with a 1D LUT of constant 0.25: every point is grey
  // 0.25 before exposure, 0.5 after it.
  saveFolders({lutFolder("x", {{"grey.cube", ct::cube1D(0.25f)}})});
  // The store is started after the folder list is saved, so that it finds grey.cube. Index 1 below
  // is then the first and only LUT, as index 0 means none.
  ASSERT_TRUE(startStore());
  b.params.inputLutIndex = 1;
  b.params.lutExportApplyInputLut = 1;
  auto withLut = parse(readAll(*mw::controls::ExportMWLUT(b.params)));
  ASSERT_EQ(withLut.size, 17);
  // The first row, the last (17 * 17 * 17 - 1 = 4912) and one between them (300 = 11 + 17*0 +
  // 289*1). Their lattice colours are far apart, so equal results can only come from the constant
  // input LUT.
  for (std::size_t k : {std::size_t(0), std::size_t(4912), std::size_t(300)}) {
    EXPECT_NEAR(withLut.rows[k].x, 0.5f, 0.005f) << k;
    EXPECT_NEAR(withLut.rows[k].z, 0.5f, 0.005f) << k;
  }
  // The index still names grey.cube here. With the switch off it must have no effect, so the
  // export equals the lattice baked from exposure alone.
  b.params.lutExportApplyInputLut = 0;
  auto without = parse(readAll(*mw::controls::ExportMWLUT(b.params)));
  expectSameRows(without, lattice);
  b.params.lutExportApplyInputLut = 1;
  b.params.inputLutIndex = 2;  // beyond the list: no input LUT
  expectSameRows(parse(readAll(*mw::controls::ExportMWLUT(b.params))), lattice);
}

// A 3D input LUT of 5 points that bends every channel its own way.
std::string bendingCube() {
  // Blue is the outer loop and red the inner one, which writes the rows in the order a .cube file
  // lists them.
  std::string text = "LUT_3D_SIZE 5\n";
  for (int b = 0; b < 5; ++b)
    for (int g = 0; g < 5; ++g)
      for (int r = 0; r < 5; ++r) {
        // Five points per axis, so the grid index divided by 4 runs from 0 to 1 in steps of 0.25.
        const float x = r / 4.0f, y = g / 4.0f, z = b / 4.0f;
        // Red 0.25 becomes 0.5, green 0.5 becomes 0.25, and blue 1 with red 1 becomes 0.2 + 0.6 *
        // 0.7 = 0.62. The curves differ and blue also depends on red, so swapped channels or axes
        // cannot cancel out. The results stay within 0 to 1.
        text += std::to_string(std::sqrt(x)) + " " + std::to_string(y * y) + " " +
                std::to_string(0.2f + 0.6f * z * (1.0f - 0.3f * x)) + "\n";
      }
  return text;
}

// The render of a float RGBA chart holding every point of the 65-point
// lattice (red along x fastest, then green along x, blue down), with grain,
// halation and bloom off: the exported LUT applied to the chart's colours must
// give the render's pixels.
std::vector<float> renderChart(const mw::MWParamBlock& b, std::weak_ptr<const filter::mw::CubeLutList> luts) {
  // Each row of the chart holds one whole blue slice: 65 * 65 = 4225 pixels across and 65 rows
  // down, one pixel for each of the 274625 lattice points.
  constexpr int n = 65, w = n * n, h = n;
  psdk::common::Dimensions dims;
  dims.width = w;
  dims.rows = h;
  // Four 32-bit floats per pixel, with rows packed without padding: 4225 * 16 = 67600 bytes.
  dims.pixelBytes = 16;
  dims.rowBytes = w * 16;
  dims.pixelType = psdk::common::kPixelRGBA;
  // The destination starts at -1, a value the chart never holds, so a pixel the render leaves
  // unwritten shows up in the comparison.
  std::vector<float> source(std::size_t(w) * h * 4), destination(source.size(), -1.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* px = &source[(std::size_t(y) * w + x) * 4];
      // x carries both red and green: x = 70 gives red 70 % 65 = 5 and green 70 / 65 = 1, each
      // divided by 64. The last column, 4224, gives 64 and 64, which is 1 for both.
      px[0] = float(x % n) / float(n - 1);
      px[1] = float(x / n) / float(n - 1);
      px[2] = float(y) / float(n - 1);
      px[3] = 1.0f;
    }
  psdk::xCPUDevice::buildKernelMap();
  auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne);
  auto context = std::make_shared<filter::mw::MWContext>();
  EXPECT_TRUE(context->init(device, dims, dims));
  filter::mw::MWFilterRunner runner;
  runner._input.params = b.params;
  // These effects depend on a pixel's place or its neighbours, which a table from colour to colour
  // cannot hold. They are turned off in the runner's parameters only, and the caller's block stays
  // as it is.
  runner._input.params.addGrain = 0;
  runner._input.params.addHalation = 0;
  runner._input.params.addBloom = 0;
  // Only a weak reference is passed on, so the caller has to keep the LUT list alive until the
  // render is done.
  runner._input.luts = luts;
  filter::ImageDataDesc in;
  in.source = filter::ImageDataDesc::Source{w, h, 0, 0};
  in.dims = dims;
  // The descriptors carry bare pointers into the local vectors, so source and destination must
  // keep their storage until RunFilter has finished.
  in.data = source.data();
  in.context = context;
  in.frameStep = 1;
  filter::ImageDataDesc out;
  out.dims = dims;
  out.data = destination.data();
  runner._sources = {in};
  runner.SetDstImage(out);
  runner.RunFilter(device, std::nullopt);
  // A failed render is recorded but does not stop the function; the -1 fill then makes the
  // caller's comparison fail as well.
  EXPECT_TRUE(runner.rendered());
  return destination;
}

TEST_F(LutExport, TheExportedLutGivesTheRenderAtEveryBlendAndPreGrade) {
  saveFolders({lutFolder("x", {{"bend.cube", bendingCube()}})});
  const auto store = startStore();
  ASSERT_TRUE(store);
  // Kept in a local for the whole test, since renderChart receives the LUT list as a weak_ptr and
  // the snapshot is what holds it.
  const auto data = store->data();
  ASSERT_TRUE(data && data->luts && data->luts->size() == 1u);

  // "Illustration" at its sliders' middle: a look that moves every colour.
  const ct::LookEffect effect;
  // The look is chosen as stored: parameters 22 to 25 carry its four-character code with the
  // lowest byte first, and the block that comes back has the matching index, 4.
  const mw::MWParamBlock look = effect.read({{20, 1}, {22, 'a'}, {23, 's'}, {24, 'e'}, {25, 'w'}})->block();
  ASSERT_EQ(look.lookIndex, 4);
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*pre)(filter::mw::FilterParams&);
  };
  const Case cases[] = {
      {"look only", [](filter::mw::FilterParams&) {}},
      {"exposure", [](filter::mw::FilterParams& p) { p.exposure = 150; }},
      {"temperature", [](filter::mw::FilterParams& p) { p.temperature = 6000; }},
      {"input LUT",
       [](filter::mw::FilterParams& p) {
         p.inputLutIndex = 1;
         p.lutExportApplyInputLut = 1;
       }},
  };
  // Four pre-grades at two blends make eight passes. Each one starts from a fresh copy of the
  // look, so one case's changes do not reach the next.
  for (const Case& c : cases) {
    for (int blend : {100, 50}) {
      SCOPED_TRACE(testing::Message() << c.name << ", blend " << blend);
      mw::MWParamBlock b = look;
      c.pre(b.params);
      // Full blend is 128 in the block: 100 gives 128 and 50 gives 64. The multiplication has to
      // come first, as 50 / 100 in integers is 0.
      b.params.blendAmount = blend * 128 / 100;
      mw::MapParamValue(b, 153, 2);  // 65x65x65
      ASSERT_EQ(b.params.lutExportSize, 65);
      const auto temp = mw::controls::ExportMWLUT(b.params);
      ASSERT_TRUE(temp);
      const auto lut = parse(readAll(*temp));
      ASSERT_EQ(lut.rows.size(), 65u * 65 * 65);
      // The bake and the render both start from the same b, so a difference can only come from the
      // two paths and not from their settings.
      const auto rendered = renderChart(b, data->luts);
      // Chart pixel (x, y) is lattice point x + 65 y, the LUT's row order.
      float worst = 0;
      std::size_t off = 0;
      for (std::size_t k = 0; k < lut.rows.size(); ++k) {
        // Four floats per chart pixel against three per LUT row; alpha is not compared.
        const float* px = &rendered[k * 4];
        const float d = std::max({std::abs(px[0] - lut.rows[k].x), std::abs(px[1] - lut.rows[k].y),
                                  std::abs(px[2] - lut.rows[k].z)});
        worst = std::max(worst, d);
        // A point counts as off when a channel differs by more than one 8-bit step. The failure
        // message scales the worst distance by 255 to give it in the same steps.
        if (d > 1.0f / 255.0f) ++off;
      }
      EXPECT_EQ(off, 0u) << "worst " << worst * 255.0f << " of 255";
      // Each pass writes a file of 274625 rows, so it is removed before the next one.
      fs::remove(*temp);
    }
  }
}

TEST_F(LutExport, SaveLutFileCopiesWhereTheUserChoosesAndRemovesTheTemporary) {
  const MWParamBlock b = defaults();
  const fs::path out = home / "out";
  fs::create_directories(out);
  // Text that is no LUT, so a file that was not replaced cannot pass the size check below. The
  // stream is a temporary and closes at the end of the statement, before the export runs.
  std::ofstream(out / "mine.cube") << "old";
  // The name is given without a type. The save adds ".cube" before it looks for an existing file,
  // which is why the question names mine.cube.
  panels->answerSave(out / "mine");
  // Answers are queued before the call, because HandleParam shows the panel and the question while
  // it runs.
  panels->press("Replace");
  EXPECT_TRUE(mw::controls::HandleParam(154, &b, {}));
  const auto lut = parse(readAll(out / "mine.cube"));
  EXPECT_EQ(lut.size, 17) << "an existing file is replaced once the user says so";
  EXPECT_EQ(temporaryFiles(), 0u);
  ASSERT_EQ(panels->saveRequests().size(), 1u);
  const auto request = panels->saveRequests()[0];
  EXPECT_EQ(request.title, "Save LUT");
  EXPECT_EQ(request.fileName, "Mosswick");
  EXPECT_EQ(request.allowedExtensions, std::vector<std::string>{"cube"});
  EXPECT_TRUE(request.canCreateFolders);
  // The order matters: the question comes before the write, the success message after it.
  EXPECT_EQ(panels->messages(), (std::vector<std::wstring>{L"\u201cmine.cube\u201d already exists. Do you want to replace it?",
                                                          L"LUT export successful."}));
}

// Saving over a LUT replaces it whole: its permissions stay, and a write that
// runs out of space (a file-size limit here) leaves the old LUT as it was,
// with no partial file beside it.
TEST_F(LutExport, SavingOverALutReplacesItWholeOrNotAtAll) {
  const MWParamBlock b = defaults();
  const fs::path out = home / "out";
  fs::create_directories(out);
  const fs::path mine = out / "mine.cube";
  std::ofstream(mine) << "old";
  // Owner read and write only, narrower than the usual mode of a new file, so permissions lost in
  // the replacement would show.
  fs::permissions(mine, fs::perms::owner_read | fs::perms::owner_write);

  // The temporary is baked before the limit is set, so that the copy to the chosen place is the
  // write that hits it.
  const auto full = mw::controls::HandleExport(154, &b);
  ASSERT_TRUE(full);
  // The file has to be larger than the limit set below, or the copy would succeed and the test
  // would show nothing.
  ASSERT_GT(fs::file_size(*full), 4096u);
  panels->answerSave(mine);
  panels->press("Replace");
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which the
  // copy can report.
  auto* oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto failed = VT_NS::LUTDialogs::CopyLUTWithDialog(*full);
  // Limit and handler are put back before the checks: a failed ASSERT returns at once and would
  // leave both in force for the tests that follow.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(failed);
  EXPECT_EQ(readAll(mine), "old");
  // Only mine.cube may be in the folder; anything the copy wrote beside it before running out of
  // space would make the count 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1) << "a partial file is left";
  ASSERT_EQ(panels->messages().size(), 2u);
  EXPECT_EQ(panels->messages()[1].rfind(L"LUT export failed: ", 0), 0u);
  // The message carries the system's error number in brackets, here the one for a file that grew
  // too large.
  EXPECT_NE(panels->messages()[1].find(L"(" + std::to_wstring(EFBIG) + L")"), std::wstring::npos);

  // The first attempt used up both answers, so they are queued again for the one that has to
  // succeed.
  panels->answerSave(mine);
  panels->press("Replace");
  ASSERT_TRUE(mw::controls::HandleParam(154, &b, {}));
  EXPECT_EQ(parse(readAll(mine)).size, 17);
  EXPECT_EQ(fs::status(mine).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // This also covers the temporary of the failed attempt, which has to be gone although its copy
  // never succeeded.
  EXPECT_EQ(temporaryFiles(), 0u);
}

// The save panel answers a name with the LUT type, asks before replacing a
// file, keeps it without a "Replace", and a pipe in a LUT's place is never
// replaced by a file.
TEST_F(LutExport, ASavedLutTakesItsTypeAndReplacesOnlyARegularFileTheUserAgreedTo) {
  const MWParamBlock b = defaults();
  const fs::path out = home / "out";
  fs::create_directories(out);
  std::ofstream(out / "kept.cube") << "old";
  ASSERT_EQ(::mkfifo((out / "pipe.cube").c_str(), 0600), 0);
  fs::create_symlink(out / "pipe.cube", out / "link.cube");
  struct Case {
    const char* chosen;
    // No value means that no answer to the question is queued, which counts as not agreeing.
    std::optional<std::string> press;
    const char* message;  // the last one
    const char* file;     // the file the save names
    // The type the existing entry must still have after a refused or failed save. No value marks
    // the one case that must succeed, so this field also gives the expected result of HandleParam.
    std::optional<fs::file_type> kept;
  } const cases[] = {
      {"Mosswick", std::nullopt, "LUT export successful.", "Mosswick.cube", std::nullopt},
      {"kept.cube", std::nullopt, "\u201ckept.cube\u201d already exists. Do you want to replace it?", "kept.cube",
       fs::file_type::regular},
      {"kept", "Cancel", "\u201ckept.cube\u201d already exists. Do you want to replace it?", "kept.cube",
       fs::file_type::regular},
      {"pipe", "Replace", "LUT export failed: Invalid argument (22)", "pipe.cube", fs::file_type::fifo},
      {"link.cube", "Replace", "LUT export failed: Invalid argument (22)", "link.cube", fs::file_type::fifo},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.chosen);
    panels->answerSave(out / c.chosen);
    if (c.press) panels->press(*c.press);
    const bool saved = mw::controls::HandleParam(154, &b, {});
    EXPECT_EQ(saved, !c.kept);
    ASSERT_FALSE(panels->messages().empty());
    EXPECT_EQ(VT_NS::util::WSTR2STR(panels->messages().back()), c.message);
    EXPECT_EQ(temporaryFiles(), 0u);
    // fs::status follows links, so link.cube reports the type of the pipe behind it. Only the type
    // is checked, since opening a pipe without a writer would block the test.
    if (c.kept)
      EXPECT_EQ(fs::status(out / c.file).type(), *c.kept);
    else
      EXPECT_EQ(parse(readAll(out / c.file)).size, 17);
  }
  EXPECT_EQ(readAll(out / "kept.cube"), "old");
  // Looks at the link itself: the save must not have put a file in its place, even though the user
  // pressed "Replace".
  EXPECT_TRUE(fs::is_symlink(out / "link.cube"));
  // The four are kept.cube, pipe.cube, link.cube and the newly saved Mosswick.cube.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 4) << "nothing left beside them";
}

TEST_F(LutExport, ACancelledSaveOrAFailedCopyRemovesTheTemporary) {
  const MWParamBlock b = defaults();
  EXPECT_FALSE(mw::controls::HandleParam(154, &b, {})) << "no answer: cancelled";
  EXPECT_EQ(temporaryFiles(), 0u);
  // A cancel is the user's choice and not an error, so nothing is reported.
  EXPECT_TRUE(panels->messages().empty());

  // The parent folders do not exist, so the copy fails with the system's error 2, no such file or
  // directory. The temporary has to go in this case too.
  panels->answerSave(home / "missing" / "folder" / "x.cube");
  EXPECT_FALSE(mw::controls::HandleParam(154, &b, {}));
  EXPECT_EQ(temporaryFiles(), 0u);
  ASSERT_EQ(panels->messages().size(), 1u);
  EXPECT_EQ(panels->messages()[0].rfind(L"LUT export failed: ", 0), 0u);
  EXPECT_NE(panels->messages()[0].find(L"(2)"), std::wstring::npos) << "the system's error number";
}

// The copy succeeded but the temporary cannot be removed (a file of the
// process file system, which no one may unlink): still a success.
TEST_F(LutExport, ACopyThatSucceededIsASuccessEvenWhenTheTemporaryStays) {
  const fs::path undeletable = "/proc/self/status";
  ASSERT_TRUE(fs::is_regular_file(undeletable));
  panels->answerSave(home / "copy.cube");
  // Called directly, since HandleParam would bake a temporary of its own, one that can be removed.
  const auto saved = VT_NS::LUTDialogs::CopyLUTWithDialog(undeletable);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, home / "copy.cube");
  // Only existence is checked: the text of this process file can change between two reads, so a
  // comparison could fail by itself.
  EXPECT_TRUE(fs::exists(*saved));
  EXPECT_TRUE(fs::exists(undeletable));
  EXPECT_EQ(panels->messages(), std::vector<std::wstring>{L"LUT export successful."});
}

TEST_F(LutExport, NothingToSaveGivesNothing) {
  EXPECT_EQ(VT_NS::LUTDialogs::SaveLUTToTempFile(""), std::nullopt);
  EXPECT_EQ(VT_NS::LUTDialogs::CopyLUTWithDialog({}), std::nullopt);
  // Both calls above have to give up before they reach the save panel.
  EXPECT_TRUE(panels->saveRequests().empty());
  EXPECT_EQ(mw::controls::HandleExport(153, nullptr), std::nullopt);
  EXPECT_FALSE(mw::controls::HandleParam(154, nullptr, {}));
  // A single message for all the calls so far: HandleParam reports the failed export, while the
  // lower-level functions only return nothing.
  EXPECT_EQ(panels->messages(), std::vector<std::wstring>{L"Unable to export LUT."});
  psdk::func::CubeLut out;
  // Not one of the sizes 17, 33 and 65 that the export offers, so the bake has to refuse it.
  out.size = 16;
  EXPECT_FALSE(mw::controls::BakeColorLattice(std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline),
                                              defaults().params, {}, out));
  EXPECT_FALSE(mw::controls::BakeColorLattice(nullptr, defaults().params, {}, out));
}

}  // namespace

namespace {

// The LUT folder list is saved like a LUT: a pipe in its place stays, and the
// choice is not taken.
TEST_F(LutExport, ALutFolderListThatIsNoRegularFileIsNotReplaced) {
  const fs::path list = VT_NS::LUTFolderListPath();
  ASSERT_FALSE(list.empty());
  // mkfifo does not create parent folders, so the list's folder has to exist first.
  fs::create_directories(list.parent_path());
  ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
  fs::create_directories(home / "luts");
  // The chosen folder exists and is valid, so the refusal below can only come from the pipe in the
  // list's place.
  panels->answerFolder(VT_NS::ui::PathRepresentation((home / "luts").string(), ""));
  EXPECT_FALSE(VT_NS::LUTDialogs::BrowseLUTFolder());
  EXPECT_EQ(fs::status(list).type(), fs::file_type::fifo);
  // The panel was shown once, so the failure came after the user's choice and not from skipping
  // the question.
  EXPECT_EQ(panels->folderRequests().size(), 1u);
}

}  // namespace
