// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The installation wizard run by the scripted user against the fake
// machine: the licence question, the products ticked for the hosts found,
// the questions about missing plug-in folders and running hosts, the
// install behind the waiting dialog, the summary, Retry after a failure,
// and Cancel on every page leaving the machine as it was.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/logger.h"
#include "installer/engine.h"
#include "installer/manifest.h"
#include "platform/folders.h"
#include "installer/startup.h"
#include "installer/wizards.h"
#include "ofxhost/render_tool.h"
#include "ui_fixture.h"
#include "toolkit/param_group.h"
#include "wizard_parts.h"

namespace uitest {
// Drives the dialogs through a headless backend and checks pages, alerts, files on disk and script
// records. A wizard test queues its steps on a Driver first, and they run inside doModal() while
// the window is open. A step queues the answers to coming alerts before the click that raises
// them, and the step after it looks at the page that click led to. The WaitingDialog and
// InstallerStartUp tests do without the fixture and install a fresh backend themselves.
std::function<void(Layout const&)> gAfterCaches;
}

namespace {

using namespace uitest;
using product::PluginCode;
using product::PluginHost;
using product::PluginKind;
using Wizard = ux2::InstallationWizardDialog;

// The Final Cut Pro plug-in folder goes away after the installer has read
// its manifests, before it looks at the hosts.
[[maybe_unused]] const bool gRemoveFpxFolder = [] {
  // Assigned while the program's static objects are initialised, before any test runs.
  // gAfterCaches is defined further up in the same file, so it is already constructed at this
  // point.
  gAfterCaches = [](Layout const& m) { fs::remove_all(m.fpx()); };
  return true;
}();

std::wstring textOf(std::weak_ptr<ux2::TextControl> const& t) {
  auto e = t.lock();
  if (!e || !e->backer()) return L"<none>";
  return e->backer()->GetText();
}

// The expected files come from the product tables themselves, so these tests need no list of paths
// of their own.
std::vector<std::pair<product::PluginName, std::vector<product::File_Action>>> videoProducts() {
  std::vector<std::pair<product::PluginName, std::vector<product::File_Action>>> out;
  for (auto const& p : product::GetInstallationInfo({product::PluginKind::Video})) out.push_back(p);
  return out;
}

class InstallationWizard : public WizardDialogTest {
 protected:
  // The wizard gets a plain pointer to the application, which the fixture's `app` keeps alive. A
  // second call replaces that application, so the earlier wizard should be gone by then, as it is
  // at the end of each round of a loop.
  std::shared_ptr<Wizard> make() {
    app = std::make_unique<CHarvelleApplication>();
    return std::make_shared<Wizard>(app.get(), 1, std::map<product::PluginKind, std::vector<product::PluginName>>{});
  }
  // Agree, Next past the found hosts' products, Install.
  Driver& agreeAndInstall(Driver& user, Wizard& wizard) {
    // One step per page, since each click must have taken effect before the next button is looked
    // at. The steps refer to `user` and `wizard`, which must therefore outlive doModal(). The
    // driver is returned so that a test can chain its own checks.
    return user
        .then([&] {
          backend().user().pressAlertButton("Agree");
          user.click(controlOf(wizard.next()));
        })
        .then([&] { user.click(controlOf(wizard.next())); })
        .then([&] { user.click(controlOf(wizard.next())); });
  }
};


// Compared whole with the recorded alert, so line breaks and the closing newline count. Only Final
// Cut Pro is named, the one host whose folder was removed.
constexpr const char* kFolderQuestion =
    "We cannot find plugin folders for the following application(s) on your computer\n"
    "Plugins may fail to install properly. Do you want to continue?\n\nFinal Cut Pro\n";
// The heading and one line per running host, as closeRunningHosts() puts them together.
constexpr const char* kCloseResolve = "Please close the following application(s)\nDaVinci Resolve\n";
constexpr const char* kLicenceQuestion =
    "To continue using the software you must agree to the terms of the software license agreement.";

TEST_F(InstallationWizard, LicenceThenTheFoundHostsProductsThenQuestionsInstallAndSummary) {
  auto wizard = make();
  // The window is looked up through a function because doModal() has not opened it yet when the
  // driver is made.
  Driver user(backend(), [&] { return windowOf(*wizard); });
  user.then([&] {
        EXPECT_EQ(wizard->page(), Wizard::LicenseAgreement);
        EXPECT_EQ(captionOf(wizard->next()), L"Agree");
        EXPECT_FALSE(enabled(wizard->back()));
        EXPECT_NE(label(*wizard, L"Vantrel End User License Agreement"), nullptr);
        ExpectLooksLike(*windowOf(*wizard), "install_0_licence.png");
        // Queued ahead of the click, because the licence question comes up while that click is
        // being handled.
        backend().user().pressAlertButton("Read License");
        user.click(controlOf(wizard->next()));
      })
      .then([&] {
        EXPECT_EQ(wizard->page(), Wizard::LicenseAgreement);  // reading the licence stays
        backend().user().pressAlertButton("Agree");
        user.click(controlOf(wizard->next()));
      })
      .then([&] {
        // Premiere Pro and Resolve have their plug-in folders: their three
        // products start ticked; Final Cut Pro's folder is gone.
        ASSERT_EQ(wizard->page(), Wizard::SelectPlugins);
        // Three hosts with three products each make the 9 entries; the 6 of the two hosts found
        // start at 1 and the 3 for Final Cut Pro at 0.
        for (auto const& [key, ticked] : wizard->products())
          EXPECT_EQ(ticked, key.first == PluginHost::FPX ? 0 : 1) << int(key.first) << " " << int(key.second);
        EXPECT_EQ(wizard->products().size(), 9u);
        EXPECT_EQ(captionOf(wizard->next()), L"Next");
        EXPECT_TRUE(enabled(wizard->back()));
        EXPECT_TRUE(enabled(wizard->next()));
        ExpectLooksLike(*windowOf(*wizard), "install_3_products.png");
        user.click(label(*wizard, L"Mosswick plugin for Final Cut Pro"));  // the text ticks its box
      })
      .then([&] {
        // The click went to the label, not the box, so this shows that the label's _buddy link
        // from checkRow() works.
        EXPECT_EQ(wizard->products().at({PluginHost::FPX, PluginCode::VMW}), 1);
        user.click(controlOf(wizard->next()));
      })
      .then([&] {
        ASSERT_EQ(wizard->page(), Wizard::Install);
        EXPECT_EQ(captionOf(wizard->next()), L"Install");
        // An empty line stands before each host's group: three products, three products, then the
        // single Final Cut Pro one that was ticked by hand.
        EXPECT_EQ(textOf(wizard->listText()),
                  L"\r\nBrevane plugin for Premiere Pro / After Effects\r\nQuenfold plugin for Premiere Pro / After "
                  L"Effects\r\nMosswick plugin for Premiere Pro / After Effects\r\n\r\nBrevane plugin for DaVinci "
                  L"Resolve\r\nQuenfold plugin for DaVinci Resolve\r\nMosswick plugin for DaVinci Resolve\r\n\r\n"
                  L"Mosswick plugin for Final Cut Pro");
        ExpectLooksLike(*windowOf(*wizard), "install_4_list.png");
        // Resolve runs until the user is asked to close it.
        running = {"Resolve"};
        // Runs ahead of each process listing. The host disappears only once the request to close
        // it has been shown, so the first round finds it and the second finds nothing.
        beforeProcessList = [&] {
          for (auto const& a : alerts())
            if (a.starts_with("Please close")) running.clear();
        };
        // Three answers for two rounds: the folder question and the close request in the first,
        // then the folder question again in the second.
        backend().user().pressAlertButton("OK").pressAlertButton("OK").pressAlertButton("OK");
        user.click(controlOf(wizard->next()));
      })
      .then([&] {
        ASSERT_EQ(wizard->page(), Wizard::Summary);
        EXPECT_EQ(wizard->result().first, 1u);
        EXPECT_EQ(captionOf(wizard->next()), L"Finish");
        // After a success there is no way back; after a failure Back is enabled, as the failed
        // install test checks.
        EXPECT_FALSE(enabled(wizard->back()));
        for (const wchar_t* text : {L"Completing installation.", L"Vantrel Plugins have been successfully installed.",
                                    L"Click Finish to close setup."})
          EXPECT_NE(label(*wizard, text), nullptr) << Utf8(text);
        ExpectLooksLike(*windowOf(*wizard), "install_5_summary.png");
        user.click(controlOf(wizard->next()));
      });
  // Called for windows other than the wizard's own, which here means the waiting dialog.
  user.onOther = [&](ak::Window& w) {
    EXPECT_EQ(w.title(), "Installation dialog");
    ExpectLooksLike(w, "install_waiting.png");
  };
  // doModal() gives false after Finish just as it does after the close box, so success is read
  // from result() and not from this value.
  EXPECT_FALSE(wizard->doModal(nullptr, installer::WizardTitle(), true));  // Finish closes it
  EXPECT_TRUE(user.done());
  EXPECT_EQ(user.others().size(), 1u);
  // The folder question comes again on the pass after the host was closed.
  EXPECT_EQ(alerts(), (std::vector<std::string>{kLicenceQuestion, kLicenceQuestion, kFolderQuestion, kCloseResolve,
                                                kFolderQuestion}));
  // An assertion, because the next line indexes into the list.
  ASSERT_EQ(backend().alerts().size(), 5u);
  EXPECT_EQ(backend().alerts()[0].buttons, (std::vector<std::string>{"Agree", "Disagree", "Read License"}));

  // Everything chosen is in place: one script, one prompt.
  for (auto const& [name, files] : videoProducts()) {
    // The 7 products chosen are the 6 ticked at the start and Mosswick for Final Cut Pro. The
    // unchosen ones are looked up in GetUniqueFilesMap() instead of the file list used for the
    // chosen ones.
    const bool chosen = name.pluginHost() != PluginHost::FPX || name.pluginCode() == PluginCode::VMW;
    if (chosen)
      for (auto const& f : files) EXPECT_TRUE(fs::exists(f.filePath())) << f.filePath();
    else
      for (auto const& f : product::GetUniqueFilesMap().at(name)) EXPECT_FALSE(fs::exists(f.filePath())) << f.filePath();
  }
  EXPECT_EQ(responder().prompts, 1);
  auto records = vtplatform::applescript::TakeRecords();
  // Asserted before records[0] is read; a single record also shows that all products went through
  // one script.
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(records[0].launches.size(), 1u);
  EXPECT_EQ(records[0].launches[0].application.filename(), "Mosswick3 FCPX Plugin.app");
  EXPECT_EQ(records[0].launches[0].arguments, std::vector<std::string>{"-silent"});

  // The installed OpenFX bundles load and render from the OFX plug-in folder.
  for (const char* bundle : {"Mosswick3.ofx.bundle", "Quenfold6.ofx.bundle"}) {
    fs::path installed;
    // Searched for by name at any depth, so the test does not depend on the vendor folder's
    // layout.
    for (auto const& e : fs::recursive_directory_iterator(machine().ofx()))
      if (e.path().filename() == bundle) installed = e.path();
    ASSERT_FALSE(installed.empty()) << bundle;
    const fs::path picture = machine().root / "rendered.png";
    std::ostringstream out, err;
    // The tool is called in-process and returns 0 on success; its error stream is printed if the
    // check fails.
    EXPECT_EQ(ofxhost::runRenderTool({"--bundle", installed.string(), "--input", VT_TEST_PICTURE, "--output",
                                      picture.string()},
                                     out, err),
              0)
        << err.str();
    EXPECT_TRUE(fs::exists(picture)) << bundle;
    // Removed so that the second bundle cannot pass the check above with the picture the first one
    // left.
    fs::remove(picture);
  }
}

TEST_F(InstallationWizard, CancelOnEveryPageChangesNothing) {
  enum Stop { CloseBox, Disagree, FolderQuestion, CloseQuestion };
  const struct {
    const char* name;
    // With -1 the step that agrees to the licence is left out and the loop over the clicks runs
    // zero times, so the stop happens on the licence page.
    int clicksOnNext;  // after the licence was agreed to
    Stop stop;
  } table[] = {
      {"licence, close box", -1, CloseBox},
      {"licence, Disagree", -1, Disagree},
      {"products, close box", 0, CloseBox},
      {"list, close box", 1, CloseBox},
      {"list, Cancel on the folder question", 1, FolderQuestion},
      {"list, Cancel on the close question", 1, CloseQuestion},
  };
  // Taken once and compared after every row, so a change made by any one of them shows up.
  const auto before = Tree(machine().root);
  for (auto const& c : table) {
    SCOPED_TRACE(c.name);
    auto wizard = make();
    Driver user(backend(), [&] { return windowOf(*wizard); });
    // Set in every row, to an empty list where no host should run, so that nothing carries over
    // from the row before.
    running = c.stop == CloseQuestion ? std::vector<std::string>{"DaVinci Resolve"} : std::vector<std::string>{};
    if (c.clicksOnNext >= 0)
      user.then([&] {
        backend().user().pressAlertButton("Agree");
        user.click(controlOf(wizard->next()));
      });
    // The folder question needs a product for the host whose folder is gone, and those start
    // unticked. The close question row leaves them unticked, so its single Cancel meets the close
    // request and not a folder question.
    if (c.stop == FolderQuestion)
      user.then([&] { user.click(label(*wizard, L"Brevane plugin for Final Cut Pro")); });
    for (int i = 0; i < c.clicksOnNext; ++i) user.then([&] { user.click(controlOf(wizard->next())); });
    // The row's last action. For the two question rows the wizard is already on the list page
    // here, so this click on Next is the one that raises the question.
    user.then([&] {
      switch (c.stop) {
        case CloseBox: backend().user().closeBox(); return;
        case Disagree:
          backend().user().pressAlertButton("Disagree");
          user.click(controlOf(wizard->next()));
          return;
        case FolderQuestion:
        case CloseQuestion:
          backend().user().pressAlertButton("Cancel");
          user.click(controlOf(wizard->next()));
          return;
      }
    });
    // Cancel leaves the wizard open, so these rows need one more step that closes the window and
    // lets doModal() return.
    if (c.stop == FolderQuestion || c.stop == CloseQuestion)
      user.then([&] {
        EXPECT_EQ(wizard->page(), Wizard::Install);  // Cancel stays on the list
        backend().user().closeBox();
      });
    EXPECT_FALSE(wizard->doModal(nullptr, installer::WizardTitle(), true));
    EXPECT_TRUE(user.done());
    // No other window means that the waiting dialog never came up, so no run was started.
    EXPECT_TRUE(user.others().empty());
    // The last alert is compared because the licence question comes before it in the list.
    if (c.stop == FolderQuestion) EXPECT_EQ(alerts().back(), kFolderQuestion);
    if (c.stop == CloseQuestion) EXPECT_EQ(alerts().back(), kCloseResolve);
    EXPECT_TRUE(vtplatform::applescript::TakeRecords().empty());
    EXPECT_EQ(Tree(machine().root), before);
  }
}

TEST_F(InstallationWizard, BackWalksThePagesBackToTheLicence) {
  auto wizard = make();
  Driver user(backend(), [&] { return windowOf(*wizard); });
  std::vector<int> pages;
  // Called at the start of a step, before its click, so it records where the previous click led.
  auto note = [&] { pages.push_back(wizard->page()); };
  user.then([&] {
        backend().user().pressAlertButton("Agree");
        user.click(controlOf(wizard->next()));
      })
      .then([&] { user.click(controlOf(wizard->next())); })
      .then([&] {
        note();
        user.click(controlOf(wizard->back()));
      })
      .then([&] {
        note();
        user.click(controlOf(wizard->back()));
      })
      .then([&] {
        note();
        EXPECT_FALSE(enabled(wizard->back()));
        backend().user().closeBox();
      });
  EXPECT_FALSE(wizard->doModal(nullptr, installer::WizardTitle(), true));
  // Pages 4, 3 and 0: this wizard has one kind, so Back goes from the plug-in page straight to the
  // licence.
  EXPECT_EQ(pages, (std::vector<int>{Wizard::Install, Wizard::SelectPlugins, Wizard::LicenseAgreement}));
}

TEST_F(InstallationWizard, AFailedInstallOffersRetryWhichInstallsOnceTheProblemIsGone) {
  // A file where the OpenFX plug-ins' folder must go fails the script.
  const fs::path blocker = machine().ofx() / "Vantrel";
  std::ofstream(blocker) << "in the way";
  // Prompts count from 1. The first run meets the blocking file and fails; the file goes when the
  // prompt of the Retry run appears, so that run gets through.
  responder().onPrompt = [&](int prompt) {
    if (prompt == 2) fs::remove(blocker);
  };
  auto wizard = make();
  Driver user(backend(), [&] { return windowOf(*wizard); });
  agreeAndInstall(user, *wizard)
      .then([&] {
        ASSERT_EQ(wizard->page(), Wizard::Summary);
        EXPECT_EQ(wizard->result().first, 0u);
        // The caption depends on the outcome: nextCaption() gives Retry for the summary of a
        // failed run and Finish for a good one.
        EXPECT_EQ(captionOf(wizard->next()), L"Retry");
        EXPECT_TRUE(enabled(wizard->back()));
        for (const wchar_t* text : {L"Something went wrong.", L"Vantrel Plugins installation has failed.",
                                    L"Click Details button for more information or click Retry."})
          EXPECT_NE(label(*wizard, text), nullptr) << Utf8(text);
        ExpectLooksLike(*windowOf(*wizard), "install_5_failed.png");
        user.click(label(*wizard, L"Details"));
      })
      .then([&] {
        ASSERT_EQ(backend().revealedPaths().size(), 1u);  // the log folder
        EXPECT_TRUE(fs::exists(backend().revealedPaths()[0] / helper::Logger::filename()));
        // Retry runs the install again and ends on the summary once more. No alert answers are
        // queued, since only products of hosts with folders are ticked and no host is running.
        user.click(controlOf(wizard->next()));  // Retry
      })
      .then([&] {
        ASSERT_EQ(wizard->page(), Wizard::Summary);
        EXPECT_EQ(wizard->result().first, 1u);
        EXPECT_EQ(captionOf(wizard->next()), L"Finish");
        user.click(controlOf(wizard->next()));
      });
  EXPECT_FALSE(wizard->doModal(nullptr, installer::WizardTitle(), true));
  EXPECT_TRUE(user.done());
  EXPECT_EQ(user.others().size(), 2u);  // one waiting dialog per run
  // One prompt for the failed run and one for Retry.
  EXPECT_EQ(responder().prompts, 2);
  for (auto const& [name, files] : videoProducts())
    if (name.pluginHost() != PluginHost::FPX)
      for (auto const& f : files) EXPECT_TRUE(fs::exists(f.filePath())) << f.filePath();
}

// A vendor folder linked elsewhere is refused: the summary says so in the
// refusal's own words, and nothing is written where the link points.
TEST_F(InstallationWizard, ARefusalIsShownOnTheSummary) {
  const fs::path vendor = machine().ofx() / "Vantrel";
  const fs::path victim = machine().root / "victim";
  // The link's target has to be a real, empty folder, so that anything written through the link
  // would be seen there at the end.
  fs::create_directories(victim);
  fs::create_directory_symlink(victim, vendor);
  auto wizard = make();
  Driver user(backend(), [&] { return windowOf(*wizard); });
  agreeAndInstall(user, *wizard)
      .then([&] {
        ASSERT_EQ(wizard->page(), Wizard::Summary);
        EXPECT_EQ(wizard->result().first, 0u);
        // An assertion, because front() on an empty list is undefined.
        ASSERT_FALSE(wizard->result().second.empty());
        EXPECT_TRUE(wizard->result().second.front().starts_with(L"Refused: "));
        EXPECT_TRUE(namesLink(wizard->result().second.front(), vendor)) << Utf8(wizard->result().second.front());
        ExpectSummaryNamesLink(*wizard, vendor);
        // showSummary() puts the refusal in place of the third line only; the second line, checked
        // next, keeps its usual failure text.
        EXPECT_EQ(label(*wizard, L"Click Details button for more information or click Retry."), nullptr);
        EXPECT_NE(label(*wizard, L"Vantrel Plugins installation has failed."), nullptr);
        // Removes the link itself and not the folder it points to, so Retry can create a real
        // vendor folder in its place.
        fs::remove(vendor);
        user.click(controlOf(wizard->next()));  // Retry
      })
      .then([&] {
        ASSERT_EQ(wizard->page(), Wizard::Summary);
        EXPECT_EQ(wizard->result().first, 1u);
        // The successful run writes all three captions again, which clears the refusal.
        EXPECT_EQ(findText(wizard->backer(), [](std::wstring const& t) { return t.starts_with(L"Refused: "); }), nullptr);
        user.click(controlOf(wizard->next()));
      });
  EXPECT_FALSE(wizard->doModal(nullptr, installer::WizardTitle(), true));
  EXPECT_TRUE(user.done());
  // Checked after both runs, so neither the refused one nor the good one wrote through the link.
  EXPECT_TRUE(fs::is_empty(victim));
  fs::remove_all(victim);
}

TEST(WaitingDialog, WithoutASelectionItShowsNothingAndRunsNoJob) {
  auto& backend = static_cast<ak::HeadlessBackend&>(
      ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>()));
  // Discards records left by earlier tests, so that the check at the end counts only this test's
  // runs.
  vtplatform::applescript::TakeRecords();
  for (auto const& [suites, products] :
       std::vector<std::pair<std::map<unsigned long, int>, installer::Selection>>{
           {{}, everything()}, {{{1, 1}}, {}}}) {
    auto dialog = std::make_shared<installer::WaitingDialog>(nullptr, installer::WaitingDialog::Install, suites,
                                                             products);
    // The wait is longer than the timer's first period, so a job started by mistake would have had
    // time to run. The close box is needed because nothing else ends this dialog.
    backend.user().wait(std::chrono::milliseconds(300)).closeBox();
    EXPECT_FALSE(dialog->doModal(nullptr, L"Installation dialog", false));
    // Still 0, since the callback that writes the result was never set.
    EXPECT_EQ(dialog->result().first, 0u);
    // construct() returned before adding anything, so the window's main group is empty.
    EXPECT_EQ(dialog->backer()->GetMainGroup()->GetElementsCount(), 0);
  }
  EXPECT_TRUE(vtplatform::applescript::TakeRecords().empty());
}

