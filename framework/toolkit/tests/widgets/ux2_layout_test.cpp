// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The declarative layout: stack sharing within minimum and maximum sizes,
// spacers, nested directions, and placing the backing controls.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../recording_dc.h"
#include "toolkit/param_group.h"
#include "toolkit/ux2_layout.h"

using namespace tktest;
namespace ux2 = VT_NS::ux2;

namespace {

// A leaf with the given main-axis bounds and a probe control of its own.
struct Spec {
  std::optional<float> min, max;
};

// "position+size" of each laid-out child along the main axis.
std::string mains(ux2::Layouts const& layouts, ux2::Direction d) {
  // Builds the string the tables compare against: one "id:position+size" entry per child,
  // space-separated in layout order, and an empty string when nothing was laid out.
  std::string out;
  for (auto const& [id, l] : layouts) {
    char buf[64];
    // Only the main axis is read, so one expected string serves both directions: y and height for
    // a vertical stack, x and width for a horizontal one.
    const float pos = d == ux2::Vertical ? l.position.y : l.position.x;
    const float size = d == ux2::Vertical ? l.size.height : l.size.width;
    // %g keeps six significant digits, which is why a third of 100 has to be written as 33.3333
    // and two thirds as 66.6667 in the tables.
    std::snprintf(buf, sizeof buf, "%s%llu:%g+%g", out.empty() ? "" : " ", static_cast<unsigned long long>(id),
                  pos, size);
    out += buf;
  }
  return out;
}

// A dialog with one classic group and the declarative root bound to it. The dialog's element tree
// holds the group, so classic is only a borrowed pointer, and root, declared last, is destroyed
// before the dialog.
struct Tree {
  TestDialog dialog;
  CFilterParamGroup* classic = nullptr;
  std::shared_ptr<ux2::Group> root;
  Tree() {
    classic = static_cast<CFilterParamGroup*>(dialog.AddElementSafe(new CFilterParamGroup(&dialog, L"")));
    root = std::make_shared<ux2::Group>(classic);
  }
  ux2::Stack& top() { return *root->stack(); }
};

}  // namespace

TEST(Ux2Layout, StackSharingTable) {
  // Minimums are handed out first and the remainder is shared equally, up to each maximum. With
  // 100 units and a minimum of 20 on one of two children, 80 remain, 40 each, giving 60 and 40.
  // With a maximum of 10 on one of three, that child stops at 10 and the other two split 90 into
  // 45 each.
  struct Case {
    const char* name;
    std::vector<Spec> children;
    float extent;
    const char* expected;
  } table[] = {
      {"three flexible share equally", {{}, {}, {}}, 100, "0:0+33.3333 1:33.3333+33.3333 2:66.6667+33.3333"},
      {"minimums above the space overflow", {{30, {}}, {50, {}}}, 60, "0:0+30 1:30+50"},
      {"maximum below minimum is rigid at the minimum", {{40, 10}, {}}, 100, "0:0+40 1:40+60"},
      {"a saturated child leaves the rest to the others", {{0, 10}, {}, {}}, 100, "0:0+10 1:10+45 2:55+45"},
      {"minimums first, then equal growth", {{20, {}}, {}}, 100, "0:0+60 1:60+40"},
      {"under one unit nothing is laid out", {{}, {}}, 0.5f, ""},
  };
  for (auto const& c : table) {
    // The same cases run along both axes, so a rule that holds only for heights or only for widths
    // shows up here.
    for (ux2::Direction d : {ux2::Vertical, ux2::Horizontal}) {
      Tree t;
      ux2::Stack& s = t.top().add<ux2::Stack>(d);
      for (Spec const& spec : c.children) {
        auto& leaf = s.add<ux2::Control>();
        (d == ux2::Vertical ? leaf._minHeight : leaf._minWidth) = spec.min;
        (d == ux2::Vertical ? leaf._maxHeight : leaf._maxWidth) = spec.max;
      }
      // The cross extent is a fixed 50 and never appears in the result, because the leaves are
      // bounded along the main axis only.
      const ux2::Size size = d == ux2::Vertical ? ux2::Size{50, c.extent} : ux2::Size{c.extent, 50};
      EXPECT_EQ(mains(ux2::Stack::_arrangeSubs(s._subs, d, size), d), c.expected) << c.name << " dir " << d;
    }
  }
}

TEST(Ux2Layout, SpacersTakeWhatIsLeftAndRigidRowsKeepTheirHeight) {
  // The two 20-unit spacers and the 28-unit row need 68, and the flexible stack takes the rest. At
  // 100 that is 32, so the others start at 32, 52 and 80; at 70 only 2 units are left for it.
  for (float h : {70.0f, 100.0f, 368.0f}) {
    Tree t;
    ux2::Stack& column = t.top();
    column.add<ux2::Stack>(ux2::Vertical);  // flexible
    column.add<ux2::Blank>(20.0f);
    ux2::Stack& row = column.add<ux2::Stack>(ux2::Horizontal);
    for (int i = 0; i < 2; ++i) {
      auto& leaf = row.add<ux2::Control>();
      // The row has no height of its own: equal minimum and maximum on its leaves, across its
      // direction, make it rigid at 28 in the column.
      leaf._minHeight = 28;
      leaf._maxHeight = 28;
    }
    column.add<ux2::Blank>(20.0f);
    const ux2::Layouts got = *column.arrange({200, h});
    const std::string expected = "0:0+" + std::to_string(int(h - 68)) + " 1:" + std::to_string(int(h - 68)) +
                                 "+20 2:" + std::to_string(int(h - 48)) + "+28 3:" + std::to_string(int(h - 20)) +
                                 "+20";
    EXPECT_EQ(mains(got, ux2::Vertical), expected) << h;
    // The row's children get the row's width, shared.
    ASSERT_TRUE(got[2].second.subs);
    // Entry 2 is the row, and its nested layouts are relative to it. Its leaves have no width
    // bounds, so 200 splits into 100 and 100.
    EXPECT_EQ(mains(*got[2].second.subs, ux2::Horizontal), "0:0+100 1:100+100");
  }
}

