// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// The whole OpenFX support layer.
#include "platform/openfx/support_base.h"
#include "platform/openfx/support_clip.h"
#include "platform/openfx/support_effect.h"
#include "platform/openfx/support_params.h"
#include "platform/openfx/support_processor.h"
