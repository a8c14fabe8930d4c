// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A tree with a check box in front of every visible line, each bound to its
// item's check state (0 unchecked, 1 checked, -1 mixed). Checking or
// unchecking an item gives its whole subtree the same state and recomputes
// every ancestor below the root from its children, so that the checked
// leaves are always the ones the user chose. Main thread only.

#include <vector>

#include "foundation/namespace.h"
#include "toolkit/param_buttons.h"
#include "toolkit/tree.h"

VT_NAMESPACE_BEGIN

class CCheckboxTreeControl;

class CTreeFilterCheckbox : public CFilterCheckbox {
 public:
  CTreeFilterCheckbox(CCheckboxTreeControl* tree, CTreeItem* item);
  ~CTreeFilterCheckbox() override;
  // Propagates the item's new state, repaints the tree and tells it.
  void OnValueChanged() override;

  CCheckboxTreeControl* GetTree() const { return m_tree; }
  CTreeItem* GetItem() const { return m_item; }

 private:
  CCheckboxTreeControl* m_tree;
  CTreeItem* m_item;
};

class CCheckboxTreeControl : public CTreeControl {
 public:
  CCheckboxTreeControl(CGenericControl* parent, const wchar_t* text);
  // Deletes the boxes, then the tree.
  ~CCheckboxTreeControl() override;

  // Called after every propagation.
  virtual void OnCheckChange() {}

  void DrawScrolled(MacControlDC* dc, int x, int y, int width, int height) override;
  void MouseDown(CDPoint* point, CDPoint* scrollPoint) override;
  void MouseUp(CDPoint* point, CDPoint* scrollPoint) override;
  void MouseMove(CDPoint* point, CDPoint* scrollPoint) override;
  void MouseEnter() override {}
  void MouseLeave() override { CTreeControl::MouseLeave(); }
  void MouseTrack(CDPoint*, CDPoint*) override {}
  void MouseDblClick(CDPoint* point, CDPoint* scrollPoint) override;
  // The visible list was rebuilt: new boxes for its lines.
  void OnGotExpanded() override;
  // The text moves right to make room for the box.
  int GetItemOffset(CTreeItem*) override { return 20; }

  void CreateCheckboxes();
  void DestroyCheckboxes();
  // Each box right after the expander column, centred in its 20-high line.
  void SetCheckboxRects();
  std::vector<CTreeFilterCheckbox*> const& GetCheckboxes() const { return m_boxes; }

  // The combined state of an item's children: 1 or 0 when all agree, -1
  // when they differ or one is mixed; 0 without children.
  static int CombinedState(CTreeItem* item);

 private:
  CTreeFilterCheckbox* boxAt(CDPoint* scrollPoint, CDPoint& viewPoint);
  std::vector<CTreeFilterCheckbox*> m_boxes;
};

VT_NAMESPACE_END
