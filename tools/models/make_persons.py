#!/usr/bin/python3
# SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
"""Makes the skin retouch's person model ("Model3.onnx" before packaging).

Source: selfie_segmentation.tflite (256 x 256 person segmentation) of the
npm package @mediapipe/selfie_segmentation@0.1.1675465747 (Apache-2.0; see
SOURCES.md), converted to ONNX layer by layer (tflite_reader.py reads the
file) and wrapped into the square person interface:

  input [1, 3, 512, 512] planar RGB 0..1 -> 2 x 2 average -> the network
  -> person probability p at 256 x 256; with the averaged picture's colour,
     computed (not trained) class scores: f0 background (0; also wherever
     p is weak), f1 the person's skin, f2 the person's hair, f3 never
     chosen (the rest of the person is background), f4..f15 = 0
  output [1, 16, 256, 256].

The network keeps no shape constants and no stored intermediate shapes, so
the loader's shape rewrite runs it on landscape and portrait pictures too.

Usage: make_persons.py PACKAGE_TFLITE OUTPUT_ONNX
"""

import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

sys.dont_write_bytecode = True  # nothing written into the source tree
import tflite_reader as tfl  # noqa: E402

ADD, AVERAGE_POOL_2D, CONV_2D, DEPTHWISE_CONV_2D, DEQUANTIZE = 0, 1, 3, 4, 6
LOGISTIC, MUL, RELU, RESIZE_BILINEAR, CUSTOM, HARD_SWISH = 14, 18, 19, 23, 32, 117
SAME = 0


# Skin chroma (0..1 scale): mean and spread of Cb and Cr, as the face-parsing
# network has them.
CB, CR, SB, SR = 102 / 255, 153 / 255, 14 / 255, 18 / 255
# The segmentation's probability from which a pixel is the person's (weaker
# places are background), and the one from which it is fully so.
PERSON_FROM, PERSON_FULL = 0.1, 0.2
# Luma relative to the person's skin below which skin-coloured pixels stop
# counting as skin (shade on a cheek stays above it), and below which a pixel
# may be hair; and the chroma |Cb - 0.5| + |Cr - 0.5| above which a dark
# pixel is too colourful for hair.
SKIN_LUMA = 0.65
HAIR_LUMA = 0.8
HAIR_CHROMA = 0.2
# Where hair sits: within this many feature rows above the person's skin,
# and this wide a band around it.
HAIR_ROWS, HAIR_COLS, GAP = 44, 36, 12


