// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "fcpxapp/container_app.h"

#include <chrono>
#include <cstring>

namespace fcpxapp {
namespace {

namespace ak = vtplatform::appkit;
namespace ar = vtplatform::apprunner;

// Set before the application starts, read once after launch.
bool gShowNotice = true;

}  // namespace

bool NoticeWanted(int argc, char const* const* argv) {
  // The scan starts at 1, so a program whose own name is "-silent" still shows its notice. With
  // argc 0 the body never runs, and a null argv is not touched.
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], kSilentSwitch) == 0) return false;
  return true;
}

ak::AlertRequest NoticeAlert(std::string const& notice) {
  ak::AlertRequest alert;
  alert.message = notice;
  alert.buttons = {kOKButton};
  return alert;
}

void AppDelegate::applicationDidFinishLaunching() {
  // The captured shared pointer keeps the delegate alive until the timer fires. shared_from_this
  // needs an owning shared_ptr, which ContainerAppMain creates.
  ar::DispatchAfter(std::chrono::nanoseconds(100000000), [self = shared_from_this()] {
    if (gShowNotice) ak::Application::shared().runAlert(NoticeAlert(self->_notice));
    ar::Terminate(self.get());
  });
}

int ContainerAppMain(std::string const& notice, int argc, char** argv) {
  // Must come before ApplicationMain, since the launch callback reads the flag.
  gShowNotice = NoticeWanted(argc, argv);
  auto delegate = std::make_shared<AppDelegate>(notice);
  return ar::ApplicationMain(argc, argv, *delegate);
}

}  // namespace fcpxapp
