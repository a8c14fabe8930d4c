#!/usr/bin/python3
# SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
"""Makes the skin retouch's person model ("Model3.onnx" before packaging).

Source: selfie_segmentation.tflite (256 x 256 person segmentation) of the
npm package @mediapipe/selfie_segmentation@0.1.1675465747 (Apache-2.0; see
SOURCES.md), converted to ONNX layer by layer (tflite_reader.py reads the
file) and wrapped into the square person interface:

  input [1, 3, 512, 512] planar RGB 0..1 -> 2 x 2 average -> the network
  -> person probability p at 256 x 256 -> 16 features:
     f0 = logit(p) (the head's "person" score), f1 = p - 0.5, f2..f15 = 0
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
    node("Clip", [p, const(np.float32(1e-6)), const(np.float32(1 - 1e-6))], ["p_clipped"])
    node("Sub", [const(np.float32(1.0)), "p_clipped"], ["q"])
    node("Div", ["p_clipped", "q"], ["odds"])
    node("Log", ["odds"], ["logit"])
    node("Concat", ["logit", p], ["pair"], axis=1)
    w = np.zeros((16, 2, 1, 1), np.float32)
    w[0, 0] = 1.0
    w[1, 1] = 1.0
    bias = np.zeros(16, np.float32)
    bias[1] = -0.5
    node("Conv", ["pair", const(w, "wf"), const(bias, "bf")], ["output"])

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
