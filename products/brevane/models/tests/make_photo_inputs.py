#!/usr/bin/python3
# SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
"""Model input pictures of the test photographs that Debian's python3-skimage
ships, as raw little-endian float32 planes (R, G, B; 0..1), into the folder
given:

  <photo>_faces.f32    640 x 480: the photograph scaled to 480 rows, centred
                       (astronaut, coffee, rocket, brick)
  <photo>_persons.f32  512 x 512: the photograph scaled to the square
  astronaut_crop.f32   384 x 384: the crop around the astronaut's face
  astronaut_box_crop.f32  384 x 384: the crop of the face box alone
  astronaut_margin_crop.f32  384 x 384: the face box with the face fusion's
                       margin, as the pipeline crops it
  astronaut_frame.rgba, cat_frame.rgba  512 x 512 host frames, 8-bit RGBA
                       rows from the top: a scene cut from one to the other
  two_faces.png        1024 x 512: the portrait, and beside it the portrait
                       mirrored at 400 x 400 (top left 560, 56)
  astronaut_small_faces.f32, astronaut_tiny_faces.f32,
  astronaut_big_faces.f32, astronaut_large_faces.f32: 640 x 480 with the
                       face at about 40, 24, 170 and 300 px high, and
                       *_box.txt its box
  astronaut_row_faces.f32  640 x 480: the photograph, its mirror image and a
                       half-size copy side by side
  astronaut_sweep_beside_<dy>.f32, astronaut_sweep_alone_<dy>.f32  640 x 480:
                       a 1920 x 1080 grey frame with the photograph at 0.7
                       (top left 1400, 360 + dy; dy 0 to 70), beside copies
                       at 1 (100, 284) and 0.8 mirrored (800, 330) or alone,
                       and astronaut_sweep_<dy>_box.txt its face's box
"""

import os
import sys

import imageio
import numpy as np
from skimage import data, transform

# The astronaut's face (brows to chin, ear to ear) in the 512 x 512 photograph,
# marked by hand: x1, y1, x2, y2.
ASTRONAUT_FACE = (178, 74, 268, 186)


def planes(rgb):
    return np.ascontiguousarray(np.transpose(rgb.astype(np.float32), (2, 0, 1))).astype("<f4").tobytes()


def letterbox(img, w, h):
    scale = min(w / img.shape[1], h / img.shape[0])
    nh, nw = round(img.shape[0] * scale), round(img.shape[1] * scale)
    small = transform.resize(img, (nh, nw), anti_aliasing=True)
    out = np.zeros((h, w, 3), np.float32)
    y0, x0 = (h - nh) // 2, (w - nw) // 2
    out[y0:y0 + nh, x0:x0 + nw] = small
    return out


