// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "models/shape_editor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "models/segmentation.h"
#include "test_models.h"

using namespace model;

namespace {

using Bytes = std::vector<uint8_t>;

// Hand-built protocol-buffer messages.
void varint(Bytes& out, uint64_t v) {
  while (v >= 128) out.push_back(static_cast<uint8_t>(v | 0x80)), v >>= 7;
  // Pushing the last group after the loop means 0 still takes one byte. 512 goes out as 80 04: the
  // low seven bits with the continuation bit, then 4.
  out.push_back(static_cast<uint8_t>(v));
}
// Wire type 0 adds no bits to the key, so the field number is only shifted: intField(1, 8) is 08
// 08.
Bytes intField(uint64_t field, uint64_t v) {
  Bytes b;
  varint(b, field << 3);
  varint(b, v);
  return b;
}
// The length is taken from the finished payload, so nested messages have to be built from the
// inside out. The key for field 7 is (7 << 3) | 2, or 0x3a.
Bytes lenField(uint64_t field, Bytes const& payload) {
  Bytes b;
  varint(b, (field << 3) | 2);
  varint(b, payload.size());
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
Bytes text(std::string const& s) { return Bytes(s.begin(), s.end()); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (auto const& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// dim(512) is 0a 03 08 80 04 and dim(64) is 0a 02 08 40, so a size that drops below 128 also
// shortens every message around it.
Bytes dim(uint64_t v) { return lenField(1, intField(1, v)); }
// The shape sits four levels down: value info, type (field 2), tensor (field 1), shape (field 2).
// The element type stands beside the shape as field 1 of the tensor.
Bytes valueInfo(std::string const& name, std::vector<uint64_t> const& dims, uint64_t elemType = 1) {
  Bytes shape;
  for (uint64_t d : dims) shape = cat({shape, dim(d)});
  const Bytes tensor = cat({intField(1, elemType), lenField(2, shape)});
  return cat({lenField(1, text(name)), lenField(2, lenField(1, tensor))});
}

// The defaults form a square model that the editor accepts. A test replaces single members, so a
// different outcome can be put down to that change.
struct Parts {
  Bytes input = valueInfo("input", {1, 3, 512, 512});
  Bytes output = valueInfo("output", {1, 16, 256, 256});
  std::vector<Bytes> inner = {valueInfo("mid", {1, 24, 128, 64})};
  Bytes extraGraph;  // further graph fields
};
Bytes graph(Parts const& p) {
  // Field 1 holds plain text, not a valid node message. The rewrite therefore succeeds only if it
  // carries such fields through without parsing them.
  Bytes g = cat({lenField(1, text("node bytes")), lenField(2, text("graph name")), lenField(11, p.input)});
  for (auto const& v : p.inner) g = cat({g, lenField(13, v)});
  return cat({g, lenField(12, p.output), p.extraGraph});
}
Bytes modelOf(Bytes const& g) { return cat({intField(1, 8), lenField(2, text("producer")), lenField(7, g)}); }

Bytes rewrite(Bytes const& model, int w, int h) {
  return HumanShapeEditor(w, h).rewrite(model, ShapeMessage::Model, ShapeRole::None, -1);
}

// Only std::invalid_argument counts as a rejection; another exception type escapes and fails the
// running test. A wrong message text is recorded as a failure, but the model still counts as
// rejected.
bool rejected(Bytes const& model) {
  try {
    rewrite(model, 512, 288);
  } catch (std::invalid_argument const& e) {
    EXPECT_STREQ(e.what(), "Invalid square human V6 model");
    return true;
  }
  return false;
}

}  // namespace

TEST(ShapeRewriter, ScalesSpatialSizesAndKeepsEveryOtherByte) {
  Parts landscape;
  // Only the height shrinks, by 288/512: 512 becomes 288, 256 becomes 144 and 128 becomes 72.
  // Batch, channels and widths stay as they are.
  landscape.input = valueInfo("input", {1, 3, 288, 512});
  landscape.output = valueInfo("output", {1, 16, 144, 256});
  landscape.inner = {valueInfo("mid", {1, 24, 72, 64})};
  // Comparing whole byte strings checks the enclosing lengths too. The inner height goes from 128
  // (two bytes) to 72 (one byte), so each length from the dimension up to the graph must be
  // recomputed.
  EXPECT_EQ(rewrite(modelOf(graph(Parts{})), 512, 288), modelOf(graph(landscape)));

  // 64 (one-byte varint) becomes 36 for a portrait width; 512 stays two bytes.
  Parts portrait;
  portrait.input = valueInfo("input", {1, 3, 512, 288});
  portrait.output = valueInfo("output", {1, 16, 256, 144});
  portrait.inner = {valueInfo("mid", {1, 24, 128, 36})};
  EXPECT_EQ(rewrite(modelOf(graph(Parts{})), 288, 512), modelOf(graph(portrait)));

  EXPECT_EQ(rewrite(modelOf(graph(Parts{})), 512, 512), modelOf(graph(Parts{})));
}

TEST(ShapeRewriter, RejectsAnythingButTheSquareModel) {
  // Each call changes a fresh Parts, so no case inherits another's change.
  const auto with = [](auto change) {
    Parts p;
    change(p);
    return modelOf(graph(p));
  };
  // The raw-byte cases at the end spell out wire errors. 0x3a is the graph's key, followed by a
  // length of 2^64 - 1 that would wrap when added to a position. A tenth varint byte of 2 would
  // set bit 64. 80 80 80 80 10 is a key of 2^32, and 0x0b is field 1 with the start-group wire
  // type.
  const struct {
    const char* name;
    Bytes model;
  } cases[] = {
      {"empty file", {}},
      {"no graph", cat({intField(1, 8), lenField(2, text("producer"))})},
      {"two inputs", with([](Parts& p) {
         // The second input is valid on its own, so only the count can get it rejected.
         p.extraGraph = lenField(11, valueInfo("input", {1, 3, 512, 512}));
       })},
      {"no input", modelOf(cat({lenField(12, valueInfo("output", {1, 16, 256, 256}))}))},
      {"input misnamed", with([](Parts& p) {
         p.input = valueInfo("image", {1, 3, 512, 512});
       })},
      {"output misnamed", with([](Parts& p) {
         p.output = valueInfo("logits", {1, 16, 256, 256});
       })},
      {"element type 2", with([](Parts& p) {
         p.input = valueInfo("input", {1, 3, 512, 512}, 2);
       })},
      {"three dimensions", with([](Parts& p) {
         p.inner = {valueInfo("mid", {1, 128, 64})};
       })},
      {"five dimensions", with([](Parts& p) {
         p.inner = {valueInfo("mid", {1, 1, 2, 128, 64})};
       })},
      {"spatial 32", with([](Parts& p) {
         // The default model's spatial sizes run from 64 to 512; 32 here and 1024 in the next case
         // lie one doubling outside that range.
         p.inner = {valueInfo("mid", {1, 8, 32, 64})};
       })},
      {"spatial 1024", with([](Parts& p) {
         p.inner = {valueInfo("mid", {1, 8, 1024, 64})};
       })},
      {"input of 256", with([](Parts& p) {
         p.input = valueInfo("input", {1, 3, 256, 256});
       })},
      {"output of 4 channels", with([](Parts& p) {
         p.output = valueInfo("output", {1, 4, 256, 256});
       })},
      {"batch 2", with([](Parts& p) {
         p.input = valueInfo("input", {2, 3, 512, 512});
       })},
      {"dimension 0", with([](Parts& p) {
         p.inner = {valueInfo("mid", {1, 0, 128, 64})};
       })},
      {"symbolic dimension", with([](Parts& p) {
         // valueInfo writes numbers only, so this shape is put together by hand, with a name in
         // field 2 of its second dimension.
         const Bytes shape = cat({dim(1), lenField(1, lenField(2, text("N"))), dim(512), dim(512)});
         p.inner = {
             cat({lenField(1, text("mid")), lenField(2, lenField(1, cat({intField(1, 1), lenField(2, shape)})))})};
       })},
      {"payload past the end",
       [] {
         Bytes m = modelOf(graph(Parts{}));
         // The graph is the model's last field, so its declared length now runs one byte past the
         // end.
         m.pop_back();
         return m;
       }()},
      {"length near 2^64", cat({Bytes{0x3a}, Bytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}})},
      {"eleven-byte varint", cat({Bytes{0x08}, Bytes(10, 0x80), Bytes{0x01}})},
      {"tenth byte of 2", cat({Bytes{0x08}, Bytes(9, 0x80), Bytes{0x02}})},
      {"key of field 0", cat({Bytes{0x02, 0x00}, lenField(7, graph(Parts{}))})},
      {"key of 2^32", cat({Bytes{0x80, 0x80, 0x80, 0x80, 0x10, 0x00}, lenField(7, graph(Parts{}))})},
      {"group wire type", cat({Bytes{0x0b}, lenField(7, graph(Parts{}))})},
      {"graph as a varint", cat({intField(7, 5)})},
  };
  for (auto const& c : cases) EXPECT_TRUE(rejected(c.model)) << c.name;
  // The control: the unchanged model passes, so the rejections above come from the changes and not
  // from the builders.
  EXPECT_FALSE(rejected(modelOf(graph(Parts{}))));
}

// The values sit at the edges of the encoding: 127 is the last one-byte value, 128 the first with
// two, and 2^64 - 1 fills all ten bytes, the tenth carrying bit 63 alone.
TEST(ShapeRewriter, ReadsAndWritesVarints) {
  const struct {
    Bytes bytes;
    uint64_t value;
  } cases[] = {
      {{0x00}, 0},
      {{0x7f}, 127},
      {{0x80, 0x01}, 128},
      {{0x80, 0x04}, 512},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, ~0ull},
  };
  for (auto const& c : cases) {
    // readVarint moves pos forward, and it must end exactly behind the last byte.
    uint64_t pos = 0;
    EXPECT_EQ(HumanShapeEditor::readVarint(c.bytes, pos), c.value);
    EXPECT_EQ(pos, c.bytes.size());
    Bytes out;
    HumanShapeEditor::appendVarint(out, c.value);
    EXPECT_EQ(out, c.bytes);
  }
}

TEST(ShapeRewriter, RewrittenModelRunsInEveryOrientation) {
  const auto square = modeltest::load("persons");
  const auto land = VtHumanDetector<Orientation::Landscape>::CreateModelData(square);
  const auto portrait = VtHumanDetector<Orientation::Portrait>::CreateModelData(square);
  const auto same = VtHumanDetector<Orientation::Square>::CreateModelData(square);
  ASSERT_FALSE(land.empty());
  ASSERT_FALSE(portrait.empty());
  EXPECT_EQ(same, square);
  // Here a model that does not fit shows up as empty data, not as an exception.
  EXPECT_TRUE(VtHumanDetector<Orientation::Landscape>::CreateModelData(modeltest::load("persons_misnamed")).empty());

  auto runner = ModelRunner::New();
  ASSERT_TRUE(runner->LoadModel<VtHumanDetector<Orientation::Landscape>>(land, true));
  ASSERT_TRUE(runner->LoadModel<VtHumanDetector<Orientation::Portrait>>(portrait, true));
  ASSERT_TRUE(runner->LoadModel<VtHumanDetector<Orientation::Square>>(same, true));

  // Red in the top half only: skin (class 1) there, background below.
  const auto check = [&](auto const* m, int w, int h) {
    // A failed ASSERT leaves only this lambda, so the remaining orientations are still checked.
    ASSERT_NE(m, nullptr);
    std::vector<float> input(3 * w * h, 0.0f);
    // The three colour planes follow one another, so the first w * h / 2 floats are the top rows
    // of the first plane: for 512 x 288, 73728 floats or rows 0 to 143.
    std::fill(input.begin(), input.begin() + w * h / 2, 1.0f);
    // A third argument that does not match the model's width must give an empty result.
    EXPECT_FALSE(m->process(runner.get(), input.data(), w + 1).bytes);
    const Features f = m->process(runner.get(), input.data(), w);
    ASSERT_TRUE(f.bytes) << w << "x" << h;
    ASSERT_EQ(f.rawLength, static_cast<uint64_t>(w * h));
    // The rows on both sides of the colour edge (143 and 144 for a height of 288) and the outer
    // columns would show a map that is shifted, flipped or transposed.
    for (int y : {0, h / 2 - 1, h / 2, h - 1})
      for (int x : {0, w - 1})
        EXPECT_EQ(f.bytes[y * w + x], y < h / 2 ? 1 : 0) << w << "x" << h << " at " << x << "," << y;
  };
  check(runner->Find<VtHumanDetector<Orientation::Landscape>>(), 512, 288);
  check(runner->Find<VtHumanDetector<Orientation::Portrait>>(), 288, 512);
  check(runner->Find<VtHumanDetector<Orientation::Square>>(), 512, 512);
}
