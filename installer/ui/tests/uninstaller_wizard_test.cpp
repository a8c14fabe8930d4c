// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The uninstallation wizard run by the scripted user against the fake
// machine with every video product installed: the licence question, the
// hosts offered unticked, the list of what goes, the question about
// running hosts, the uninstall behind the waiting dialog, the summary,
// Retry after a failure, and Cancel on every page leaving the machine as
// it was.

#include <gtest/gtest.h>

#include "foundation/logger.h"
#include "installer/engine.h"
#include "installer/manifest.h"
#include "installer/startup.h"
#include "installer/status.h"
#include "installer/wizards.h"
#include "platform/folders.h"
#include "ui_fixture.h"

namespace uitest {
// Each test queues the user's steps on a Driver, then blocks in doModal while the timer plays
// them, and checks the disk, the alerts and the other windows seen once it returns. The steps
// capture the test's locals by reference, which holds because doModal returns before those locals
// go. Alert answers are queued before the click that raises the alert, since the alert holds up
// the step's successor. The fixture installs every video product beforehand, so each test starts
// from a full machine. This hook stays empty, so the environment does nothing more after building
// its caches.
std::function<void(Layout const&)> gAfterCaches;
}

namespace {

using namespace uitest;
using product::PluginCode;
using product::PluginHost;
using Wizard = ux2::UninstallationWizardDialog;

// The control placed right before `control` in its group (a host's box
// before its text).
CGenericControl* before(CGenericControl* control) {
  // A null control, one without a parent and the first in its group all give null.
  CGenericControl* parent = control ? control->GetParentControl() : nullptr;
  CGenericControl* previous = nullptr;
  for (CGenericControl* c = parent ? parent->GetFirstElement() : nullptr; c; c = c->GetNextElement()) {
    if (c == control) return previous;
    previous = c;
  }
  return nullptr;
}

bool installed(PluginHost host) {
  // One missing file is enough for false, so false means "not complete" rather than "all gone".
  // The link status is asked for, so a link whose target is missing still counts as present.
  for (auto const& [name, files] : product::GetUniqueFilesMap())
    if (name.pluginHost() == host)
      for (auto const& f : files)
        if (!fs::exists(fs::symlink_status(f.filePath()))) return false;
  return true;
}

constexpr const char* kLicenceQuestion =
    "To continue using the software you must agree to the terms of the software license agreement.";
// The question names the application, not the process: the tests run "Resolve" and "DaVinci
// Resolve", and both give this text.
constexpr const char* kCloseResolve = "Please close the following application(s)\nDaVinci Resolve\n";

class UninstallationWizard : public WizardDialogTest {
 protected:
  void SetUp() override {
    // The base comes first because the install below needs the scripted responder.
    WizardTest::SetUp();
    ASSERT_EQ(installer::install_plugins({{1, 1}}, everything()).first, 1u);
    // The install leaves its own records and prompts behind; clearing both lets a test see those
    // of the uninstall alone.
    vtplatform::applescript::TakeRecords();
    responder().prompts = 0;
  }
  std::shared_ptr<Wizard> make() {
    // The application is made first because the wizard keeps to its pointer. It is a member, so it
    // outlives the wizard, which is local to the test.
    app = std::make_unique<CHarvelleApplication>();
    return std::make_shared<Wizard>(app.get(), 1);
  }
  // Agree, tick the host named `host`, Next to the list, Uninstall.
  Driver& agreeAndUninstall(Driver& user, Wizard& wizard, const wchar_t* host) {
    // The steps run long after this function has returned. `host` is therefore copied into its
    // step, while `user` and `wizard` refer to objects in the calling test.
    return user
        .then([&] {
          backend().user().pressAlertButton("Agree");
          user.click(controlOf(wizard.next()));
        })
        .then([&, host] { user.click(label(wizard, host)); })
        .then([&] { user.click(controlOf(wizard.next())); })
        .then([&] { user.click(controlOf(wizard.next())); });
  }
};

TEST_F(UninstallationWizard, LicenceThenTheHostsThenTheListTheCloseQuestionUninstallAndSummary) {
  auto wizard = make();
  Driver user(backend(), [&] { return windowOf(*wizard); });
  user.then([&] {
        EXPECT_EQ(wizard->page(), Wizard::LicenseAgreement);
        EXPECT_EQ(captionOf(wizard->next()), L"Agree");
        EXPECT_FALSE(enabled(wizard->back()));
        ExpectLooksLike(*windowOf(*wizard), "uninstall_0_licence.png");
        backend().user().pressAlertButton("Agree");
        user.click(controlOf(wizard->next()));
      })
      .then([&] {
        // Every host offered, none ticked, whatever is installed.
        ASSERT_EQ(wizard->page(), Wizard::SelectPlugins);
        // With no host ticked there is nothing to go on with, so Next is off until the two clicks
        // below.
        EXPECT_FALSE(enabled(wizard->next()));
        EXPECT_TRUE(enabled(wizard->back()));
        ExpectLooksLike(*windowOf(*wizard), "uninstall_3_hosts.png");
        // One host is ticked by its text and the other by its box, so both ways of ticking are
        // covered.
        user.click(label(*wizard, L"Plugins for DaVinci Resolve"));               // the text
        user.click(before(label(*wizard, L"Plugins for Premiere Pro / After Effects")));  // the box
      })
      .then([&] {
        EXPECT_TRUE(enabled(wizard->next()));
        user.click(controlOf(wizard->next()));
      })
      .then([&] {
        ASSERT_EQ(wizard->page(), Wizard::Uninstall);
        EXPECT_EQ(captionOf(wizard->next()), L"Uninstall");
        auto text = wizard->listText().lock();
        ASSERT_TRUE(text && text->backer());
        // An empty line parts the two hosts' groups; the products keep the same order in each.
        EXPECT_EQ(std::wstring(text->backer()->GetText()),
                  L"Brevane plugin for Premiere Pro / After Effects\r\nQuenfold plugin for Premiere Pro / After "
                  L"Effects\r\nMosswick plugin for Premiere Pro / After Effects\r\n\r\nBrevane plugin for DaVinci "
                  L"Resolve\r\nQuenfold plugin for DaVinci Resolve\r\nMosswick plugin for DaVinci Resolve");
        ExpectLooksLike(*windowOf(*wizard), "uninstall_4_list.png");
        // Set this late so that the host is running just when Uninstall is pressed.
        running = {"Resolve"};
        // The host "closes" once the question has been shown: the first look finds Resolve and
        // raises the alert, and the next look, after OK, finds an empty `running` and the
        // uninstall goes ahead. Without this the question would find the host still there.
        beforeProcessList = [&] {
          for (auto const& a : alerts())
            if (a.starts_with("Please close")) running.clear();
        };
        backend().user().pressAlertButton("OK");
        // The waiting dialog becomes modal after this click, so the driver holds the next step
        // back until the wizard is modal again, by then on its summary.
        user.click(controlOf(wizard->next()));
      })
      .then([&] {
        ASSERT_EQ(wizard->page(), Wizard::Summary);
        EXPECT_EQ(wizard->result(), 1);
        EXPECT_EQ(captionOf(wizard->next()), L"Finish");
        EXPECT_FALSE(enabled(wizard->back()));
        // label() finds visible controls only, so a hidden button reads as null.
        EXPECT_EQ(label(*wizard, L"Details"), nullptr);  // hidden after a success
        for (const wchar_t* text : {L"Completing uninstallation.",
                                    L"Vantrel Plugin(s) have been successfully uninstalled.",
                                    L"Click Finish to close setup."})
          EXPECT_NE(label(*wizard, text), nullptr) << Utf8(text);
        ExpectLooksLike(*windowOf(*wizard), "uninstall_5_summary.png");
        user.click(controlOf(wizard->next()));
      });
  // Set before doModal, as the driver calls it while the wizard runs.
  user.onOther = [&](ak::Window& w) {
    EXPECT_EQ(w.title(), "Uninstallation dialog");
    ExpectLooksLike(w, "uninstall_waiting.png");
  };
  // Returns false even after a successful run, so success is read from result() and from the disk.
  EXPECT_FALSE(wizard->doModal(nullptr, installer::WizardTitle(), true));
  // Shows that every step was reached. Had the wizard closed early, the checks in the remaining
  // steps would have been skipped without a failure.
  EXPECT_TRUE(user.done());
  EXPECT_EQ(user.others().size(), 1u);
  // The whole list is compared, so a second close question or an extra alert would fail here.
  EXPECT_EQ(alerts(), (std::vector<std::string>{kLicenceQuestion, kCloseResolve}));
  EXPECT_FALSE(installed(PluginHost::PPR));
  EXPECT_FALSE(installed(PluginHost::DVC));
  // Final Cut Pro was never ticked, so its files have to survive.
  EXPECT_TRUE(installed(PluginHost::FPX));
  EXPECT_FALSE(Tree(machine().trash()).empty());  // moved to the trash, not deleted
}

TEST_F(UninstallationWizard, OneHostListsItsProductsAfterAnEmptyLine) {
  auto wizard = make();
  Driver user(backend(), [&] { return windowOf(*wizard); });
  user.then([&] {
        backend().user().pressAlertButton("Agree");
        user.click(controlOf(wizard->next()));
      })
      .then([&] { user.click(label(*wizard, L"Plugins for DaVinci Resolve")); })
      .then([&] { user.click(controlOf(wizard->next())); })
      .then([&] {
        auto text = wizard->listText().lock();
        ASSERT_TRUE(text && text->backer());
        // The empty line comes with the DaVinci Resolve group even when no group stands before it,
        // hence the leading line break.
        EXPECT_EQ(std::wstring(text->backer()->GetText()),
                  L"\r\nBrevane plugin for DaVinci Resolve\r\nQuenfold plugin for DaVinci Resolve\r\nMosswick "
                  L"plugin for DaVinci Resolve");
        // Leaves from the list page, so nothing is uninstalled.
        backend().user().closeBox();
      });
  EXPECT_FALSE(wizard->doModal(nullptr, installer::WizardTitle(), true));
  EXPECT_TRUE(user.done());
}

TEST_F(UninstallationWizard, CancelOnEveryPageChangesNothing) {
  enum Stop { CloseBox, Disagree, CloseQuestion };
  const struct {
    const char* name;
    // -1 stays on the licence page, 0 stops on the hosts page with one host ticked, and 1 goes on
    // to the list.
    int clicksOnNext;  // after the licence was agreed to and a host ticked
    Stop stop;
  } table[] = {
      {"licence, close box", -1, CloseBox},
      {"licence, Disagree", -1, Disagree},
      {"hosts, close box", 0, CloseBox},
      {"list, close box", 1, CloseBox},
      {"list, Cancel on the close question", 1, CloseQuestion},
  };
  // Taken once for all rounds: each must leave the tree as it was, so the next starts from the
  // same machine.
  const auto before = Tree(machine().root);
  for (auto const& c : table) {
    SCOPED_TRACE(c.name);
    auto wizard = make();
    Driver user(backend(), [&] { return windowOf(*wizard); });
    // A running host is what raises the close question. No hook clears it here, so it stays
    // running until the next round sets the list again.
    running = c.stop == CloseQuestion ? std::vector<std::string>{"DaVinci Resolve"} : std::vector<std::string>{};
    if (c.clicksOnNext >= 0)
      user.then([&] {
            backend().user().pressAlertButton("Agree");
            user.click(controlOf(wizard->next()));
          })
          .then([&] { user.click(label(*wizard, L"Plugins for DaVinci Resolve")); });
    // Runs no clicks for -1 and 0, and one for 1, which leads from the hosts to the list.
    for (int i = 0; i < c.clicksOnNext; ++i) user.then([&] { user.click(controlOf(wizard->next())); });
    user.then([&] {
      if (c.stop == CloseBox) {
        backend().user().closeBox();
        return;
      }
      // On the licence page this click raises the licence question, on the list page the close
      // question. The answer is queued first in both cases.
      backend().user().pressAlertButton(c.stop == Disagree ? "Disagree" : "Cancel");
      user.click(controlOf(wizard->next()));
    });
    // Cancel on the close question returns to the list page instead of ending the wizard, so this
    // round needs one more step to close it. Disagree ends the wizard by itself.
    if (c.stop == CloseQuestion)
      user.then([&] {
        EXPECT_EQ(wizard->page(), Wizard::Uninstall);
        backend().user().closeBox();
      });
    EXPECT_FALSE(wizard->doModal(nullptr, installer::WizardTitle(), true));
    EXPECT_TRUE(user.done());
    // No waiting dialog opened, so no uninstall was started.
    EXPECT_TRUE(user.others().empty());
    // The rounds share one backend and its alerts pile up, so the last one is the one to look at.
    if (c.stop == CloseQuestion) EXPECT_EQ(alerts().back(), kCloseResolve);
    EXPECT_TRUE(vtplatform::applescript::TakeRecords().empty());
    EXPECT_EQ(Tree(machine().root), before);
  }
}

TEST_F(UninstallationWizard, AFailedUninstallOffersRetryAndDetails) {
  responder().finder = false;  // the Finder refuses at first
  auto wizard = make();
  Driver user(backend(), [&] { return windowOf(*wizard); });
  // The helper returns the same driver, so the steps below follow its four.
  agreeAndUninstall(user, *wizard, L"Plugins for Final Cut Pro")
      .then([&] {
        ASSERT_EQ(wizard->page(), Wizard::Summary);
        EXPECT_EQ(wizard->result(), 0);
        EXPECT_EQ(captionOf(wizard->next()), L"Retry");
        EXPECT_TRUE(enabled(wizard->back()));
        for (const wchar_t* text : {L"Something went wrong.", L"Vantrel Plugins uninstallation has failed.",
                                    L"Click Details button for more information or click Retry."})
          EXPECT_NE(label(*wizard, text), nullptr) << Utf8(text);
        ExpectLooksLike(*windowOf(*wizard), "uninstall_5_failed.png");
        user.click(label(*wizard, L"Details"));
      })
      .then([&] {
        // Details reveals the folder that holds the log, not the log file itself.
        ASSERT_EQ(backend().revealedPaths().size(), 1u);
        EXPECT_TRUE(fs::exists(backend().revealedPaths()[0] / helper::Logger::filename()));
        // The failed attempt has left every file of the host in place, which gives Retry something
        // to do.
        EXPECT_TRUE(installed(PluginHost::FPX));
        // Changed before the click, so the second attempt finds the Finder willing.
        responder().finder = true;
        user.click(controlOf(wizard->next()));  // Retry
      })
      .then([&] {
        ASSERT_EQ(wizard->page(), Wizard::Summary);
        EXPECT_EQ(wizard->result(), 1);
        EXPECT_EQ(captionOf(wizard->next()), L"Finish");
        user.click(controlOf(wizard->next()));
      });
  EXPECT_FALSE(wizard->doModal(nullptr, installer::WizardTitle(), true));
  EXPECT_TRUE(user.done());
  // One waiting dialog for each attempt. The summary step between them made the wizard modal
  // again, so the second counts even if it reuses the first one's address.
  EXPECT_EQ(user.others().size(), 2u);
  EXPECT_FALSE(installed(PluginHost::FPX));
  EXPECT_TRUE(installed(PluginHost::DVC));
}

// The vendor folder swapped for a link to where the plug-ins now are: the
// uninstall is refused, the summary says so, and nothing moves.
TEST_F(UninstallationWizard, ARefusalIsShownOnTheSummary) {
  const fs::path vendor = machine().ofx() / "Vantrel";
  const fs::path moved = machine().root / "vendor moved";
  fs::rename(vendor, moved);
  fs::create_directory_symlink(moved, vendor);
  // Taken at the folder's new place: the plug-ins are there, and the old path is now a link to
  // them.
  const auto before = Tree(moved);
  auto wizard = make();
  Driver user(backend(), [&] { return windowOf(*wizard); });
  agreeAndUninstall(user, *wizard, L"Plugins for DaVinci Resolve")
      .then([&] {
        ASSERT_EQ(wizard->page(), Wizard::Summary);
        EXPECT_EQ(wizard->result(), 0);
        ExpectSummaryNamesLink(*wizard, vendor);
        EXPECT_NE(label(*wizard, L"Vantrel Plugins uninstallation has failed."), nullptr);
        // The refusal takes the place of the general hint, whose advice to retry is found at the
        // end of the tool tip instead.
        EXPECT_EQ(label(*wizard, L"Click Details button for more information or click Retry."), nullptr);
        EXPECT_EQ(Tree(moved), before);
        // This removes the link and leaves its target alone. It has to go first, because a folder
        // can't be renamed onto a link.
        fs::remove(vendor);
        fs::rename(moved, vendor);
        user.click(controlOf(wizard->next()));  // Retry
      })
      .then([&] {
        ASSERT_EQ(wizard->page(), Wizard::Summary);
        EXPECT_EQ(wizard->result(), 1);
        // A retry that succeeds must not leave the earlier refusal on the page.
        EXPECT_EQ(findText(wizard->backer(), [](std::wstring const& t) { return t.starts_with(L"Refused: "); }), nullptr);
        user.click(controlOf(wizard->next()));
      });
  EXPECT_FALSE(wizard->doModal(nullptr, installer::WizardTitle(), true));
  EXPECT_TRUE(user.done());
  EXPECT_FALSE(installed(PluginHost::DVC));
}

}  // namespace

// Nothing ticked (every product of the ticked host left out, say): the run
// is over at once, with nothing to uninstall, and no waiting dialog opens
// to wait for a job that would never start.
TEST_F(UninstallationWizard, NothingTickedOpensNoWaitingDialog) {
  auto wizard = make();  // its tree is not built: no product is selected
  vtplatform::applescript::TakeRecords();
  // Called directly, with no modal loop and no driver. 3 is neither the 1 of a success nor the 0
  // of a failure that result() gives in the tests above.
  EXPECT_EQ(wizard->uninstall_Plugins(), 3);
  EXPECT_TRUE(vtplatform::applescript::TakeRecords().empty());
}
