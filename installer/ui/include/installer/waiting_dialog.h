// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The small modal dialog shown while an install or uninstall job runs: it
// starts the job from a 100 ms main-thread timer once it is on screen, runs
// it once, keeps its result and closes itself. There is no way to stop the
// job; its Close button is never enabled. Main thread only.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/timer.h"
#include "installer/engine.h"
#include "toolkit/ux2_dialogs.h"

namespace installer {

class WaitingDialog : public ux2::Dialog {
 public:
  enum RunMode : int { Install = 0, Uninstall = 1 };  // anything but 0 uninstalls

  WaitingDialog(CApplication* application, RunMode const& mode, std::map<unsigned long, int> const& suites,
                std::map<std::pair<product::PluginHost, product::PluginCode>, int> products);
  ~WaitingDialog() override;

  // Whether the selections give the job anything to do (a suite and a
  // ticked product); the wizards never open the dialog otherwise, for it
  // would wait for a job that never starts.
  static bool hasWork(std::map<unsigned long, int> const& suites,
                      std::map<std::pair<product::PluginHost, product::PluginCode>, int> const& products);

  // Nothing is built while either selection is empty.
  bool construct() override;
  void enableElements() override {}
  void onShowDialog() override { install_async(); }
  // Arms the timer with the job (nothing without a selection).
  void install_async();

  std::pair<InstallerResultInfo, std::vector<std::wstring>> const& result() const { return _result; }

 private:
  vt::util::CTimer _timer;
  std::pair<InstallerResultInfo, std::vector<std::wstring>> _result{0, {}};
  RunMode _mode;
  std::map<unsigned long, int> _suiteSelection;
  std::map<std::pair<product::PluginHost, product::PluginCode>, int> _productSelection;
};

}  // namespace installer
