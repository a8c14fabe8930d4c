// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A test with the video application made for it; afterwards the application
// goes and the shared one is back on a headless backend.

#include <gtest/gtest.h>

#include <memory>

#include "app/video_application.h"
#include "platform/appkit.h"

namespace tktest {

class VideoApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto application = std::make_unique<VT_NS::CVideoApplication>(VT_NS::dc::manager::Settings{});
    application->InitAllParams();
    VT_NS::CApplicationGlobalsInternal::app = std::move(application);
  }
  void TearDown() override {
    vtplatform::appkit::Application::shared().setBackend(std::make_unique<vtplatform::appkit::HeadlessBackend>());
    VT_NS::CApplicationGlobalsInternal::app.reset();
  }
};

}  // namespace tktest
