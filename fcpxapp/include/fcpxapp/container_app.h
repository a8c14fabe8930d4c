// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The Final Cut Pro container application: started by a user it tells that
// its plug-in is installed and quits; started with "-silent" it quits
// without showing anything. It reads and writes no files.

#include <memory>
#include <string>

#include "platform/apprunner.h"
#include "platform/appkit.h"

namespace fcpxapp {

// The switch that suppresses the notice (exact, case-sensitive).
inline constexpr char kSilentSwitch[] = "-silent";
// The alert's one button.
inline constexpr char kOKButton[] = "OK";

// False when an argument after the program's name is exactly "-silent".
bool NoticeWanted(int argc, char const* const* argv);

// The alert the notice shows.
vtplatform::appkit::AlertRequest NoticeAlert(std::string const& notice);

class AppDelegate : public vtplatform::apprunner::AppDelegate, public std::enable_shared_from_this<AppDelegate> {
 public:
  explicit AppDelegate(std::string notice) : _notice(std::move(notice)) {}
  // 0.1 s later on the main queue: the notice when wanted, then the quit.
  void applicationDidFinishLaunching() override;
  void applicationWillTerminate() override {}

  // Nothing sets or reads it.
  std::weak_ptr<vtplatform::appkit::Window> window;

 private:
  std::string _notice;
};

// The program: the notice flag from the command line, then the application
// run with its delegate; the exit status.
int ContainerAppMain(std::string const& notice, int argc, char** argv);

}  // namespace fcpxapp
