#!/usr/bin/python3
# SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
"""Writes the clean photograph of the noise-reduction tests: the central
960 x 960 of the fundus photograph that Debian's python3-skimage ships (all
of it inside the lit disc), reduced to 480 x 480 by averaging 2 x 2 pixels,
which halves the picture's own noise. 8-bit RGB PNG.

Usage: make_clean_photo.py OUTPUT.png
"""

import os
import sys

import imageio
import numpy as np
from skimage import data

SIDE = 960
FACTOR = 2


def main(path):
    photo = np.asarray(data.retina())[:, :, :3]
    top = (photo.shape[0] - SIDE) // 2
    left = (photo.shape[1] - SIDE) // 2
    crop = photo[top:top + SIDE, left:left + SIDE].astype(np.float64)
    n = SIDE // FACTOR
    mean = crop.reshape(n, FACTOR, n, FACTOR, 3).mean(axis=(1, 3))
    out = np.clip(np.floor(mean + 0.5), 0, 255).astype(np.uint8)
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    imageio.imwrite(path, out)


if __name__ == "__main__":
    main(sys.argv[1])
