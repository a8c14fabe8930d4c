// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The pieces both wizards and the waiting dialog are built from: stacks
// with groups of their own, fixed-size labels and buttons, the page frame
// with its navigator, the licence page and the summary page.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "installer/product.h"
#include "toolkit/ux2_installer.h"

namespace installer::wizard {

// The navigator's version label of this build (kind.cpp).
const wchar_t* VersionLabel();

// A stack in `in` with a new untitled group of its own.
ux2::Stack& ownGroupStack(ux2::Panel& in, ux2::Direction direction);
void fixSize(ux2::Control& c, float width, float height);
// A label with the text as caption and tool tip, in `font`.
ux2::Label& label(ux2::Panel& in, const wchar_t* text, int font);
// A horizontal row in `in` with the label centred between expanding gaps.
ux2::Label& centredLabel(ux2::Panel& in, const wchar_t* text, int font, float width, float height);
ux2::Button& button(ux2::Panel& in, const wchar_t* caption, float width, float height);
// The text's width in `font`.
float textWidth(ux2::Label& label, const wchar_t* text, int font);

// A page: its panel (id 100 + page) in `container`, the navigator marking
// `page` with the action entry's name ("Install" or "Uninstall"), and the
// content column under the header label.
struct Page {
  std::shared_ptr<ux2::Panel> panel;
  ux2::Stack* column = nullptr;
  ux2::Label* header = nullptr;
};
Page pageFrame(ux2::Panel& container, int page, const wchar_t* header, const wchar_t* actionEntry, float gapUnderHeader);

// A row in `column`: a check box (fixed width 40) bound to `value` and the
// text in font 4, fixed height 26 and as wide as the text, clicking it
// ticks the box; an expanding gap after them.
std::pair<ux2::Checkbox*, ux2::Label*> checkRow(ux2::Stack& column, int& value, const wchar_t* text);

// The suite page (`page`, under `header`): one check row per entry i of
// `names`, bound to suites[i].
std::shared_ptr<ux2::Panel> suitePage(ux2::Panel& container, int page, const wchar_t* header,
                                      const wchar_t* actionEntry,
                                      std::vector<std::pair<std::wstring, product::PluginKind>> const& names,
                                      std::map<unsigned long, int>& suites);

// The licence page's body: the licence text of the bundle's resources.
void licenceBody(Page& page);

struct Summary {
  std::map<int, std::weak_ptr<ux2::Label>> labels;
  std::weak_ptr<ux2::StaticBox> picture;
  std::weak_ptr<ux2::Button> details;
};
// The summary page's body (the header label becomes label 0); the Details
// button runs `onDetails`.
Summary summaryBody(Page& page, float firstLineWidth, std::function<void()> onDetails);
// Shows the three texts and the picture of a run's outcome. A failed run's
// own texts (what it refused) take the last line's place, all of them in
// its tool tip.
void showSummary(Summary const& s, bool success, const wchar_t* const (&successTexts)[3],
                 const wchar_t* const (&failureTexts)[3], std::vector<std::wstring> const& runTexts);

// Shows only `page`'s panel: the container's shown ids, each panel's flags
// and their controls.
void showPage(ux2::Stack& container, std::map<int, std::shared_ptr<ux2::Panel>> const& pages, int page);

// The caption of a button (and its tool tip).
void setCaption(std::weak_ptr<ux2::Button> const& button, const wchar_t* caption);
void setEnabled(std::weak_ptr<ux2::Button> const& button, bool enabled);

// The pages, numbered alike in both wizards.
enum PageNumber : int {
  LicencePage = 0,
  SuitePage = 1,
  HostsAndPluginsPage = 2,
  PluginsPage = 3,
  RunPage = 4,
  SummaryPage = 5
};

// Next's caption on `page`; `action` names the run ("Install", "Uninstall").
const wchar_t* nextCaption(int page, const wchar_t* action, bool success);
// The page after the licence is agreed to, for the wizard's kinds.
int pageAfterLicence(std::vector<product::PluginKind> const& kinds);
// The page Next leads to from the suite and plug-in choice pages; -1 when
// it stays (no suite ticked) or `page` is none of them.
int forwardPage(int page, std::map<unsigned long, int>& suites);
// The page Back leads to; -1 from the licence page.
int backwardPage(int page, std::vector<product::PluginKind> const& kinds, std::map<unsigned long, int>& suites);
// The page Next leads to from the licence and choice pages; -1 when it
// stays. On the licence page it asks the licence question of `title`'s
// program (called `program` in its text): Disagree dismisses `wizard`.
int nextBeforeRun(ux2::Dialog& wizard, int page, const wchar_t* title, const wchar_t* program,
                  std::vector<product::PluginKind> const& kinds, std::map<unsigned long, int>& suites);
// Asks to close the running hosts among `hosts` until none runs; each round
// first asks `beforeEachRound`'s question when given. False when the user
// cancels.
bool closeRunningHosts(std::set<product::PluginHost> const& hosts, std::function<bool()> const& beforeEachRound = {});

}  // namespace installer::wizard