TEST(Ux2Layout, BoundsOfSpacersAndNestedStacks) {
  Tree t;
  ux2::Stack& column = t.top();
  auto& spacer = column.add<ux2::Blank>(20.0f);
  EXPECT_EQ(spacer.minHeight(), 20.0f);  // along the vertical stack
  EXPECT_EQ(spacer.maxHeight(), 20.0f);
  EXPECT_EQ(spacer.minWidth(), std::nullopt);  // no constraint across it
  EXPECT_EQ(column.add<ux2::Blank>().minHeight(), std::nullopt);

  ux2::Stack& row = column.add<ux2::Stack>(ux2::Horizontal);
  auto& a = row.add<ux2::Control>();
  // Across a stack the children's bounds combine to their common range: 10..50 and 28..30 leave
  // 28..30.
  a._minHeight = 10;
  a._maxHeight = 50;
  auto& b = row.add<ux2::Control>();
  b._minHeight = 28;
  b._maxHeight = 30;
  EXPECT_EQ(row.minHeight(), 28.0f);  // largest minimum across
  EXPECT_EQ(row.maxHeight(), 30.0f);  // smallest maximum across
  EXPECT_EQ(row.minWidth(), std::nullopt);  // its own, unset
  // A child maximum under the children's minimums is passed on as it is; only the row's own
  // minimum, set next, raises it from 5 to 12.
  b._maxHeight = 5;
  EXPECT_EQ(row.maxHeight(), 5.0f);
  row._minHeight = 12;
  EXPECT_EQ(row.maxHeight(), 12.0f);  // raised to its own minimum
  EXPECT_EQ(row.minWidth(), std::nullopt);

  // Outlives the inner block, whose end drops the last named reference to the panel. The blank's
  // link to its parent must not keep the panel alive, or the two bounds below would still depend
  // on a direction.
  std::shared_ptr<ux2::Blank> orphan;
  {
    auto panel = std::make_shared<ux2::Stack>(ux2::Vertical);
    panel->_group = t.classic;
    orphan = std::static_pointer_cast<ux2::Blank>(panel->_subs.emplace_back(0, std::make_shared<ux2::Blank>(7.0f)).second);
    orphan->_parent = panel;
  }
  EXPECT_EQ(orphan->minWidth(), 7.0f);  // parent gone: its length both ways
  EXPECT_EQ(orphan->minHeight(), 7.0f);
}

TEST(Ux2Layout, GroupsAndControlsGetTruncatedRectanglesParentsFirst) {
  Tree t;
  ux2::Stack& column = t.top();
  ux2::Stack& inner = column.add<ux2::Stack>(ux2::Horizontal);
  // Gives the stack a classic group of its own, so control() has something to return; the sibling
  // added below has none and returns null.
  inner.makeGroup();
  ASSERT_NE(inner._group, t.classic);
  EXPECT_EQ(inner.control(), inner._group);
  EXPECT_EQ(column.add<ux2::Stack>(ux2::Vertical).control(), nullptr);  // shares its parent's group

  auto* probe = static_cast<Probe*>(inner._group->AddElementSafe(new Probe(inner._group)));
  auto& leaf = inner.add<ux2::Control>();
  // The leaf is tied to the probe by hand, so reposition has a real control whose rectangle can be
  // read back.
  leaf._control = probe;
  leaf._minWidth = 30.6f;
  leaf._maxWidth = 30.6f;
  inner.add<ux2::Blank>();

  // Edges are truncated after adding, not the size by itself: 10.7 + 30.6 = 41.3 gives a right
  // edge of 41, where truncated parts would give 40. The text lists top, left, bottom, right.
  ux2::Layouts fixed;
  ux2::Layout l;
  l.position = {10.7f, 20.2f};
  l.size = {30.6f, 5.5f};
  l.element = &leaf;
  fixed.emplace_back(0, l);
  ux2::reposition({}, fixed);
  EXPECT_EQ(rectText(*probe->GetRect()), "20,10,25,41");

  const ux2::Arrangement got = t.root->arrange({100.4f, 60});
  ASSERT_TRUE(got && got->size() == 1);
  EXPECT_EQ((*got)[0].second.element, t.root.get());
  // The offset is carried down through nested groups, so the probe's rectangle also starts at x 5,
  // y 7. Its right edge is 5 + 30.6, truncated to 35, and the root's is 5 + 100.4, truncated to
  // 105.
  ux2::reposition({5, 7}, *got);
  EXPECT_EQ(rectText(*t.classic->GetRect()), "7,5,67,105");
  EXPECT_EQ(rectText(*inner._group->GetRect()), "7,5,37,105");  // half of 60, the full width
  EXPECT_EQ(rectText(*probe->GetRect()), "7,5,37,35");

  // The flags alone do not touch the control; the calls on the column walk down to the leaf and
  // apply them to the probe.
  leaf._hidden = true;
  leaf._disabled = true;
  column.ensureHidden();
  column.ensureDisabled();
  EXPECT_FALSE(probe->IsVisible());
  EXPECT_FALSE(probe->IsEnabled());
}
