#!/usr/bin/python3
# SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
"""Writes the astronaut portrait of python3-imageio as raw 8-bit RGBA frames
of 1920 x 1080 and 3840 x 2160 (the portrait centred, the sides extended),
for the skin-retouch frame benchmark.

Usage: make_frames.py OUTPUT_FOLDER
"""

import os
import sys

import imageio
import numpy as np

PHOTO = "/usr/lib/python3/dist-packages/imageio/resources/images/astronaut.png"


def frame(picture, width, height):
    side = height
    ys = (np.arange(side) * picture.shape[0] // side).clip(0, picture.shape[0] - 1)
    xs = (np.arange(side) * picture.shape[1] // side).clip(0, picture.shape[1] - 1)
    square = picture[ys][:, xs]
    out = np.empty((height, width, 4), np.uint8)
    left = (width - side) // 2
    out[:, :left] = square[:, :1]
    out[:, left:left + side] = square
    out[:, left + side:] = square[:, -1:]
    return out


def main(folder):
    os.makedirs(folder, exist_ok=True)
    picture = np.asarray(imageio.imread(PHOTO))[:, :, :3]
    rgba = np.concatenate([picture, np.full(picture.shape[:2] + (1,), 255, np.uint8)], 2)
    for w, h in ((1920, 1080), (3840, 2160)):
        frame(rgba, w, h).tofile(os.path.join(folder, f"astronaut_{w}x{h}.rgba"))


if __name__ == "__main__":
    main(sys.argv[1])
