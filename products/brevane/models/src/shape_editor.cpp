// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "models/shape_editor.h"

#include <stdexcept>
#include <string_view>

namespace model {

namespace {

// Field numbers acted on, per message kind.
constexpr uint64_t kModelGraph = 7;
// These are the field numbers of the ONNX protobuf messages. A number has meaning only within its
// own message kind, which is why several constants share a value.
constexpr uint64_t kGraphInput = 11, kGraphOutput = 12, kGraphValueInfo = 13;
constexpr uint64_t kValueInfoName = 1, kValueInfoType = 2;
constexpr uint64_t kTypeTensor = 1;
constexpr uint64_t kTensorElemType = 1, kTensorShape = 2;
constexpr uint64_t kShapeDim = 1;
constexpr uint64_t kDimValue = 1, kDimParam = 2;

// Protobuf wire types. The group types 3 and 4 have no constant here and are refused by the
// default case in rewrite.
constexpr int kWireVarint = 0, kWire64 = 1, kWireLength = 2, kWire32 = 5;

bool spatialSize(uint64_t v) { return v == 64 || v == 128 || v == 256 || v == 512; }

}  // namespace

// Every refusal in this editor goes through here, and the exception unwinds all levels of the
// recursion at once. Partial output is dropped with the local vectors.
void HumanShapeEditor::invalidModelShape() { throw std::invalid_argument("Invalid square human V6 model"); }

// Reads seven bits per byte, lowest group first, and leaves pos just after the last byte. For
// example, 0xAC 0x02 gives 0x2C + (2 << 7) = 300. Input that ends inside a number is refused.
uint64_t HumanShapeEditor::readVarint(std::span<const uint8_t> bytes, uint64_t& pos) {
  uint64_t value = 0;
  for (int j = 0; j < 10; ++j) {
    if (pos >= bytes.size()) invalidModelShape();
    const uint8_t b = bytes[pos++];
    // Nine bytes supply 63 bits, so the tenth has room for one more. A larger value would overflow
    // 64 bits or ask for an eleventh byte.
    if (j == 9 && b > 1) invalidModelShape();
    value |= static_cast<uint64_t>(b & 0x7f) << (7 * j);
    if (!(b & 0x80)) return value;
  }
  invalidModelShape();
}

void HumanShapeEditor::appendVarint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 128) {
    // The cast keeps the low byte, and the set top bit says that more follows: 300 is written as
    // 0xAC and then 0x02.
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

// Walks the fields of one message and returns its new encoding. It recurses along the path from
// model to graph, value info, type, tensor type, shape and dimension, and copies unrelated fields
// byte for byte. The role tells the lower levels whether they belong to the input, the output or
// neither; dimension is the index within a shape.
std::vector<uint8_t> HumanShapeEditor::rewrite(std::span<const uint8_t> bytes, ShapeMessage kind, ShapeRole role,
                                               int dimension) const {
  // This also applies to nested messages, so an empty graph, type or dimension is refused.
  if (bytes.empty()) invalidModelShape();
  std::vector<uint8_t> out;
  out.reserve(bytes.size());

  int rewritten = 0;  // sub-messages (or, in a dimension, dimension values) rewritten
  // These counters and flags belong to one message, since each recursive call starts with its own
  // set. The switch after the loop checks them.
  int inputs = 0, outputs = 0, dims = 0;
  bool nameSeen = false, elemTypeSeen = false;

  const uint64_t size = bytes.size();
  uint64_t pos = 0;
  while (pos < size) {
    const uint64_t fieldStart = pos;
    const uint64_t key = readVarint(bytes, pos);
    // A key below 8 would mean field number 0, which protobuf does not allow, and keys must fit in
    // 32 bits. The key 0x3A, for example, splits into field 7 and wire type 2.
    if (key < 8 || key >= (1ull << 32)) invalidModelShape();
    const uint64_t field = key >> 3;
    const int wire = static_cast<int>(key & 7);

    uint64_t payloadStart = pos, payloadLength = 0, varintValue = 0;
    switch (wire) {
      case kWireVarint:
        varintValue = readVarint(bytes, pos);
        payloadLength = pos - payloadStart;
        break;
      case kWire64:
        payloadLength = 8;
        break;
      case kWire32:
        payloadLength = 4;
        break;
      case kWireLength:
        payloadLength = readVarint(bytes, pos);
        payloadStart = pos;
        break;
      default:
        invalidModelShape();
    }
    // Past the end when the payload is longer than what remains.
    if (payloadLength > size - payloadStart) invalidModelShape();
    // The check above limits payloadLength to the bytes that remain, so this sum cannot wrap or
    // pass the end.
    const uint64_t fieldEnd = payloadStart + payloadLength;
    const auto payload = bytes.subspan(payloadStart, payloadLength);

    // Copying starts at the key, so the field keeps its original encoding, even where a varint was
    // written longer than needed.
    auto copyField = [&] { out.insert(out.end(), bytes.begin() + fieldStart, bytes.begin() + fieldEnd); };
    auto rewriteSub = [&](ShapeMessage sub, ShapeRole subRole, int subDim) {
      if (wire != kWireLength) invalidModelShape();
      // The inner message is built before its length is written, because a changed dimension can
      // change the size: 512 takes two varint bytes and 64 takes one. The new length then carries
      // upwards through each enclosing message.
      const std::vector<uint8_t> inner = rewrite(payload, sub, subRole, subDim);
      appendVarint(out, key);
      appendVarint(out, inner.size());
      out.insert(out.end(), inner.begin(), inner.end());
      ++rewritten;
    };

    switch (kind) {
      case ShapeMessage::Model:
        if (field == kModelGraph)
          rewriteSub(ShapeMessage::Graph, ShapeRole::None, -1);
        else
          copyField();
        break;
      case ShapeMessage::Graph:
        if (field == kGraphInput) {
          ++inputs;
          rewriteSub(ShapeMessage::ValueInfo, ShapeRole::Input, -1);
        } else if (field == kGraphOutput) {
          ++outputs;
          rewriteSub(ShapeMessage::ValueInfo, ShapeRole::Output, -1);
        } else if (field == kGraphValueInfo) {
          // Value infos of intermediate tensors get the graph's own role, None. Their names,
          // channel counts and exact spatial sizes are then free, but they still need four
          // dimensions with a first one of 1.
          rewriteSub(ShapeMessage::ValueInfo, role, -1);
        } else {
          copyField();
        }
        break;
      case ShapeMessage::ValueInfo:
        if (field == kValueInfoName) {
          if (wire != kWireLength || nameSeen) invalidModelShape();
          nameSeen = true;
          const std::string_view name(reinterpret_cast<const char*>(payload.data()), payload.size());
          if (role == ShapeRole::Input && name != "input") invalidModelShape();
          if (role == ShapeRole::Output && name != "output") invalidModelShape();
          copyField();
        } else if (field == kValueInfoType) {
          rewriteSub(ShapeMessage::Type, role, -1);
        } else {
          copyField();
        }
        break;
      case ShapeMessage::Type:
        if (field == kTypeTensor)
          rewriteSub(ShapeMessage::TensorType, role, -1);
        else
          copyField();
        break;
      case ShapeMessage::TensorType:
        if (field == kTensorElemType) {
          // Element type 1 is float in ONNX. A repeated field is refused rather than letting the
          // last one win.
          if (wire != kWireVarint || elemTypeSeen || varintValue != 1) invalidModelShape();
          elemTypeSeen = true;
          copyField();
        } else if (field == kTensorShape) {
          rewriteSub(ShapeMessage::TensorShape, role, -1);
        } else {
          copyField();
        }
        break;
      case ShapeMessage::TensorShape:
        if (field == kShapeDim) {
          if (dims >= 4) invalidModelShape();
          // dims is passed before it is incremented, so the dimensions arrive as 0 batch, 1
          // channels, 2 height and 3 width.
          rewriteSub(ShapeMessage::Dimension, role, dims);
          ++dims;
        } else {
          copyField();
        }
        break;
      case ShapeMessage::Dimension:
        if (field == kDimValue) {
          // In a dimension, rewritten doubles as the mark that a value was seen, so a second value
          // is refused.
          if (rewritten != 0 || wire != kWireVarint || varintValue == 0) invalidModelShape();
          ++rewritten;
          const uint64_t v = varintValue;
          if (dimension == 0) {
            if (v != 1) invalidModelShape();
            copyField();
          } else if (dimension == 1) {
            if (role == ShapeRole::Input && v != 3) invalidModelShape();
            if (role == ShapeRole::Output && v != 16) invalidModelShape();
            copyField();
          } else if (dimension == 2 || dimension == 3) {
            if (!spatialSize(v)) invalidModelShape();
            if (role == ShapeRole::Input && v != 512) invalidModelShape();
            if (role == ShapeRole::Output && v != 256) invalidModelShape();
            const uint64_t target = static_cast<uint64_t>(dimension == 2 ? height : width);
            // 8 is the key of field 1 with wire type varint: 1 << 3 | 0.
            out.push_back(8);
            // Scales the size by the same factor that takes 512 to the target. For a target of
            // 384, a 256 becomes 384 * 256 / 512 = 192. Multiplying first keeps the integer
            // division from losing the fraction early.
            appendVarint(out, target * v / 512);
          } else {
            invalidModelShape();
          }
        } else if (field == kDimParam) {
          // A symbolic dimension has no number to check or scale.
          invalidModelShape();
        } else {
          copyField();
        }
        break;
    }
    // For fixed-width and length-delimited fields pos still stands at the payload, so this is the
    // step that skips it.
    pos = fieldEnd;
  }

  // Checks what must be present, which the loop cannot know until the message ends. A shape with
  // three dimensions or a value info without a name fails here.
  switch (kind) {
    case ShapeMessage::Graph:
      if (inputs != 1 || outputs != 1) invalidModelShape();
      break;
    case ShapeMessage::TensorShape:
      if (dims != 4) invalidModelShape();
      break;
    case ShapeMessage::ValueInfo:
      if (rewritten != 1 || !nameSeen) invalidModelShape();
      break;
    case ShapeMessage::TensorType:
      if (rewritten != 1 || !elemTypeSeen) invalidModelShape();
      break;
    case ShapeMessage::Model:
    case ShapeMessage::Type:
    case ShapeMessage::Dimension:
      // One graph per model, one tensor type per type and one value per dimension.
      if (rewritten != 1) invalidModelShape();
      break;
  }
  return out;
}

}  // namespace model
