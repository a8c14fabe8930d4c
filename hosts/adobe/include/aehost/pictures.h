// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Pictures in and out of host frames: an RGBA picture (as the OpenFX host's
// picture code reads and writes PNG and OpenEXR) into a frame of any pixel
// format of the effect interface, and back. 16-bit After Effects samples run
// 0..32768; VUYA frames hold BT.601 video-range bytes (Y 16..235, chroma
// 16..240 around 128) or floats (Y 0..1, chroma -0.5..0.5).

#include <optional>
#include <string>

#include "aehost/host.h"
#include "ofxhost/image.h"

namespace aehost {

Frame toFrame(const ofxhost::ImageBuffer& picture, PF_PixelFormat format, bool upward = false);
ofxhost::ImageBuffer toPicture(const Frame& frame);

std::optional<PF_PixelFormat> formatFromName(const std::string& name);
const char* formatName(PF_PixelFormat format);

}  // namespace aehost
