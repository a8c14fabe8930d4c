// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gtest/gtest.h>
#include "ui_fixture.h"
namespace uitest { std::function<void(Layout const&)> gAfterCaches; }