TEST(WaitingDialog, RunsItsJobOnceAndClosesItselfWithTheCloseButtonNeverEnabled) {
  auto& backend = static_cast<ak::HeadlessBackend&>(
      ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>()));
  vtplatform::folders::SetRoot(Machine().root);
  vtplatform::applescript::TakeRecords();
  // Uninstalling what is not installed: the engine answers 3 and no list.
  auto dialog = std::make_shared<installer::WaitingDialog>(nullptr, installer::WaitingDialog::Uninstall,
                                                           std::map<unsigned long, int>{{1, 1}}, everything());
  // No close box is queued, so doModal() can return only because the dialog dismisses itself after
  // its job.
  backend.user().wait(std::chrono::milliseconds(400));  // several periods of the timer
  EXPECT_FALSE(dialog->doModal(nullptr, L"Uninstallation dialog", false));
  EXPECT_EQ(dialog->result().first, 3u);
  EXPECT_TRUE(dialog->result().second.empty());
  // With the timer still running, the wait would allow several runs; at most one record shows that
  // it stopped after the first.
  EXPECT_LE(vtplatform::applescript::TakeRecords().size(), 1u);
  CGenericControl* close = findText(dialog->backer(), L"Close");
  ASSERT_NE(close, nullptr);
  // Looked at after the run: finishing the job does not enable the button either.
  EXPECT_FALSE(close->IsEnabled());
}

}  // namespace

