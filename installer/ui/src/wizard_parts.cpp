// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "wizard_parts.h"

#include <algorithm>

#include "installer/hosts.h"
#include "toolkit/mac_dc.h"
#include "toolkit/param_group.h"
#include "toolkit/services.h"

namespace installer::wizard {

// Builds the wizards' pages and works out how to move between them. pageFrame() puts the navigator
// on the left and hands back a content column, which licenceBody(), checkRow() and summaryBody()
// fill; showSummary() and showPage() later change what is visible through stored handles. The
// navigation functions calculate from the page number, the wizard's kinds and the suite ticks,
// with -1 for no move. nextBeforeRun() and closeRunningHosts() also put questions to the user.
ux2::Stack& ownGroupStack(ux2::Panel& in, ux2::Direction direction) {
  ux2::Stack& s = in.add<ux2::Stack>(direction);
  // Must come before the styling, which works on s._group. The comparison with in._group keeps the
  // border changes off the parent's group.
  s.makeGroup();
  // Drawn as part of the page around it.
  if (auto* group = dynamic_cast<CFilterParamGroup*>(s._group); group && group != in._group) {
    group->SetBorderStyle(3);
    group->SetFrame(false);
    group->SetBorder(false);
  }
  return s;
}

void fixSize(ux2::Control& c, float width, float height) {
  // Equal minimum and maximum pin a size; zero or less leaves that direction alone, so fixSize(l,
  // 0, 30) fixes only the height.
  if (width > 0) c._minWidth = c._maxWidth = width;
  if (height > 0) c._minHeight = c._maxHeight = height;
}

ux2::Label& label(ux2::Panel& in, const wchar_t* text, int font) {
  ux2::Label& l = in.add<ux2::Label>(text);
  if (l.backer()) {
    l.backer()->SetToolTip(text);
    l.backer()->SetFont(font);
  }
  return l;
}

ux2::Label& centredLabel(ux2::Panel& in, const wchar_t* text, int font, float width, float height) {
  ux2::Stack& row = in.add<ux2::Stack>(ux2::Horizontal);
  row.add<ux2::Blank>();
  ux2::Label& l = label(row, text, font);
  fixSize(l, width, height);
  if (l.backer()) l.backer()->SetTextAlign(1);
  row.add<ux2::Blank>();
  return l;
}

ux2::Button& button(ux2::Panel& in, const wchar_t* caption, float width, float height) {
  ux2::Button& b = in.add<ux2::Button>(caption);
  fixSize(b, width, height);
  return b;
}

// summaryBody() fixes the third line at this width and showSummary() trims long texts to it, so
// both must use the same number.
constexpr float kSummaryLineWidth = 450;

float textWidth(ux2::Label& l, const wchar_t* text, int font) {
  int w = 0, h = 0;
  MacControlDC::GetTextSize(l.control(), text, font, w, h, false);
  return static_cast<float>(w);
}

namespace {

void navigator(ux2::Stack& row, int page, const wchar_t* actionEntry) {
  row.add<ux2::Blank>(20);
  ux2::Stack& nav = ownGroupStack(row, ux2::Vertical);
  ux2::Stack& logoRow = nav.add<ux2::Stack>(ux2::Horizontal);
  logoRow.add<ux2::Blank>();
  ux2::StaticBox& logo = logoRow.add<ux2::StaticBox>(L"");
  fixSize(logo, 175, 35);
  if (logo.backer()) logo.backer()->SetPicture(203);
  logoRow.add<ux2::Blank>();
  nav.add<ux2::Blank>(10);

  ux2::Stack& panel = ownGroupStack(nav, ux2::Vertical);
  if (auto* group = dynamic_cast<CFilterParamGroup*>(panel._group)) {
    group->SetBorderStyle(7);
    group->SetFrame(false);
    group->SetBorder(true);
  }
  ux2::Stack& inner = panel.add<ux2::Stack>(ux2::Horizontal);
  inner._minWidth = inner._maxWidth = 200;
  // Of the 200 these 20 leave 180 for the list, about 2 more than its widest entry needs.
  inner.add<ux2::Blank>(20);
  // The list takes the whole rest of the 200 points: the bold entry of the
  // licence page needs about 178 in the font this build draws with.
  ux2::Stack& list = inner.add<ux2::Stack>(ux2::Vertical);
  const struct {
    const wchar_t* text;
    int page;
  } entries[] = {{L"License Agreement", 0}, {L"Video Plugins", 3}, {actionEntry, 4}, {L"Summary", 5}};
  list.add<ux2::Blank>(5);
  for (auto const& e : entries) {
    // Pages 1 and 2 have no entry here, so on them no label gets the marking font 6.
    ux2::Label& l = label(list, e.text, e.page == page ? 6 : 4);
    fixSize(l, 0, 30);
    list.add<ux2::Blank>(5);
  }
  list.add<ux2::Blank>();
  ux2::Label& version = label(list, VersionLabel(), 7);
  fixSize(version, 0, 30);
  list.add<ux2::Blank>(5);
}

}  // namespace

Page pageFrame(ux2::Panel& container, int page, const wchar_t* header, const wchar_t* actionEntry,
               float gapUnderHeader) {
  Page out;
  ux2::Stack& frame = ownGroupStack(container, ux2::Vertical);
  // showPage() puts the same sum into _shownIds, so the two must change together: page 3 is id 103
  // in both.
  frame._id = static_cast<uint64_t>(100 + page);
  out.panel = std::static_pointer_cast<ux2::Panel>(std::shared_ptr<ux2::Element>(frame._self));
  frame.add<ux2::Blank>(20);
  ux2::Stack& row = frame.add<ux2::Stack>(ux2::Horizontal);
  frame.add<ux2::Blank>(20);
  navigator(row, page, actionEntry);
  row.add<ux2::Blank>(10);
  ux2::Stack& column = row.add<ux2::Stack>(ux2::Vertical);
  row.add<ux2::Blank>(20);
  ux2::Stack& headerRow = column.add<ux2::Stack>(ux2::Horizontal);
  headerRow._minWidth = 450;
  headerRow.add<ux2::Blank>(20);
  ux2::Label& title = label(headerRow, header, 6);
  fixSize(title, 0, 30);
  column.add<ux2::Blank>(gapUnderHeader);
  out.column = &column;
  out.header = &title;
  return out;
}

void licenceBody(Page& page) {
  page.column->add<ux2::Blank>(5);
  ux2::Stack& row = page.column->add<ux2::Stack>(ux2::Horizontal);
  row.add<ux2::Blank>(10);
  ux2::RTFControl& text = row.add<ux2::RTFControl>(L"");
  if (text.backer()) text.backer()->ShowResource("BVlicense.rtf");
  page.column->add<ux2::Blank>(1);
}

std::pair<ux2::Checkbox*, ux2::Label*> checkRow(ux2::Stack& column, int& value, const wchar_t* text) {
  ux2::Stack& row = column.add<ux2::Stack>(ux2::Horizontal);
  // The box stays bound to `value`, so the caller's variable must outlive the row. Map entries
  // suit this, since inserting others does not move them.
  ux2::Checkbox& box = row.add<ux2::Checkbox>(value);
  fixSize(box, 40, 0);
  ux2::Label& l = label(row, text, 4);
  // Five more than the measured text: a text 120 wide gets a label of 125.
  fixSize(l, textWidth(l, text, 4) + 5, 26);
  if (l.backer()) l.backer()->_buddy = box._self;
  row.add<ux2::Blank>();
  return {&box, &l};
}

std::shared_ptr<ux2::Panel> suitePage(ux2::Panel& container, int page, const wchar_t* header,
                                      const wchar_t* actionEntry,
                                      std::vector<std::pair<std::wstring, product::PluginKind>> const& names,
                                      std::map<unsigned long, int>& suites) {
  Page frame = pageFrame(container, page, header, actionEntry, 10);
  frame.column->add<ux2::Blank>(20);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // operator[] adds a suite that is not in the map yet, with the value 0.
    checkRow(*frame.column, suites[i], names[i].first.c_str());
    frame.column->add<ux2::Blank>(10);
  }
  frame.column->add<ux2::Blank>(20);
  return frame.panel;
}

