// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The wizards' tests: a fake machine below a root whose name is hostile to
// shells, a scripted process list and administrator prompt, and a driver
// that plays the user one step at a time while a wizard runs modally.
//
// The machine: Premiere Pro, DaVinci Resolve and Final Cut Pro installed
// with their plug-in folders. The test program's environment makes it and
// builds the installer's per-process caches on it before the first test.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fake_root.h"
#include "installer/startup.h"
#include "installer/status.h"
#include "platform/applescript.h"
#include "platform/appkit.h"
#include "platform/graphics.h"
#include "platform/runloop.h"
#include "toolkit/control.h"
#include "toolkit/ux2_installer.h"

namespace uitest {

namespace fs = std::filesystem;
namespace ak = vtplatform::appkit;
using insttest::Layout;

Layout const& Machine();
// What the environment does once the caches are built (set by the test
// program's own source before main runs).
extern std::function<void(Layout const&)> gAfterCaches;

// Plays the user: each step runs once the queued events are used up and
// the wizard's window is the modal one; while another window is modal (the
// waiting dialog) the driver waits in short steps, noting that window.
class Driver {
 public:
  Driver(ak::HeadlessBackend& backend, std::function<ak::Window*()> wizardWindow);
  ~Driver();
  Driver& then(std::function<void()> step);
  void click(CGenericControl* control);
  void clickAt(ak::Point p) { _backend.user().mouseDown(p).mouseUp(p); }
  bool done() const { return _steps.empty(); }
  // The other modal windows seen, in order: one entry per time another
  // window than the wizard became modal (a later window may reuse an earlier
  // one's address).
  std::vector<ak::Window*> const& others() const { return _others; }
  // Called with each other modal window when first seen.
  std::function<void(ak::Window&)> onOther;

 private:
  static void fire(vtplatform::runloop::TimerId, void* self);
  void step();
  ak::HeadlessBackend& _backend;
  std::function<ak::Window*()> _wizard;
  std::deque<std::function<void()>> _steps;
  std::vector<ak::Window*> _others;
  ak::Window* _lastOther = nullptr;
  vtplatform::runloop::TimerId _timer = 0;
};

// Administrator prompts and the Finder, scripted.
struct Responder : vtplatform::applescript::Responder {
  bool finder = true;
  int prompts = 0;
  std::function<void(int prompt)> onPrompt;
  bool grantAdministrator() override {
    ++prompts;
    if (onPrompt) onPrompt(prompts);
    return true;
  }
  bool allowFinder() override { return finder; }
};

class WizardTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  ak::HeadlessBackend& backend() { return *_backend; }
  Responder& responder() { return *_responder; }
  Layout const& machine() const { return Machine(); }
  // Processes the scripted process list shows; the hook runs before each
  // look at the list.
  std::vector<std::string> running;
  std::function<void()> beforeProcessList;
  // Messages of the alerts shown so far.
  std::vector<std::string> alerts() const;

 private:
  ak::HeadlessBackend* _backend = nullptr;
  std::shared_ptr<Responder> _responder;
};

// A wizard's test: the application it runs in, its window and labels, and
// the machine cleared afterwards of what the test installed.
class WizardDialogTest : public WizardTest {
 protected:
  void TearDown() override;
  ak::Window* windowOf(ux2::Dialog& w) { return w.backer() ? w.backer()->GetWindowHandle() : nullptr; }
  CGenericControl* label(ux2::Dialog& w, std::wstring const& text);
  std::unique_ptr<CHarvelleApplication> app;
};

// Every video product, selected.
installer::Selection everything();

CGenericControl* controlOf(std::weak_ptr<ux2::Button> const& b);
// The button's caption, "<none>" without its backing button.
std::wstring captionOf(std::weak_ptr<ux2::Button> const& b);
bool enabled(std::weak_ptr<ux2::Button> const& b);
// The first visible control below `root` showing `text`.
CGenericControl* findText(CGenericControl* root, std::wstring const& text);
// The first visible control below `root` whose text `matches`.
CGenericControl* findText(CGenericControl* root, std::function<bool(std::wstring const&)> const& matches);
// A refusal's text naming the link `link`: its end, which the summary
// keeps when the line is too long.
bool namesLink(std::wstring const& text, fs::path const& link);
// The summary's refusal line: it fits its 450 points, shows the end of the
// refusal naming `link` and carries it whole in its tool tip.
void ExpectSummaryNamesLink(ux2::Dialog& wizard, fs::path const& link);

// Every file and folder below `folder` with its kind, for comparing trees.
std::map<std::string, char> Tree(fs::path const& folder);

// Compares a window's snapshot with the golden `name` (VT_UPDATE_GOLDEN=1
// writes it); the run's picture is kept in the output folder.
void ExpectLooksLike(ak::Window& window, std::string const& name);

std::string Utf8(std::wstring const& text);

}  // namespace uitest
