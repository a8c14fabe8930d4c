// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/checkbox_tree.h"

#include "toolkit/mac_dc.h"

// Adds a checkbox to each expanded line of a tree and keeps parent and child states in step. The
// boxes are rebuilt when the set of expanded lines changes, and they match those lines by index.
// Mouse events are offered to the box under the pointer, and a changed box pushes its state down
// the subtree and then up through its ancestors. Each box works directly on its item's checkState,
// so items must outlive their boxes.
VT_NAMESPACE_BEGIN

namespace {

constexpr int kLine = 20;

void setSubtree(CTreeItem* item, int state) {
  // Reaches every level below the item but leaves the item itself alone. A leaf has nothing to
  // loop over, which ends the recursion.
  for (int i = 0; i < item->GetSize(); ++i) {
    CTreeItem* child = item->GetItem(i);
    child->checkState = state;
    setSubtree(child, state);
  }
}

}  // namespace

// ---- CTreeFilterCheckbox ----

CTreeFilterCheckbox::CTreeFilterCheckbox(CCheckboxTreeControl* tree, CTreeItem* item)
    : CFilterCheckbox(tree, L"", &item->checkState), m_tree(tree), m_item(item) {
  // Has to agree with CombinedState, which accepts only 0 and 1 as plain states.
  SetCheckedValue(1);
}

CTreeFilterCheckbox::~CTreeFilterCheckbox() = default;

void CTreeFilterCheckbox::OnValueChanged() {
  if (!m_item) return;
  setSubtree(m_item, m_item->checkState);
  // Goes from the bottom up, after the subtree is set, because each combined state reads only
  // direct children. The topmost item is left out.
  for (CTreeItem* a = m_item->GetParent(); a && a->GetParent(); a = a->GetParent())
    a->checkState = CCheckboxTreeControl::CombinedState(a);
  if (!m_tree) return;
  m_tree->RedrawControl(true, false);
  m_tree->OnCheckChange();
}

// ---- CCheckboxTreeControl ----

CCheckboxTreeControl::CCheckboxTreeControl(CGenericControl* parent, const wchar_t* text)
    : CTreeControl(parent, text, true, false) {}

CCheckboxTreeControl::~CCheckboxTreeControl() { DestroyCheckboxes(); }

int CCheckboxTreeControl::CombinedState(CTreeItem* item) {
  bool any = false;
  int state = 0;
  for (int i = 0; i < item->GetSize(); ++i) {
    const int s = item->GetItem(i)->checkState;
    // A child that is itself mixed makes the parent mixed. Children 1, 1 give 1, children 1, 0
    // give -1, and no children give 0.
    if (s != 0 && s != 1) return -1;
    if (!any) {
      state = s;
      any = true;
    } else if (s != state) {
      return -1;
    }
  }
  return state;
}

void CCheckboxTreeControl::OnGotExpanded() {
  // The old boxes are bound to the items of the previous lines, so they are replaced rather than
  // reused.
  DestroyCheckboxes();
  CreateCheckboxes();
}

void CCheckboxTreeControl::CreateCheckboxes() {
  for (CTreeItemInfo const& line : GetExpanded()) m_boxes.push_back(new CTreeFilterCheckbox(this, line.item));
  SetCheckboxRects();
}

void CCheckboxTreeControl::DestroyCheckboxes() {
  for (CTreeFilterCheckbox* box : m_boxes) delete box;
  m_boxes.clear();
}

void CCheckboxTreeControl::SetCheckboxRects() {
  const CDPoint p = GetPos();
  CDRect d;
  GetDrawRect(&d);
  std::vector<CTreeItemInfo>& lines = GetExpanded();
  for (std::size_t i = 0; i < m_boxes.size() && i < lines.size(); ++i) {
    const int s = m_boxes[i]->GetHeight();
    // Subtracting the scroll position turns content coordinates into view ones. A line at depth 2
    // with y = 60 and a box 14 high lands 60 to the right and 63 down, before scrolling and the
    // draw origin are added.
    const int left = d.left - p.x + lines[i].depth * kLine + kLine;
    const int top = d.top - p.y + lines[i].y + (kLine - s) / 2;
    CDRect r(top, left, top + s, left + s);
    m_boxes[i]->SetRect(&r);
  }
}

void CCheckboxTreeControl::DrawScrolled(MacControlDC* dc, int x, int y, int width, int height) {
  // The tree paints first so that the boxes end up on top of its lines.
  CTreeControl::DrawScrolled(dc, x, y, width, height);
  if (!dc) return;
  SetCheckboxRects();
  CDRect d;
  GetDrawRect(&d);
  const int drawBottom = d.top + height;
  for (CTreeFilterCheckbox* box : m_boxes) {
    CDRect const& r = *box->GetRect();
    // Boxes wholly above or below the visible band are skipped.
    if (r.bottom >= d.top && r.top < drawBottom) box->OnDraw(dc);
  }
}

CTreeFilterCheckbox* CCheckboxTreeControl::boxAt(CDPoint* scrollPoint, CDPoint& viewPoint) {
  if (!scrollPoint) return nullptr;
  const CDPoint pos = GetPos();
  CDRect d;
  GetDrawRect(&d);
  // The same shift as for the rectangles: y = 250 scrolled by 200 with a draw top of 10 gives 60.
  viewPoint = CDPoint(scrollPoint->x - pos.x + d.left, scrollPoint->y - pos.y + d.top);
  // The boxes may have moved since the last paint (a scroll, new lines).
  SetCheckboxRects();
  for (CTreeFilterCheckbox* box : m_boxes)
    if (box->HitTest(&viewPoint)) return box;
  return nullptr;
}

void CCheckboxTreeControl::MouseDown(CDPoint*, CDPoint* scrollPoint) {
  CDPoint v;
  if (CTreeFilterCheckbox* box = boxAt(scrollPoint, v)) box->OnMouseDown(&v);
}

void CCheckboxTreeControl::MouseUp(CDPoint* point, CDPoint* scrollPoint) {
  CDPoint v;
  // A hit is handled by the box alone; the tree sees the event only when no box is under the
  // pointer.
  if (CTreeFilterCheckbox* box = boxAt(scrollPoint, v))
    box->OnMouseUp(&v);
  else
    CTreeControl::MouseUp(point, scrollPoint);
}

void CCheckboxTreeControl::MouseMove(CDPoint* point, CDPoint* scrollPoint) {
  CDPoint v;
  if (CTreeFilterCheckbox* box = boxAt(scrollPoint, v))
    box->OnMouseMove(&v);
  else
    CTreeControl::MouseMove(point, scrollPoint);
}

void CCheckboxTreeControl::MouseDblClick(CDPoint* point, CDPoint* scrollPoint) {
  CDPoint v;
  if (CTreeFilterCheckbox* box = boxAt(scrollPoint, v))
    box->OnMouseDblClick(&v);
  else
    CTreeControl::MouseDblClick(point, scrollPoint);
}

VT_NAMESPACE_END