namespace {

TEST(InstallerStartUp, OneWizardATenthOfASecondAfterLaunchThenQuit) {
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    auto& backend = static_cast<ak::HeadlessBackend&>(
        ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>()));
    ak::Screen screen = backend.screens().front();
    // The two rounds differ only in this scale, and gHDPIAware has to follow it: false for 1.0,
    // true for 2.0.
    screen.backingScale = scale;
    backend.setScreens({screen});
    // Queued before the application starts, because ApplicationMain() returns only after the
    // wizard has been closed.
    backend.user().closeBox();  // the wizard's window
    auto delegate = std::make_shared<installer::AppDelegate>();
    // An array and not a literal, because argv takes pointers to writable characters; the list
    // ends with a null pointer as usual.
    char name[] = "VtPluginInstallerQM";
    char* argv[] = {name, nullptr};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(vtplatform::apprunner::ApplicationMain(1, argv, *delegate), 0);
    // Only a lower bound: a slow machine may take longer, but the wizard must not appear at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(delegate->wizardsShown, 1);
    EXPECT_EQ(gHDPIAware, scale > 1.0);
    EXPECT_EQ(backend.user().pending(), 0u);  // the close box went to the wizard
  }
}

TEST(InstallerStartUp, PhysicalMemoryInWholeGiB) {
  // 17179869184 is 16 times 1073741824, exactly 16 GiB. Adding half a GiB gives 17716740096, the
  // first value that rounds to 17; one byte less stays at 16.
  EXPECT_EQ(installer::PhysicalMemoryGiB(17179869184ull), 16);
  EXPECT_EQ(installer::PhysicalMemoryGiB(17716740096ull), 17);  // 16.5 rounds up
  EXPECT_EQ(installer::PhysicalMemoryGiB(17716740095ull), 16);
  EXPECT_EQ(installer::PhysicalMemoryGiB(0), 0);
}

}  // namespace

