#!/usr/bin/python3
# SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
"""Makes the skin retouch's face-parsing model ("Model2.onnx" before packaging).

No public face-parsing model fits (none in the npm registry or in Debian), so
this is a small network of our own whose weights are computed here from
colour and position, not trained:

  input [1, 3, 384, 384] planar RGB 0..1: a crop around the face, from the
  face box up to twice its size (the pipeline crops the box with the face
  fusion's margin, about 1.4 times the detector's box) -> 2 x 2 average
  -> YCbCr -> per pixel: skin-chroma likeness (in a crop without colour,
  likeness to the luma of the middle of the face), darkness against a 15 x 15
  surround, luma, luma relative to the skin in the middle of the face; eyes
  where a dark iris meets a bright colourless sclera
  inside skin (relative to the strongest such place in the crop, widened to
  the eye with its lids), brows in the band above them, lips where the
  chroma is redder than its 25 x 25 surround (relative to the reddest place
  of the mouth band); face skin where skin chroma falls in the face ellipse
  of the pipeline's crop, hair where it is darker than the face's skin
  around and at the rim of that ellipse; Gaussian position priors of the
  other face parts in the crop -> a 1 x 1 convolution of their products into 11 class scores
  (features 0..10; 11..15 are zero)
  output [1, 16, 192, 192].

Classes: 0 background, 1 face skin, 2 brows, 3 eyes, 4 nose, 5 lips,
6 inner mouth, 7 hair, 8 neck, 9 clothes, 10 ears.

Usage: make_face_parsing.py OUTPUT_ONNX
"""

import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

N = 192
# Skin chroma (0..1 scale): mean and spread of Cb and Cr.
CB, CR, SB, SR = 102 / 255, 153 / 255, 14 / 255, 14 / 255
# Chroma |Cb - 0.5| + |Cr - 0.5| at which a bright pixel stops counting as
# sclera, and the share of the crop's strongest eye evidence that marks eyes.
PALE_CHROMA = 0.12
EYE_REGION = 0.3
# The share of the strongest redness that marks lips.
LIP_REGION = 0.35
# How far above an eye (feature pixels) a brow may sit.
BROW_REACH = 14
# Mean chroma |Cb - 0.5| + |Cr - 0.5| of a crop below which it counts as
# grey, and above which as colour; the luma below and above that of the
# middle of a grey face (relative to it) at which a pixel is skin by a
# factor 1 / e; and the ellipse that holds a grey face's skin, inside the
# face of the pipeline's crop.
GREY_CHROMA = (0.015, 0.03)
GREY_SKIN_LUMA = (0.3, 0.22)
GREY_FACE = (0.5, 0.54, 0.36, 0.48)


def gauss(cx, cy, sx, sy):
    v, u = np.mgrid[0:N, 0:N].astype(np.float32)
    u, v = (u + 0.5) / N, (v + 0.5) / N
    return np.exp(-((u - cx) / sx) ** 2 - ((v - cy) / sy) ** 2).astype(np.float32)


def band(cx, cy, sx, sy):
    """A flat-topped window of the crop."""
    v, u = np.mgrid[0:N, 0:N].astype(np.float32)
    u, v = (u + 0.5) / N, (v + 0.5) / N
    return np.exp(-((u - cx) / sx) ** 4 - ((v - cy) / sy) ** 4).astype(np.float32).reshape(1, 1, N, N)


# Where eyes sit in crops from the face box (eyes near 0.27 of its height) up
# to twice its size (near 0.4), above the mouth of either; and where the
# mouth sits (near 0.72 and 0.6), below the eyes.
EYE_BAND = (0.5, 0.32, 0.36, 0.16)
MOUTH_BAND = (0.5, 0.67, 0.2, 0.13)
# The face in the pipeline's crop (the face box with the face fusion's
# margin) and in the face box alone: an ellipse (centre, half axes) from the
# forehead to below the chin and out to the cheeks' edges.
FACE = (0.5, 0.54, 0.42, 0.52)
# Luma relative to the face's skin below which a pixel is hair: beside the
# face, and in the fringe above the forehead, whose hair is lighter.
HAIR_LUMA = 0.75
FRINGE_LUMA = 0.92