def main(out):
    os.makedirs(out, exist_ok=True)
    photos = {"astronaut": data.astronaut(), "coffee": data.coffee(), "rocket": data.rocket(), "brick": data.brick()}
    for name, img in photos.items():
        if img.ndim == 2:
            img = np.stack([img] * 3, axis=2)
        img = img[:, :, :3].astype(np.float32) / 255.0
        with open(os.path.join(out, name + "_faces.f32"), "wb") as f:
            f.write(planes(letterbox(img, 640, 480)))
        with open(os.path.join(out, name + "_persons.f32"), "wb") as f:
            f.write(planes(transform.resize(img, (512, 512), anti_aliasing=True)))
    # Faceless pictures the face network scores highest, for the face model
    # only: the cat, and a motorcycle with its headlamp.
    for name, img in (("chelsea", data.chelsea()), ("motorcycle", data.stereo_motorcycle()[0])):
        with open(os.path.join(out, name + "_faces.f32"), "wb") as f:
            f.write(planes(letterbox(img[:, :, :3].astype(np.float32) / 255.0, 640, 480)))
    # The astronaut's face at other sizes: small (about 40 px, stride 8) and
    # tiny (about 24 px high) in a grey frame, big (about 170 px) and large
    # (about 300 px, stride 32) cut around.
    img = photos["astronaut"].astype(np.float32) / 255.0
    for name, scale, x0, y0 in (("astronaut_small", 0.42, 400, 250), ("astronaut_tiny", 0.22, 90, 300),
                                ("astronaut_big", 1.5, None, None), ("astronaut_large", 3.2, None, None)):
        frame = np.full((480, 640, 3), 0.5, np.float32)
        big = transform.resize(img, (round(512 * scale), round(512 * scale)), anti_aliasing=True)
        if x0 is None:  # centre the face
            fx, fy = (ASTRONAUT_FACE[0] + ASTRONAUT_FACE[2]) / 2 * scale, (ASTRONAUT_FACE[1] + ASTRONAUT_FACE[3]) / 2 * scale
            x0, y0 = round(320 - fx), round(240 - fy)
        for y in range(480):
            sy = y - y0
            if 0 <= sy < big.shape[0]:
                xs = np.arange(640) - x0
                ok = (xs >= 0) & (xs < big.shape[1])
                frame[y, ok] = big[sy, xs[ok]]
        with open(os.path.join(out, name + "_faces.f32"), "wb") as f:
            f.write(planes(frame))
        with open(os.path.join(out, name + "_box.txt"), "w") as f:
            f.write(" ".join(f"{v * scale + (x0 if i % 2 == 0 else y0):.2f}" for i, v in enumerate(ASTRONAUT_FACE)))

    # Two host frames of one size, the portrait and the cat.
    for name, img in (("astronaut", photos["astronaut"]), ("cat", data.chelsea())):
        rgb = transform.resize(img[:, :, :3].astype(np.float32) / 255.0, (512, 512), anti_aliasing=True)
        rgba = np.concatenate([rgb, np.ones((512, 512, 1), np.float32)], axis=2)
        with open(os.path.join(out, name + "_frame.rgba"), "wb") as f:
            f.write(np.clip(np.round(rgba * 255.0), 0, 255).astype(np.uint8).tobytes())

    # Two faces of different sizes, one mirrored, on grey.
    img = photos["astronaut"].astype(np.float32) / 255.0
    frame = np.full((512, 1024, 3), 0.45, np.float32)
    frame[:, :512] = img
    frame[56:456, 560:960] = transform.resize(img, (400, 400), anti_aliasing=True)[:, ::-1]
    imageio.imwrite(os.path.join(out, "two_faces.png"), (frame * 255.0 + 0.5).astype(np.uint8))
    # The photograph, its mirror image and a half-size copy side by side
    # (1280 x 512, the copy centred in the last 256 columns), in the face
    # model's picture.
    row = np.full((512, 1280, 3), 0.5, np.float32)
    row[:, :512] = img
    row[:, 512:1024] = img[:, ::-1]
    row[128:384, 1024:] = transform.resize(img, (256, 256), anti_aliasing=True)
    with open(os.path.join(out, "astronaut_row_faces.f32"), "wb") as f:
        f.write(planes(letterbox(row, 640, 480)))

    # The 0.7 copy moved down an HD frame, beside the larger copies and alone.
    copies = ((512, 100, 284, False), (410, 800, 330, True))
    sized = {n: transform.resize(img, (n, n), anti_aliasing=True) for n in (358, 410)}
    sized[512] = img
    for dy in range(0, 80, 10):
        for name, others in (("beside", copies), ("alone", ())):
            hd = np.full((1080, 1920, 3), 0.5, np.float32)
            for n, x0, y0, mirrored in others + ((358, 1400, 360 + dy, False),):
                hd[y0:y0 + n, x0:x0 + n] = sized[n][:, ::-1] if mirrored else sized[n]
            picture = np.zeros((480, 640, 3), np.float32)
            picture[60:420] = hd.reshape(360, 3, 640, 3, 3).mean(axis=(1, 3))
            with open(os.path.join(out, f"astronaut_sweep_{name}_{dy}.f32"), "wb") as f:
                f.write(planes(picture))
        with open(os.path.join(out, f"astronaut_sweep_{dy}_box.txt"), "w") as f:
            s = 358 / 512
            f.write(" ".join(f"{((v * s + (1400 if i % 2 == 0 else 360 + dy)) / 3 + (0 if i % 2 == 0 else 60)):.2f}"
                             for i, v in enumerate(ASTRONAUT_FACE)))

    # A crop of twice the face box, centred on it.
    img = photos["astronaut"].astype(np.float32) / 255.0
    x1, y1, x2, y2 = ASTRONAUT_FACE
    cx, cy, half = (x1 + x2) / 2, (y1 + y2) / 2, max(x2 - x1, y2 - y1)
    a, b = int(round(cy - half)), int(round(cx - half))
    padded = np.pad(img, ((512, 512), (512, 512), (0, 0)))
    crop = padded[a + 512:a + 512 + 2 * half, b + 512:b + 512 + 2 * half]
    with open(os.path.join(out, "astronaut_crop.f32"), "wb") as f:
        f.write(planes(transform.resize(crop, (384, 384), anti_aliasing=True)))
    # The face box itself, widened to a square about its centre (as the
    # pipeline widens a box taller than wide).
    d = ((y2 - y1) - (x2 - x1)) // 2
    box = img[y1:y2, x1 - d:x2 + d]
    with open(os.path.join(out, "astronaut_box_crop.f32"), "wb") as f:
        f.write(planes(transform.resize(box, (384, 384), anti_aliasing=True)))
    # The face box grown on every side by a fifth of its width and height
    # (the margin the face fusion adds), then widened to a square: the crop
    # the pipeline makes.
    px, py = (x2 - x1) * 20 // 100, (y2 - y1) * 20 // 100
    mx1, my1, mx2, my2 = x1 - px, y1 - py, x2 + px, y2 + py
    d = ((my2 - my1) - (mx2 - mx1)) // 2
    margin = img[my1:my2, mx1 - d:mx2 + d]
    with open(os.path.join(out, "astronaut_margin_crop.f32"), "wb") as f:
        f.write(planes(transform.resize(margin, (384, 384), anti_aliasing=True)))


if __name__ == "__main__":
    main(sys.argv[1])