// Return presses the page's highlighted button and never ends the wizard;
// Escape ends it as the close box does, with nothing installed.
TEST_F(InstallationWizard, ReturnPressesTheHighlightedButtonAndEscapeEndsIt) {
  const auto before = Tree(machine().root);
  auto wizard = make();
  Driver user(backend(), [&] { return windowOf(*wizard); });
  // Sends the press and the release, as a real keystroke would.
  auto press = [&](std::uint16_t key) { backend().user().keyDown(key).keyUp(key); };
  std::vector<int> pages;
  user.then([&] {
        backend().user().pressAlertButton("Agree");
        press(ak::keys::kReturn);
      })
      .then([&] {
        pages.push_back(wizard->page());
        // Return on the plug-in page acts as Next and leads to the list page, where the following
        // step presses Escape.
        press(ak::keys::kReturn);
      })
      .then([&] {
        pages.push_back(wizard->page());
        press(ak::keys::kEscape);
      });
  EXPECT_FALSE(wizard->doModal(nullptr, installer::WizardTitle(), true));
  EXPECT_TRUE(user.done());
  EXPECT_EQ(pages, (std::vector<int>{Wizard::SelectPlugins, Wizard::Install}));
  // The licence question is the only alert, so Escape on the list page ended the wizard without
  // asking anything.
  EXPECT_EQ(alerts(), std::vector<std::string>{kLicenceQuestion});
  EXPECT_TRUE(vtplatform::applescript::TakeRecords().empty());
  EXPECT_EQ(Tree(machine().root), before);
}