def ellipse(cx, cy, rx, ry):
    """A flat-topped ellipse of the crop, falling off at its rim."""
    v, u = np.mgrid[0:N, 0:N].astype(np.float32)
    u, v = (u + 0.5) / N, (v + 0.5) / N
    r2 = ((u - cx) / rx) ** 2 + ((v - cy) / ry) ** 2
    return np.exp(-(r2 ** 4)).astype(np.float32)


def above(v0, width):
    """1 above row v0 of the crop, 0 below it."""
    v = (np.mgrid[0:N, 0:N][0].astype(np.float32) + 0.5) / N
    return (1.0 / (1.0 + np.exp((v - v0) / width))).astype(np.float32)


def priors():
    p = {}
    p["oval"] = ellipse(*FACE)
    p["nose"] = gauss(0.5, 0.5, 0.07, 0.12)
    p["mouth"] = gauss(0.5, 0.67, 0.05, 0.012)
    p["ears"] = np.maximum(gauss(0.01, 0.45, 0.03, 0.1), gauss(0.99, 0.45, 0.03, 0.1))
    p["neck"] = gauss(0.5, 1.05, 0.15, 0.06)
    # Hair: around the face down to the mouth, inside its rim, and in the
    # fringe above the forehead.
    p["hair"] = np.clip(1.0 - p["oval"], 0, 1) * above(0.56, 0.04)
    p["rim"] = p["oval"] * np.clip(1.0 - ellipse(0.5, 0.5, 0.34, 0.4), 0, 1) * above(0.56, 0.04)
    p["top"] = p["oval"] * above(0.15, 0.025)
    # The middle of the face, whose skin sets the luma hair is darker than.
    p["core"] = gauss(0.5, 0.5, 0.2, 0.2)
    p["clothes"] = np.clip(1.0 - gauss(0.5, 0.5, 0.3, 0.42) - p["neck"], 0, 1) * (gauss(0.5, 1.0, 0.6, 0.2) > 0.2)
    return p


