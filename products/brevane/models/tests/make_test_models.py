#!/usr/bin/python3
# SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
"""Tiny ONNX models for the model tests, written into the folder given.

Each model has the interface of one of the skin retouch's models but a
trivial network whose outputs the tests can predict from the input.
"""

import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "..", "tools", "models"))
import package_model  # noqa: E402

OPSET = [helper.make_opsetid("", 13)]
# Model files must be larger than the block swaps of their storage form.
PADDING = "synthetic test model " * 260


def save(model, path):
    model.doc_string = PADDING
    onnx.checker.check_model(model)
    with open(path, "wb") as f:
        f.write(model.SerializeToString())


def face_model(shapes, path):
    """input.1 [1,3,480,640]; output i = mean(input) + (i + 1), in the given shapes."""
    names = ["score_8", "score_16", "score_32", "bbox_8", "bbox_16", "bbox_32"]
    nodes = [helper.make_node("ReduceMean", ["input.1"], ["mean"], keepdims=0)]
    inits = []
    outputs = []
    for i, (name, shape) in enumerate(zip(names, shapes)):
        inits.append(numpy_helper.from_array(np.full(shape, i + 1, np.float32), f"c{i}"))
        nodes.append(helper.make_node("Add", ["mean", f"c{i}"], [name]))
        outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, shape))
    # Stored out of name order: the runner asks for its outputs by name.
    outputs = outputs[3:] + outputs[:3]
    graph = helper.make_graph(nodes, "faces", [helper.make_tensor_value_info("input.1", TensorProto.FLOAT,
                                                                             [1, 3, 480, 640])], outputs, inits)
    save(helper.make_model(graph, opset_imports=OPSET), path)


def segmentation_model(path, size, feature_rows, input_name="input", with_value_info=True):
    """input [1,3,S,S] -> 2x2 average -> 1x1 conv to 16 features [1,16,S/2,S/2].

    feature_rows[k] = (wr, wg, wb, bias) gives feature k; other features are 0.
    Size-agnostic: it runs at any input size.
    """
    w = np.zeros((16, 3, 1, 1), np.float32)
    b = np.zeros((16,), np.float32)
    for k, (wr, wg, wb, bias) in feature_rows.items():
        w[k, :, 0, 0] = (wr, wg, wb)
        b[k] = bias
    nodes = [
        helper.make_node("AveragePool", [input_name], ["pooled"], kernel_shape=[2, 2], strides=[2, 2]),
        helper.make_node("Conv", ["pooled", "w", "b"], ["output"]),
    ]
    value_info = [helper.make_tensor_value_info("pooled", TensorProto.FLOAT, [1, 3, size // 2, size // 2])]
    graph = helper.make_graph(
        nodes, "segmentation",
        [helper.make_tensor_value_info(input_name, TensorProto.FLOAT, [1, 3, size, size])],
        [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 16, size // 2, size // 2])],
        [numpy_helper.from_array(w, "w"), numpy_helper.from_array(b, "b")],
        value_info=value_info if with_value_info else None)
    save(helper.make_model(graph, opset_imports=OPSET), path)


def store(src, kind, dst):
    with open(src, "rb") as f:
        stored = package_model.scramble(f.read(), kind)
    with open(dst, "wb") as f:
        f.write(stored)
    return package_model.fnv1a64(stored)


def main(out):
    os.makedirs(out, exist_ok=True)
    good = [[9600, 1], [2400, 1], [600, 1], [9600, 4], [2400, 4], [600, 4]]
    face_model(good, os.path.join(out, "faces.onnx"))
    for name, index, shape in [("faces_bad_first", 0, [9601, 1]), ("faces_bad_last", 5, [600, 3]),
                               ("faces_bad_rank", 3, [9600, 4, 1])]:
        shapes = [list(s) for s in good]
        shapes[index] = shape
        face_model(shapes, os.path.join(out, name + ".onnx"))
    # Person: class 1 (skin) scores 8 (R - 0.5), class 0 scores 0.
    segmentation_model(os.path.join(out, "persons.onnx"), 512, {1: (8.0, 0.0, 0.0, -4.0)})
    # An input named otherwise: the shape rewrite refuses it.
    segmentation_model(os.path.join(out, "persons_misnamed.onnx"), 512, {1: (8.0, 0.0, 0.0, -4.0)},
                       input_name="image")
    # Parsing: class 1 scores 8 (G - 0.5), class 0 scores 0.
    segmentation_model(os.path.join(out, "parsing.onnx"), 384, {1: (0.0, 8.0, 0.0, -4.0)})
    with open(os.path.join(out, "not_a_model.onnx"), "wb") as f:
        f.write(b"\x08\x07" + b"not a model " * 400)

    # Stored (scrambled) forms with their digests, for the loading tests.
    lines = []
    for src, kind, dst in [("faces", 5, "Model5"), ("parsing", 2, "Model2"), ("persons", 3, "Model3"),
                           ("persons_misnamed", 3, "Model3_misnamed"), ("not_a_model", 2, "Model2_broken")]:
        digest = store(os.path.join(out, src + ".onnx"), kind, os.path.join(out, dst + ".onnx"))
        lines.append(f"{dst} {digest:016x}\n")
    with open(os.path.join(out, "digests.txt"), "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main(sys.argv[1])
