#!/usr/bin/python3
# SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
"""Packaging of model files for the skin-retouch bundle.

A model file is stored scrambled (an obfuscation of the bundle's resources,
not encryption) and checked at load time against the 64-bit FNV-1a digest of
its stored bytes (an integrity check). The block swaps per restoring kind
are the ones the framework's restoring routine undoes; scrambling applies
them in reverse order.
"""

import sys

# kind: list of (first offset, second offset, length)
SWAPS = {
    1: [(16, 2048, 512), (700, 3000, 300)],
    2: [(40, 1600, 700), (900, 3100, 500)],
    3: [(8, 1200, 1000), (2400, 3300, 600)],
    5: [(64, 2500, 1024), (1200, 3700, 256)],
}


def fnv1a64(data: bytes) -> int:
    h = 14695981039346656037
    for b in data:
        h ^= b
        h = (h * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def scramble(data: bytes, kind: int) -> bytes:
    out = bytearray(data)
    for a, b, n in reversed(SWAPS[kind]):
        if b + n > len(out) or a + n > len(out):
            raise ValueError(f"model of {len(out)} bytes is too small for restoring kind {kind}")
        out[a:a + n], out[b:b + n] = out[b:b + n], out[a:a + n]
    return bytes(out)


def main(argv):
    if len(argv) != 4:
        print("usage: package_model.py KIND MODEL.onnx STORED.onnx", file=sys.stderr)
        return 2
    kind = int(argv[1])
    with open(argv[2], "rb") as f:
        stored = scramble(f.read(), kind)
    with open(argv[3], "wb") as f:
        f.write(stored)
    print(f"{fnv1a64(stored):016x}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