def build(dst_path):
    nodes, inits = [], []
    counter = [0]

    def const(array, base="c"):
        counter[0] += 1
        name = f"{base}_{counter[0]}"
        inits.append(numpy_helper.from_array(np.ascontiguousarray(np.asarray(array, np.float32)), name))
        return name

    def node(op, inputs, out=None, **attrs):
        counter[0] += 1
        out = out or f"{op.lower()}_{counter[0]}"
        nodes.append(helper.make_node(op, inputs, [out], **attrs))
        return out

    def relative(x, *weights):
        """x times the weights, relative to the crop's largest such value."""
        for w in weights:
            x = node("Mul", [x, w if isinstance(w, str) else const(w)])
        return node("Div", [x, node("Add", [node("ReduceMax", [x], axes=[1, 2, 3], keepdims=1), const(1e-6)])])

    def pool(op, x, rows, cols):
        """A rows x cols window, centred, the border counting only the
        pixels inside."""
        extra = {"count_include_pad": 0} if op == "AveragePool" else {}
        return node(op, [x], kernel_shape=[rows, cols], strides=[1, 1],
                    pads=[rows // 2, cols // 2, rows // 2, cols // 2], **extra)

    half = node("AveragePool", ["input"], kernel_shape=[2, 2], strides=[2, 2])
    ycc_w = np.array([[0.299, 0.587, 0.114], [-0.1687, -0.3313, 0.5], [0.5, -0.4187, -0.0813]], np.float32)
    ycc = node("Conv", [half, const(ycc_w.reshape(3, 3, 1, 1)), const([0, 0.5, 0.5])])
    y = node("Slice", [ycc, const_i(inits, "y0", [0]), const_i(inits, "y1", [1]), const_i(inits, "ax", [1])])
    cb = node("Slice", [ycc, "y1", const_i(inits, "y2", [2]), "ax"])
    cr = node("Slice", [ycc, "y2", const_i(inits, "y3", [3]), "ax"])
    # Skin likeness exp(-d / 2), d the squared normalised chroma distance.
    db = node("Div", [node("Sub", [cb, const(CB)]), const(SB)])
    dr = node("Div", [node("Sub", [cr, const(CR)]), const(SR)])
    d = node("Add", [node("Mul", [db, db]), node("Mul", [dr, dr])])
    colour_skin = node("Exp", [node("Mul", [d, const(-0.5)])])
    # A crop without colour to speak of (black-and-white footage): skin is
    # what is about as light as the middle of the face, inside the face's
    # ellipse; between grey and colour, the larger of the two likenesses.
    chroma = node("Add", [node("Abs", [node("Sub", [cb, const(0.5)])]), node("Abs", [node("Sub", [cr, const(0.5)])])])
    colourful = node("ReduceMean", [chroma], axes=[1, 2, 3], keepdims=1)
    grey = node("Clip", [node("Mul", [node("Sub", [const(GREY_CHROMA[1]), colourful]),
                                      const(1.0 / (GREY_CHROMA[1] - GREY_CHROMA[0]))]), const(0.0), const(1.0)])
    core_prior = const(gauss(0.5, 0.5, 0.2, 0.2).reshape(1, 1, N, N))
    core_luma = node("Div", [node("ReduceMean", [node("Mul", [y, core_prior])], axes=[2, 3], keepdims=1),
                             const(float(gauss(0.5, 0.5, 0.2, 0.2).mean()))])
    luma_off = node("Sub", [node("Div", [y, node("Add", [core_luma, const(1e-3)])]), const(1.0)])
    # Shade on skin reaches further below the middle's luma than anything
    # above it: a wall as light as the face is lighter than its middle.
    luma_gap = node("Add", [node("Div", [node("Relu", [luma_off]), const(GREY_SKIN_LUMA[1])]),
                            node("Div", [node("Relu", [node("Neg", [luma_off])]), const(GREY_SKIN_LUMA[0])])])
    luma_skin = node("Mul", [node("Exp", [node("Mul", [node("Mul", [luma_gap, luma_gap]), const(-1.0)])]),
                             const(ellipse(*GREY_FACE).reshape(1, 1, N, N))])
    skin = node("Max", [colour_skin, node("Mul", [grey, luma_skin])])
    # Darker than the surround (eyes, brows, mouth).
    surround = pool("AveragePool", y, 15, 15)
    dark = node("Relu", [node("Sub", [surround, y])])
    p = {k: const(v.reshape(1, 1, N, N), k) for k, v in priors().items()}
    # Hair: darker than the face's skin (the mean luma of skin-coloured
    # pixels in the middle of the crop).
    core_skin = node("Mul", [skin, p["core"]])
    face_luma = node("Div", [node("ReduceMean", [node("Mul", [y, core_skin])], axes=[2, 3], keepdims=1),
                             node("Add", [node("ReduceMean", [core_skin], axes=[2, 3], keepdims=1), const(1e-6)])])
    relative_luma = node("Div", [y, face_luma])
    shade = node("Relu", [node("Sub", [const(HAIR_LUMA), relative_luma])])
    fringe = node("Relu", [node("Sub", [const(FRINGE_LUMA), relative_luma])])

    # An open eye is a dark iris and lashes beside a bright, colourless
    # sclera and catch light, inside skin, in the band where eyes sit for
    # crops from the face box up to twice its size. Its evidence, relative
    # to the strongest in the crop, is widened to the eye with its lids.
    pale = node("Relu", [node("Sub", [const(1.0), node("Mul", [chroma, const(1 / PALE_CHROMA)])])])
    bright = node("Mul", [node("Relu", [node("Sub", [y, surround])]), pale])
    inside = pool("AveragePool", skin, 25, 25)
    iris_sclera = node("Mul", [pool("MaxPool", dark, 5, 5), pool("MaxPool", bright, 5, 5)])
    within = node("Mul", [inside, inside])
    eye_region = pool("AveragePool", pool("MaxPool", relative(iris_sclera, within, band(*EYE_BAND)), 13, 21), 3, 3)
    # Lips: redder than their surround (rosy cheeks are redder only
    # broadly), in the mouth band.
    redder = node("Relu", [node("Sub", [cr, pool("AveragePool", cr, 25, 25)])])
    lip_region = pool("AveragePool", relative(redder, within, band(*MOUTH_BAND)), 3, 3)
    # Brows: the band above an eye, outside it.
    above = node("MaxPool", [eye_region], kernel_shape=[BROW_REACH + 1, 1], strides=[1, 1],
                 pads=[0, 0, BROW_REACH, 0])
    brow_zone = node("Relu", [node("Sub", [above, eye_region])])

    basis = [
        ("skin_oval", node("Mul", [skin, p["oval"]])),
        ("skin_neck", node("Mul", [skin, p["neck"]])),
        ("skin_ears", node("Mul", [skin, p["ears"]])),
        ("skin_nose", node("Mul", [skin, p["nose"]])),
        ("dark_brows", node("Mul", [dark, brow_zone])),
        ("dark_mouth", node("Mul", [dark, p["mouth"]])),
        ("shade_hair", node("Mul", [shade, p["hair"]])),
        ("shade_rim", node("Mul", [shade, p["rim"]])),
        ("fringe_top", node("Mul", [fringe, p["top"]])),
        ("unskin_clothes", node("Mul", [node("Sub", [const(1.0), skin]), p["clothes"]])),
        ("eye_region", eye_region),
        ("lip_region", lip_region),
        ("hair", p["hair"]),
        ("oval", p["oval"]),
    ]
    index = {name: i for i, (name, _) in enumerate(basis)}
    # Broadcast the constant priors to the batch so they can be concatenated.
    zero = node("Mul", [y, const(0.0)])
    planes = [node("Add", [v, zero]) if v in p.values() else v for _, v in basis]
    stack = node("Concat", planes, axis=1)

    w = np.zeros((16, len(basis)), np.float32)
    b = np.zeros(16, np.float32)

    def score(c, bias, **terms):
        b[c] = bias
        for name, weight in terms.items():
            w[c, index[name]] = weight

    # Background scores 0; every part wins where its terms outweigh that.
    score(1, -2.0, skin_oval=8.0)
    score(2, -2.5, skin_oval=8.0, dark_brows=120.0)
    score(3, -2.0 - 60.0 * EYE_REGION, skin_oval=8.0, eye_region=60.0)
    score(4, -2.6, skin_oval=8.0, skin_nose=1.5)
    score(5, -2.0 - 60.0 * LIP_REGION, skin_oval=8.0, lip_region=60.0)
    score(6, -2.7, skin_oval=8.0, dark_mouth=150.0)
    score(7, -1.5, shade_hair=14.0, shade_rim=30.0, fringe_top=30.0, hair=1.0)
    score(8, -2.5, skin_neck=8.0)
    score(9, -1.2, unskin_clothes=3.0)
    score(10, -2.8, skin_ears=8.0)
    node("Conv", [stack, const(w.reshape(16, len(basis), 1, 1)), const(b)], out="output")

    graph = helper.make_graph(nodes, "face_parsing",
                              [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 384, 384])],
                              [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 16, N, N])], inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="vantrel-models")
    model.ir_version = 7
    onnx.checker.check_model(model)
    with open(dst_path, "wb") as f:
        f.write(model.SerializeToString())


def const_i(inits, name, values):
    if not any(i.name == name for i in inits):
        inits.append(numpy_helper.from_array(np.array(values, np.int64), name))
    return name


if __name__ == "__main__":
    build(sys.argv[1])