Summary summaryBody(Page& page, float firstLineWidth, std::function<void()> onDetails) {
  Summary s;
  page.header->me(s.labels[0]);
  ux2::Stack& outer = page.column->add<ux2::Stack>(ux2::Horizontal);
  outer._minWidth = 450;
  outer.add<ux2::Blank>(20);
  ux2::Stack& body = outer.add<ux2::Stack>(ux2::Vertical);
  body.add<ux2::Blank>(20);
  ux2::Stack& pictureRow = body.add<ux2::Stack>(ux2::Horizontal);
  pictureRow.add<ux2::Blank>();
  ux2::StaticBox& picture = pictureRow.add<ux2::StaticBox>(L"");
  fixSize(picture, 96, 96);
  if (picture.backer()) picture.backer()->SetPicture(901);
  picture.me(s.picture);
  pictureRow.add<ux2::Blank>();
  pictureRow.add<ux2::Blank>(20);
  body.add<ux2::Blank>(20);
  centredLabel(body, L"", 6, firstLineWidth, 30).me(s.labels[1]);
  centredLabel(body, L"", 4, kSummaryLineWidth, 30).me(s.labels[2]);
  ux2::Stack& detailsRow = page.column->add<ux2::Stack>(ux2::Horizontal);
  detailsRow.add<ux2::Blank>(20);
  ux2::Button& details = button(detailsRow, L"Details", 110, 28);
  details._onClick = std::move(onDetails);
  details.me(s.details);
  page.column->add<ux2::Blank>(20);
  return s;
}

