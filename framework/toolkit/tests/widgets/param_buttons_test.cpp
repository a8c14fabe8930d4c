// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Parameter buttons: check-box clicks and their marks, reports to the
// dialog, radio buttons that stay exclusive and refresh their group.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../recording_dc.h"
#include "toolkit/param_buttons.h"

using namespace tktest;

namespace {

// Stands in for the dialog that receives the buttons' reports. It keeps only the instant flag of
// each one, so the vector's size is the number of reports and its values show how they were sent.
class ReportingDialog : public TestDialog {
 public:
  void PostUpdatePreview(int id, bool instant, bool flag) override { reports.push_back(instant); }
  std::vector<bool> reports;
};

// Counts the recorded calls that start with the prefix, whatever arguments follow. rfind with
// position 0 can match only at the start of the string.
int countOf(RecordingDC const& dc, std::string const& prefix) {
  return static_cast<int>(std::count_if(dc.calls.begin(), dc.calls.end(),
                                        [&](std::string const& c) { return c.rfind(prefix, 0) == 0; }));
}

// Counts the refreshes it receives.
class Counted : public CGenericControl {
 public:
  using CGenericControl::CGenericControl;
  void UpdateControl() override { ++updates; }
  int updates = 0;
};

// Counts refreshes in place of the radio button's own UpdateControl, while clicking and drawing
// stay those of the real class.
class CountedRadio : public CFilterRadioButton {
 public:
  using CFilterRadioButton::CFilterRadioButton;
  void UpdateControl() override { ++updates; }
  int updates = 0;
};

}  // namespace

// Draws each starting value, then clicks once. 2 is drawn with the same marks as 1 but a click
// turns it into 1, not 0; -1 is the mixed state and also becomes 1.
TEST(ToolkitCheckbox, ClicksMarksAndMixedState) {
  const struct {
    int start;
    int lines, mixed;  // check-mark lines and mixed fills drawn
    int afterClick;
  } table[] = {{0, 0, 0, 1}, {1, 6, 0, 0}, {2, 6, 0, 1}, {-1, 0, 1, 1}};
  for (auto c : table) {
    ReportingDialog dialog;
    int v = c.start;
    CFilterCheckbox box(&dialog, L"Grain", &v);
    EXPECT_EQ(box.GetHeight(), 16);
    CDRect r(0, 0, 16, 100);
    box.SetRect(&r);
    RecordingDC dc(&box);
    box.OnDraw(&dc);
    EXPECT_EQ(countOf(dc, "DrawLine"), c.lines) << c.start;
    // The background, the white box and, for the mixed state, its fill.
    EXPECT_EQ(countOf(dc, "FillRect"), 2 + c.mixed) << c.start;
    // The box was given the address of v, so the click's effect is read straight from the
    // variable.
    box.OnClicked(nullptr);
    EXPECT_EQ(v, c.afterClick) << c.start;
    EXPECT_EQ(dialog.reports.size(), 1u);
  }
}

// Covers what suppresses a report: a disabled box, an unchanged value and updates switched off.
TEST(ToolkitCheckbox, DisabledIgnoresClicksAndReportsOnlyChanges) {
  ReportingDialog dialog;
  int v = 0;
  CFilterCheckbox box(&dialog, L"Grain", &v);
  box.EnableControl(false);
  box.OnClicked(nullptr);
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(dialog.reports.empty());
  box.EnableControl(true);
  box.SetInstantUpdate(true);
  box.OnClicked(nullptr);
  // SetInstantUpdate(true) reaches the dialog as the report's instant flag.
  EXPECT_EQ(dialog.reports, std::vector<bool>{true});
  box.OnValueChanged();  // nothing changed since the last report
  EXPECT_EQ(dialog.reports.size(), 1u);
  box.SetUpdateDialog(false);
  // The click still flips v from 1 back to 0; only the report is left out.
  box.OnClicked(nullptr);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(dialog.reports.size(), 1u);
}

// The three radios share one variable, and each is checked while it holds that radio's value. The
// elements are laid out as before, radios 0 to 2, next, after, with a group beginning at before,
// radios[0] and next.
TEST(ToolkitRadioButton, GroupStaysExclusiveAndIsRefreshedToTheNextGroup) {
  ReportingDialog dialog;
  int choice = 0;
  auto* before = static_cast<Counted*>(dialog.AddElementSafe(new Counted(&dialog, nullptr)));
  before->SetGroupBegin(true);
  std::vector<CountedRadio*> radios;
  for (int i = 0; i < 3; ++i) {
    auto* r = static_cast<CountedRadio*>(dialog.AddElementSafe(new CountedRadio(&dialog, L"Mode", &choice)));
    r->SetCheckedValue(i);
    radios.push_back(r);
  }
  radios[0]->SetGroupBegin(true);
  auto* next = static_cast<Counted*>(dialog.AddElementSafe(new Counted(&dialog, nullptr)));
  next->SetGroupBegin(true);
  auto* after = static_cast<Counted*>(dialog.AddElementSafe(new Counted(&dialog, nullptr)));

  // Starting from 0, the picks 2, 1, 0, 2 each change the choice, so four refreshes are expected
  // below.
  for (int pick : {2, 1, 0, 2}) {
    radios[pick]->OnClicked(nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(radios[i]->IsChecked(), i == pick) << pick;
  }
  EXPECT_EQ(before->updates, 0);
  EXPECT_EQ(radios[1]->updates, 4);
  EXPECT_EQ(next->updates, 4);  // the next group's first element
  EXPECT_EQ(after->updates, 0);

  // The earlier clicks have already reported, so the count is taken here and compared after the
  // repeated click.
  const size_t reports = dialog.reports.size();
  radios[2]->OnClicked(nullptr);  // already chosen: no change reported
  EXPECT_EQ(choice, 2);
  EXPECT_EQ(dialog.reports.size(), reports);

  CDRect r(0, 0, 16, 100);
  radios[2]->SetRect(&r);
  RecordingDC dc(radios[2]);
  radios[2]->OnDraw(&dc);
  EXPECT_EQ(countOf(dc, "FillEllipse"), 2);  // the circle and its dot
  radios[2]->SetStyle(4);
  // A fresh recorder, so that the ellipses of the first drawing are not counted again.
  RecordingDC plain(radios[2]);
  radios[2]->OnDraw(&plain);
  EXPECT_EQ(countOf(plain, "FillEllipse"), 0);  // drawn as a button
}