// The suite and photo pages, which this build's tree does not hold: built
// on demand, their rows labelled and the code rows recorded.
TEST_F(InstallationWizard, SuiteAndPhotoPagesBuiltOnDemand) {
  auto wizard = make();
  Driver user(backend(), [&] { return windowOf(*wizard); });
  user.then([&] {
    // Shows first that the photo page's text is absent, so that finding it below proves the later
    // calls built it.
    EXPECT_EQ(label(*wizard, L"Select Hosts"), nullptr);
    auto suites = wizard->construct_Selection();
    auto photo = wizard->construct_SelectHostsAndPlugins(L"Please select photo plugin(s):", PluginKind::Photo);
    // An empty header or the kind None gives a null page and not an empty one.
    EXPECT_EQ(wizard->construct_SelectHostsAndPlugins(L"", PluginKind::Photo), nullptr);
    EXPECT_EQ(wizard->construct_SelectHostsAndPlugins(L"x", PluginKind::None), nullptr);
    EXPECT_TRUE(suites && photo);
    for (const wchar_t* text : {L"Please select which plugin(s) to install:", L"Video Plugins", L"Select Hosts",
                                L"Photoshop", L"Lightroom Classic", L"Affinity", L"Select Plugins"})
      EXPECT_NE(label(*wizard, text), nullptr) << Utf8(text);
    EXPECT_EQ(wizard->code_rows().size(), 3u);
    // Each code's stored handles must still be alive, and its label must be the very control found
    // in the window by the product's display name.
    for (auto const& [code, row] : wizard->code_rows()) {
      auto text = row.second.lock();
      ASSERT_TRUE(text && !row.first.expired());
      EXPECT_EQ(label(*wizard, product::PluginName::displayName(code)), static_cast<CGenericControl*>(text->backer()))
          << Utf8(product::PluginName::displayName(code));
      EXPECT_TRUE(wizard->codes().contains(code)) << "the row's box is bound to the code's entry";
    }
    backend().user().closeBox();
  });
  EXPECT_FALSE(wizard->doModal(nullptr, installer::WizardTitle(), true));
  EXPECT_TRUE(user.done());
}
