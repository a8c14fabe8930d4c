# SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
"""A minimal reader of TFLite model files (FlatBuffers), written from the
published TFLite schema: the tables and fields the person-model conversion
needs, nothing more."""

import struct

import numpy as np


class Table:
    def __init__(self, buf, pos):
        self.buf, self.pos = buf, pos
        vt = pos - struct.unpack_from("<i", buf, pos)[0]
        self.vt_size = struct.unpack_from("<H", buf, vt)[0]
        self.vt = vt

    def _field(self, index):
        at = 4 + 2 * index
        if at >= self.vt_size:
            return 0
        return struct.unpack_from("<H", self.buf, self.vt + at)[0]

    def scalar(self, index, fmt, default=0):
        off = self._field(index)
        return struct.unpack_from("<" + fmt, self.buf, self.pos + off)[0] if off else default

    def _target(self, index):
        off = self._field(index)
        if not off:
            return None
        at = self.pos + off
        return at + struct.unpack_from("<I", self.buf, at)[0]

    def table(self, index):
        t = self._target(index)
        return Table(self.buf, t) if t is not None else None

    def vector(self, index):
        """(count, position of the first element) or None."""
        v = self._target(index)
        if v is None:
            return None
        return struct.unpack_from("<I", self.buf, v)[0], v + 4

    def tables(self, index):
        v = self.vector(index)
        if not v:
            return []
        n, at = v
        out = []
        for i in range(n):
            p = at + 4 * i
            out.append(Table(self.buf, p + struct.unpack_from("<I", self.buf, p)[0]))
        return out

    def ints(self, index):
        v = self.vector(index)
        if not v:
            return []
        n, at = v
        return list(struct.unpack_from(f"<{n}i", self.buf, at))

    def bytes(self, index):
        v = self.vector(index)
        if not v:
            return b""
        n, at = v
        return bytes(self.buf[at:at + n])

    def string(self, index):
        return self.bytes(index).decode("utf-8")


# TensorType
FLOAT32, FLOAT16, INT32 = 0, 1, 2
DTYPES = {FLOAT32: np.float32, FLOAT16: np.float16, INT32: np.int32}


class Model:
    def __init__(self, data):
        self.buf = data
        root = Table(data, struct.unpack_from("<I", data, 0)[0])
        self.opcodes = []
        for oc in root.tables(1):
            builtin = max(oc.scalar(0, "b"), oc.scalar(3, "i"))
            self.opcodes.append((builtin, oc.string(1)))
        self.buffers = [b.bytes(0) for b in root.tables(4)]
        sg = root.tables(2)[0]
        self.tensors = []
        for t in sg.tables(0):
            self.tensors.append({"shape": t.ints(0), "type": t.scalar(1, "b"), "buffer": t.scalar(2, "I"),
                                 "name": t.string(3)})
        self.inputs, self.outputs = sg.ints(1), sg.ints(2)
        self.operators = []
        for op in sg.tables(3):
            code, custom = self.opcodes[op.scalar(0, "I")]
            self.operators.append({"code": code, "custom": custom, "inputs": op.ints(1), "outputs": op.ints(2),
                                   "options": op.table(4), "custom_options": op.bytes(5)})

    def data(self, tensor_index):
        """The constant data of a tensor as an array, or None."""
        t = self.tensors[tensor_index]
        raw = self.buffers[t["buffer"]] if t["buffer"] < len(self.buffers) else b""
        if not raw:
            return None
        return np.frombuffer(raw, DTYPES[t["type"]]).reshape(t["shape"])