void showSummary(Summary const& s, bool success, const wchar_t* const (&successTexts)[3],
                 const wchar_t* const (&failureTexts)[3], std::vector<std::wstring> const& runTexts) {
  // Fewer than three labels means summaryBody() has not filled this structure, so there is nothing
  // to update.
  if (s.labels.size() != 3) return;
  for (auto const& [i, weak] : s.labels)
    if (auto l = weak.lock(); l && l->backer()) {
      std::wstring text = success ? successTexts[i] : failureTexts[i];
      std::wstring tip = text;
      if (!success && i == 2 && !runTexts.empty()) {
        // Paths run long: the line keeps the text's end, which names the link.
        std::wstring const& whole = runTexts.front();
        text = whole;
        // Each round drops one more leading character and puts an ellipsis in front, until the
        // line measures at most 440 (450 less 10) or one character is left. "abcdef" becomes
        // "…bcdef", then "…cdef".
        for (size_t cut = 1; cut < whole.size() && textWidth(*l, text.c_str(), 4) > kSummaryLineWidth - 10; ++cut)
          text = L"\u2026" + whole.substr(cut);
        // The tool tip gets the run's texts uncut, one to a line, followed by the usual failure
        // line that the caption has lost.
        tip.clear();
        for (auto const& t : runTexts) tip += t + L"\n";
        tip += failureTexts[2];
      }
      l->backer()->SetText(text.c_str());
      l->backer()->SetToolTip(tip.c_str());
    }
  if (auto p = s.picture.lock(); p && p->backer()) p->backer()->SetPicture(success ? 901 : 902);
}

void showPage(ux2::Stack& container, std::map<int, std::shared_ptr<ux2::Panel>> const& pages, int page) {
  container._shownIds = {static_cast<uint64_t>(page + 100)};
  // The hide flags of all panels are set first; only then does the second loop bring the controls
  // in line, working from the final state.
  for (auto const& [number, panel] : pages)
    if (panel) panel->hide(number != page);
  for (auto const& [number, panel] : pages)
    if (panel) {
      panel->ensureHidden();
      panel->ensureDisabled();
    }
}

void setCaption(std::weak_ptr<ux2::Button> const& button, const wchar_t* caption) {
  if (auto b = button.lock(); b && b->backer()) {
    b->backer()->SetText(caption);
    b->backer()->SetToolTip(caption);
  }
}