def scores(add_node, const, picture, p):
    """The class scores of the person map at 256 x 256 from the picture at
    that size (`picture`, RGB 0..1) and the segmentation's probability `p`:
    0 background (also wherever the segmentation is weak), 1 the person's
    skin (skin chroma, not much darker than the person's skin overall), 2 the
    person's hair (darker than that skin, of hair's chroma, above or beside
    skin), 3 the rest of the person. Output features 0..3 are the class
    scores, 4..15 zero."""
    local = set()

    def node(op, inputs, outputs, **attrs):
        """add_node with this function's values named apart ("ps_")."""
        outs = [o if o == "output" else "ps_" + o for o in outputs]
        local.update(o for o in outputs if o != "output")
        return add_node(op, ["ps_" + i if i in local else i for i in inputs], outs, **attrs)

    ycc_w = np.array([[0.299, 0.587, 0.114], [-0.1687, -0.3313, 0.5], [0.5, -0.4187, -0.0813]], np.float32)
    ycc = node("Conv", [picture, const(ycc_w.reshape(3, 3, 1, 1)), const(np.array([0, 0.5, 0.5], np.float32))],
               ["ycc"])
    node("Split", [ycc, const(np.array([1, 1, 1], np.int64))], ["y", "cb", "cr"], axis=1)
    db = node("Div", [node("Sub", ["cb", const(np.float32(CB))], ["db0"]), const(np.float32(SB))], ["db"])
    dr = node("Div", [node("Sub", ["cr", const(np.float32(CR))], ["dr0"]), const(np.float32(SR))], ["dr"])
    d = node("Add", [node("Mul", [db, db], ["db2"]), node("Mul", [dr, dr], ["dr2"])], ["d"])
    chroma_skin = node("Exp", [node("Mul", [d, const(np.float32(-0.5))], ["d_half"])], ["chroma_skin"])
    # Person strength 0..1 from the probability.
    pp = node("Clip", [node("Div", [node("Sub", [p, const(np.float32(PERSON_FROM))], ["p_from"]),
                                    const(np.float32(PERSON_FULL - PERSON_FROM))], ["p_ramp"]),
                       const(np.float32(0.0)), const(np.float32(1.0))], ["pp"])
    # The person's skin luma: the mean luma of its skin-coloured pixels.
    w = node("Mul", [chroma_skin, pp], ["skin_weight"])
    skin_luma = node("Div", [node("ReduceMean", [node("Mul", ["y", w], ["yw"])], ["yw_mean"], axes=[2, 3],
                                  keepdims=1),
                             node("Add", [node("ReduceMean", [w], ["w_mean"], axes=[2, 3], keepdims=1),
                                          const(np.float32(1e-4))], ["w_mean_e"])], ["skin_luma"])
    rel = node("Div", ["y", node("Add", [skin_luma, const(np.float32(1e-3))], ["skin_luma_e"])], ["rel_luma"])
    # 1 where at least as light as SKIN_LUMA of the skin, 0 well below it;
    # and 1 where darker than HAIR_LUMA of it.
    light = node("Sigmoid", [node("Mul", [node("Sub", [rel, const(np.float32(SKIN_LUMA))], ["rel_d"]),
                                          const(np.float32(20.0))], ["rel_s"])], ["light"])
    dark = node("Sigmoid", [node("Mul", [node("Sub", [const(np.float32(HAIR_LUMA)), rel], ["rel_h"]),
                                         const(np.float32(20.0))], ["rel_hs"])], ["dark"])
    # Opened (a 3 x 3 minimum, then a 5 x 5 maximum), so that thin
    # skin-coloured lines, the sheen of a strap or a seam, are not skin, and
    # skin reaches the shaded rim of a face.
    raw_skin = node("Mul", [chroma_skin, light], ["raw_skin"])
    negative = node("Neg", [raw_skin], ["neg_skin"])
    eroded = node("Neg", [node("MaxPool", [negative], ["neg_max"], kernel_shape=[3, 3], strides=[1, 1],
                               pads=[1, 1, 1, 1])], ["eroded_skin"])
    skin = node("MaxPool", [eroded], ["skin"], kernel_shape=[5, 5], strides=[1, 1], pads=[2, 2, 2, 2])
    # Hair: darker than the skin, of hair's chroma, with the person's skin
    # below or beside it.
    chroma = node("Add", [node("Abs", [node("Sub", ["cb", const(np.float32(0.5))], ["cb_c"])], ["cb_a"]),
                          node("Abs", [node("Sub", ["cr", const(np.float32(0.5))], ["cr_c"])], ["cr_a"])], ["chroma"])
    muted = node("Sigmoid", [node("Mul", [node("Sub", [const(np.float32(HAIR_CHROMA)), chroma], ["ch_d"]),
                                          const(np.float32(40.0))], ["ch_s"])], ["muted"])
    person_skin = node("Mul", [skin, pp], ["person_skin"])
    # Skin below: a window HAIR_COLS wide from GAP to HAIR_ROWS feature rows
    # below the pixel (the rows beside it left out, so that a dark collar
    # under the chin is not hair), taken at a quarter of the map's size.
    # Only skin in patches counts (a face, not a strap's sheen): the share of
    # skin in each 4 x 4 block.
    coarse = node("AveragePool", [person_skin], ["coarse_skin"], kernel_shape=[4, 4], strides=[4, 4])
    rows, cols = HAIR_ROWS // 4, HAIR_COLS // 4
    # Padded (with -1, below any evidence) by `skip` rows more than the
    # window needs, so that dropping the first `skip` rows leaves every row
    # the rows from GAP below it.
    skip = GAP // 4
    rows = rows - skip
    extended = node("Pad", [coarse, const(np.array([0, 0, 0, cols // 2, 0, 0, rows + skip, cols // 2], np.int64)),
                            const(np.float32(-1.0))], ["extended_skin"], mode="constant")
    window = node("MaxPool", [extended], ["window_skin"], kernel_shape=[rows + 1, cols | 1], strides=[1, 1])
    below = node("Slice", [window, const(np.array([skip], np.int64)), const(np.array([1 << 30], np.int64)),
                           const(np.array([2], np.int64))], ["below_skin"])
    near = node("Resize", [below, const(np.zeros(0, np.float32)), const(np.array([1, 1, 4, 4], np.float32))],
                ["near_skin"], mode="nearest")
    patch = node("Clip", [node("Mul", [node("Sub", [near, const(np.float32(0.3))], ["near_d"]),
                                       const(np.float32(2.5))], ["near_s"]),
                          const(np.float32(0.0)), const(np.float32(1.0))], ["skin_patch"])
    hair = node("Mul", [node("Mul", [dark, muted], ["dark_muted"]), patch], ["hair"])
    # Scores against the background's 0: skin and hair where their evidence
    # passes one half, and never where the person is weak (pp below 0.75:
    # the gate). The rest of the person is background too: class 3 is never
    # chosen.
    base = node("Sub", [node("Mul", [pp, const(np.float32(12.0))], ["pp12"]), const(np.float32(9.0))], ["base"])
    gate = node("Mul", [node("Min", [base, const(np.float32(0.0))], ["base_neg"]), const(np.float32(100.0))],
                ["gate"])
    s1 = node("Add", [gate, node("Mul", [node("Sub", [skin, const(np.float32(0.5))], ["skin_d"]),
                                          const(np.float32(10.0))], ["skin_s"])], ["s_skin"])
    s2 = node("Add", [gate, node("Mul", [node("Sub", [hair, const(np.float32(0.5))], ["hair_d"]),
                                          const(np.float32(10.0))], ["hair_s"])], ["s_hair"])
    zero = node("Mul", [p, const(np.float32(0.0))], ["zero_plane"])
    never = node("Add", [zero, const(np.float32(-1e4))], ["never_plane"])
    node("Concat", [zero, s1, s2, never] + [zero] * 12, ["output"], axis=1)


def convert(src_path, dst_path):
    m = tfl.Model(open(src_path, "rb").read())
    nodes, inits = [], []
    names = {}        # tflite tensor index -> onnx value name
    constants = {}    # tflite tensor index -> float32 array (dequantized)
    spatial = {m.inputs[0]: 256}  # tensor -> spatial size at the 256 input, where known
    counter = [0]

    def fresh(base):
        counter[0] += 1
        return f"{base}_{counter[0]}"

    def const(array, base="c"):
        name = fresh(base)
        inits.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def node(op, inputs, outputs, **attrs):
        nodes.append(helper.make_node(op, inputs, outputs, name=fresh(op), **attrs))
        return outputs[0]

    def value(i):
        if i in names:
            return names[i]
        data = constants.get(i)
        if data is None:
            data = m.data(i)
        if data is None:
            raise ValueError(f"tensor {i} has no producer")
        arr = np.asarray(data, np.float32)
        if arr.ndim == 4:  # NHWC constant -> NCHW
            arr = arr.transpose(0, 3, 1, 2)
        elif arr.ndim == 1:
            arr = arr.reshape(-1, 1, 1)
        names[i] = const(arr)
        return names[i]

    def activation(x, fused):
        if fused == 0:
            return x
        if fused == 1:
            return node("Relu", [x], [fresh("relu")])
        if fused == 3:
            return node("Clip", [x, const(np.float32(0)), const(np.float32(6))], [fresh("relu6")])
        raise ValueError(f"fused activation {fused}")

    def out_name(op):
        return m.tensors[op["outputs"][0]]["name"].replace("/", "_") or fresh("t")

    node("AveragePool", ["input"], ["half"], kernel_shape=[2, 2], strides=[2, 2])
    names[m.inputs[0]] = "half"

    for op in m.operators:
        code, ins, outs, opt = op["code"], op["inputs"], op["outputs"], op["options"]
        if code == DEQUANTIZE:
            constants[outs[0]] = np.asarray(m.data(ins[0]), np.float32)
            continue
        y = out_name(op)
        if code in (CONV_2D, DEPTHWISE_CONV_2D):
            w = np.asarray(constants.get(ins[1], m.data(ins[1])), np.float32)
            b = np.asarray(constants.get(ins[2], m.data(ins[2])), np.float32)
            padding = opt.scalar(0, "b")
            sw, sh = opt.scalar(1, "i"), opt.scalar(2, "i")
            if code == CONV_2D:
                fused = opt.scalar(3, "b")
                weight, group = w.transpose(0, 3, 1, 2), 1  # OHWI -> OIHW
            else:
                fused = opt.scalar(4, "b")
                weight = w.transpose(3, 0, 1, 2)  # 1HWC -> C1HW
                group = weight.shape[0]
            kh, kw = weight.shape[2], weight.shape[3]
            attrs = dict(kernel_shape=[kh, kw], strides=[sh, sw], group=group)
            if padding == SAME and (kh > 1 or kw > 1 or sh > 1):
                attrs["auto_pad"] = "SAME_UPPER"
            conv = node("Conv", [value(ins[0]), const(weight, "w"), const(b, "b")], [fresh("conv")], **attrs)
            names[outs[0]] = activation(conv, fused)
        elif code == HARD_SWISH:
            x = value(ins[0])
            g = node("HardSigmoid", [x], [fresh("hsig")], alpha=1.0 / 6, beta=0.5)
            names[outs[0]] = node("Mul", [x, g], [y])
        elif code == RELU:
            names[outs[0]] = node("Relu", [value(ins[0])], [y])
        elif code == LOGISTIC:
            names[outs[0]] = node("Sigmoid", [value(ins[0])], [y])
        elif code in (ADD, MUL):
            z = node("Add" if code == ADD else "Mul", [value(ins[0]), value(ins[1])], [fresh("arith")])
            names[outs[0]] = activation(z, opt.scalar(0, "b") if opt else 0)
        elif code == AVERAGE_POOL_2D:
            fw, fh = opt.scalar(3, "i"), opt.scalar(4, "i")
            in_shape = m.tensors[ins[0]]["shape"]
            if [fh, fw] != in_shape[1:3]:
                raise ValueError("only global average pooling is expected")
            names[outs[0]] = activation(node("GlobalAveragePool", [value(ins[0])], [fresh("gap")]),
                                        opt.scalar(5, "b"))
        elif code == RESIZE_BILINEAR:
            in_shape, out_shape = m.tensors[ins[0]]["shape"], m.tensors[outs[0]]["shape"]
            if out_shape[1] != 2 * in_shape[1] or out_shape[2] != 2 * in_shape[2]:
                raise ValueError("only doubling resizes are expected")
            align, half = opt.scalar(2, "b"), opt.scalar(3, "b")
            mode = "align_corners" if align else ("half_pixel" if half else "asymmetric")
            names[outs[0]] = node("Resize", [value(ins[0]), const(np.zeros(0, np.float32), "roi"),
                                             const(np.array([1, 1, 2, 2], np.float32), "scales")], [y],
                                  mode="linear", coordinate_transformation_mode=mode)
        elif code == CUSTOM and op["custom"] == "Convolution2DTransposeBias":
            w = np.asarray(constants.get(ins[1], m.data(ins[1])), np.float32)  # OHWI
            b = np.asarray(constants.get(ins[2], m.data(ins[2])), np.float32)
            params = np.frombuffer(op["custom_options"][:12], np.int32)  # padding, stride w, stride h
            kh, kw = w.shape[1], w.shape[2]
            if list(params[1:3]) != [2, 2] or (kh, kw) != (2, 2):
                raise ValueError("only 2 x 2 stride-2 transposed convolutions are expected")
            names[outs[0]] = node("ConvTranspose", [value(ins[0]), const(w.transpose(3, 0, 1, 2), "wt"),
                                                    const(b, "bt")], [y], kernel_shape=[2, 2], strides=[2, 2])
        else:
            raise ValueError(f"operator {code} {op['custom']} is not converted")

    p = names[m.outputs[0]]  # [1, 1, 256, 256]
    scores(node, const, "half", p)

    graph = helper.make_graph(nodes, "persons",
                              [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 512, 512])],
                              [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 16, 256, 256])], inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="vantrel-models")
    model.ir_version = 7
    onnx.checker.check_model(model)
    with open(dst_path, "wb") as f:
        f.write(model.SerializeToString())


if __name__ == "__main__":
    convert(sys.argv[1], sys.argv[2])
