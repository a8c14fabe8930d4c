// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The parallel compute SDK, compiled once per product build under
// VT_PSDK_NS (mwv_parallelsdk, bvv_parallelsdk, qfv_parallelsdk).

#include "parallelsdk/buffer.h"
#include "parallelsdk/cpu_device.h"
#include "parallelsdk/cpu_kernel.h"
#include "parallelsdk/device.h"
#include "parallelsdk/dimensions.h"
#include "parallelsdk/image.h"
#include "parallelsdk/kernel.h"
#include "parallelsdk/kernel_call.h"
#include "parallelsdk/kernel_views.h"
#include "parallelsdk/metal_device.h"
#include "parallelsdk/numeric.h"
#include "parallelsdk/pyramid.h"
#include "parallelsdk/registry.h"
#include "parallelsdk/report.h"