void setEnabled(std::weak_ptr<ux2::Button> const& button, bool enabled) {
  if (auto b = button.lock()) {
    b->disable(!enabled);
    b->ensureDisabled();
  }
}

const wchar_t* nextCaption(int page, const wchar_t* action, bool success) {
  return page == LicencePage   ? L"Agree"
         : page == RunPage     ? action
         : page == SummaryPage ? (success ? L"Finish" : L"Retry")
                               : L"Next";
}

// Two kinds call for a choice between suites first; with one kind that page is skipped. `kinds`
// must not be empty, because front() is called on it.
int pageAfterLicence(std::vector<product::PluginKind> const& kinds) {
  if (kinds.size() == 2) return SuitePage;
  if (kinds.front() == product::PluginKind::Photo) return HostsAndPluginsPage;
  return PluginsPage;
}

// suites[0] leads to page 2 and suites[1] to page 3. With both ticked Next walks 1, 2, 3, 4; with
// only suites[1] it walks 1, 3, 4. Looking up a missing suite adds it as 0, which is why the map
// is not const.
int forwardPage(int page, std::map<unsigned long, int>& suites) {
  switch (page) {
    case SuitePage:
      if (suites[0] == 1) return HostsAndPluginsPage;
      if (suites[1] == 1) return PluginsPage;
      return -1;
    case HostsAndPluginsPage:
      return suites[1] == 1 ? PluginsPage : RunPage;
    case PluginsPage:
      return RunPage;
    default:
      return -1;
  }
}

// Follows the same ticks as forwardPage() in reverse. Two kinds with both suites ticked walk 5, 4,
// 3, 2, 1, 0; one kind with only suites[1] ticked walks 5, 4, 3, 0.
int backwardPage(int page, std::vector<product::PluginKind> const& kinds, std::map<unsigned long, int>& suites) {
  auto fromPage2 = [&] { return kinds.size() == 2 ? SuitePage : LicencePage; };
  auto fromPage3 = [&] { return suites[0] == 1 ? HostsAndPluginsPage : fromPage2(); };
  switch (page) {
    case SuitePage:
      return LicencePage;
    case HostsAndPluginsPage:
      return fromPage2();
    case PluginsPage:
      return fromPage3();
    case RunPage:
      return suites[1] == 1 ? PluginsPage : fromPage3();
    case SummaryPage:
      return RunPage;
    default:
      return -1;
  }
}

int nextBeforeRun(ux2::Dialog& wizard, int page, const wchar_t* title, const wchar_t* program,
                  std::vector<product::PluginKind> const& kinds, std::map<unsigned long, int>& suites) {
  if (page != LicencePage) return forwardPage(page, suites);
  const std::wstring details =
      std::wstring(L"Click Agree to continue or Disagree to cancel and quit the ") + program + L".";
  const int answer = ::MessageBoxYesNoCancel(
      title, L"To continue using the software you must agree to the terms of the software license agreement.", details,
      L"Agree", L"Disagree", L"Read License");
  // Answers count the buttons from 0 in the order given: 2 is Read License and stays, 1 is
  // Disagree, and whatever is left goes on as Agree.
  if (answer == 2) return -1;
  if (answer == 1) {
    wizard.dismissDialog();
    return -1;
  }
  return pageAfterLicence(kinds);
}

bool closeRunningHosts(std::set<product::PluginHost> const& hosts, std::function<bool()> const& beforeEachRound) {
  for (;;) {
    // Asked before each look at the processes, the last one included, so one confirmed request to
    // close a host means this question comes twice.
    if (beforeEachRound && !beforeEachRound()) return false;
    // Built afresh in each round, so a host that was left open, or started meanwhile, is listed
    // again. The set keeps a name from appearing twice.
    std::set<std::wstring> running;
    for (product::PluginHost h : hosts) running.merge(installer::is_host_running(h));
    if (running.empty()) return true;
    std::wstring text = L"Please close the following application(s)\n";
    for (auto const& n : running) text += n + L"\n";
    if (!::QuestionBox(text.c_str())) return false;
  }
}

}  // namespace installer::wizard
