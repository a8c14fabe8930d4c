// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// Reading and writing pictures: PNG (8 and 16 bit, libpng) and OpenEXR
// (float). Files are chosen by extension (.png, .exr). Reading gives RGBA:
// 8-bit PNGs as Byte, 16-bit PNGs and EXRs as Float. Errors raise
// ImageIoError with a message naming the file.

#include <filesystem>
#include <stdexcept>

#include "ofxhost/image.h"

namespace ofxhost {

class ImageIoError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

ImageBuffer readImage(std::filesystem::path const& path);
// pngBits (8 or 16) chooses the PNG sample size; EXR files are always float.
void writeImage(std::filesystem::path const& path, ImageBuffer const& image, int pngBits = 8);

}  // namespace ofxhost
