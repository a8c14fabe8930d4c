// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/tree.h"

#include <algorithm>

#include "toolkit/mac_dc.h"
#include "toolkit/services.h"

// Shows a tree of items in a scrolling view, laid out as indented lines, as groups that each have
// a row of cells, or as one row of cells. GetExpanded caches the list of shown items and
// CalcFullSize fills in positions; hit testing, scrolling and drawing read both, so they call
// GetExpanded first. Changes to the items drop the cache through ItemsChanged, and it is rebuilt
// at the next use. Selection and hover are raw pointers into the tree, which ItemsRemoving clears
// before an item is destroyed. Editing borrows a hidden text box that StartEditItem places over
// the line and EndEditItem closes.
VT_NAMESPACE_BEGIN

namespace {
// Height of a text line and of a group header, and also the indent for one level of depth.
constexpr int kLine = 20;
// 55 and 56 are the macOS virtual key codes of Command and Shift.
bool commandHeld() { return IsKeyPressed(55); }
bool shiftHeld() { return IsKeyPressed(56); }
}  // namespace

// ---- CTreeItem ----

void CTreeItem::changed() {
  // An item need not belong to a control, in which case there is nobody to tell.
  if (m_control) m_control->ItemsChanged();
}

// The new child is stored inside this item, which owns it; the returned pointer is for access and
// must not be deleted. A null text becomes an empty one.
CTreeItem* CTreeItem::Add(const wchar_t* itemText, void* itemData) {
  m_children.emplace_back(m_control, this);
  CTreeItem& child = m_children.back();
  child.text = itemText ? itemText : L"";
  child.data = itemData;
  changed();
  return &child;
}

// Looks at direct children only and does nothing if the item is not among them.
void CTreeItem::Remove(CTreeItem* child) {
  for (auto it = m_children.begin(); it != m_children.end(); ++it)
    if (&*it == child) {
      // Must come before the erase, because the control follows the parent links of its selected
      // and hovered items to see whether they lie in this subtree.
      if (m_control) m_control->ItemsRemoving(child);
      m_children.erase(it);
      changed();
      return;
    }
}

void CTreeItem::Clear() {
  // As in Remove, the control is told about each child while it still exists.
  if (m_control)
    for (CTreeItem& child : m_children) m_control->ItemsRemoving(&child);
  m_children.clear();
  changed();
}

void CTreeItem::SetExpanded(bool expanded) {
  m_expanded = expanded;
  changed();
}

// Walks from the first child, so the cost grows with the index. An index out of range gives null.
CTreeItem* CTreeItem::GetItem(int index) {
  if (index < 0 || index >= GetSize()) return nullptr;
  auto it = m_children.begin();
  std::advance(it, index);
  return &*it;
}

// Searches depth first, testing a child before its descendants, and enters collapsed items too.
// The item it is called on is not tested itself.
CTreeItem* CTreeItem::Find(CTreeItemFinder* finder) {
  if (!finder) return nullptr;
  for (CTreeItem& child : m_children) {
    if (finder->Matches(&child)) return &child;
    if (CTreeItem* found = child.Find(finder)) return found;
  }
  return nullptr;
}

// Appends to the list without clearing it, parents before their children. With leavesOnly, a
// checked item that has children is left out but its descendants are still searched.
void CTreeItem::FindChecked(std::vector<CTreeItem*>& out, bool leavesOnly) {
  for (CTreeItem& child : m_children) {
    if (child.checkState != 0 && (!leavesOnly || child.m_children.empty())) out.push_back(&child);
    child.FindChecked(out, leavesOnly);
  }
}

// Lists the descendants in display order and goes below a child only if it is expanded. An
// expanded A with child B, followed by C, gives A at depth 0, B at 1 and C at 0. The zeros are
// positions that CalcFullSize fills in.
void CTreeItem::GetExpandedInfos(std::vector<CTreeItemInfo>& out, int depth) {
  for (CTreeItem& child : m_children) {
    out.push_back(CTreeItemInfo{&child, depth, 0, 0, 0});
    if (child.m_expanded) child.GetExpandedInfos(out, depth + 1);
  }
}

// Climbs from the given item towards the root, so an item contains itself, and null gives false.
bool CTreeItem::Contains(CTreeItem const* item) const {
  for (CTreeItem const* p = item; p; p = p->m_parent)
    if (p == this) return true;
  return false;
}

// ---- CTreeControlEditBox ----

CTreeControlEditBox::CTreeControlEditBox(CGenericControl* parent, CTreeControl* tree)
    : CTextBox(parent, L""), m_tree(tree) {
  // Stays hidden until StartEditItem has placed it.
  ShowControl(false);
}

// Escape (53) cancels and Command with Return (36) commits. Returning true makes the text field
// swallow the release of the key as well. A plain Return is not handled here.
bool CTreeControlEditBox::OnKeyDown(int key, int) {
  if (key == 53) {
    m_tree->EndEditItem(true);
    return true;
  }
  if (key == 36 && commandHeld()) {
    m_tree->EndEditItem(false);
    return true;
  }
  return false;
}

void CTreeControlEditBox::OnFocus(bool focus) {
  // Leaving the editor by a click elsewhere keeps what was typed.
  if (!focus) m_tree->EndEditItem(false);
}

// ---- CTreeControl ----

CTreeControl::CTreeControl(CGenericControl* parent, const wchar_t* text, bool wrap, bool multiRow)
    : CScrollableView(parent, text), m_root(this, nullptr), m_wrap(wrap), m_multiRow(multiRow) {
  // The editor is a child of the tree's parent, not of the tree, so its rectangle is given in the
  // same coordinates as the tree's own.
  m_editor = new CTreeControlEditBox(parent, this);
}

CTreeControl::~CTreeControl() {
  delete m_editor;
  m_editor = nullptr;
  // Cleared before the items go, so that ItemsRemoving finds nothing to match and does not ask for
  // a repaint during destruction.
  m_selection = m_hover = nullptr;
  m_root.Clear();
}

// Only marks the cache as stale, so that many changes in a row cost one rebuild. The selection is
// kept, since removed items are dealt with in ItemsRemoving.
void CTreeControl::ItemsChanged() {
  m_visibleValid = false;
  m_hover = nullptr;
}

void CTreeControl::ItemsRemoving(CTreeItem* subtree) {
  if (!subtree) return;
  if (m_selection && subtree->Contains(m_selection)) {
    m_selection = nullptr;
    repaint();
  }
  if (m_hover && subtree->Contains(m_hover)) m_hover = nullptr;
}

std::vector<CTreeItemInfo>& CTreeControl::GetExpanded() {
  if (m_visibleValid) return m_visible;
  m_visible.clear();
  // Ordinary tree: the lines are those reachable through expanded items.
  if (!m_multiRow) {
    m_root.GetExpandedInfos(m_visible, 0);
  } else if (IsHorizMultirow()) {
    for (int g = 0; g < m_root.GetSize(); ++g) {
      CTreeItem* group = m_root.GetItem(g);
      // In the grouped layout a group's cells are listed even if it is collapsed, and deeper
      // levels are left out.
      m_visible.push_back(CTreeItemInfo{group, 0, 0, 0, 0});
      for (int i = 0; i < group->GetSize(); ++i) m_visible.push_back(CTreeItemInfo{group->GetItem(i), 1, 0, 0, 0});
    }
  } else {
    for (int i = 0; i < m_root.GetSize(); ++i) m_visible.push_back(CTreeItemInfo{m_root.GetItem(i), 0, 0, 0, 0});
  }
  // Set before CalcFullSize, which calls GetExpanded again; with the flag still false the two
  // would call each other without end.
  m_visibleValid = true;
  CalcFullSize();
  OnGotExpanded();
  return m_visible;
}

// The first root item alone decides: if it has children, the root items are treated as groups of
// cells.
bool CTreeControl::IsHorizMultirow() { return m_root.GetSize() > 0 && m_root.GetItem(0)->GetSize() > 0; }

void CTreeControl::CalcFullSize() {
  CDRect* r = GetRect();
  const int width = r->right - r->left;
  CalcFullSize(width);
  // When wrapped lines turn out taller than the view, a scroll bar takes up width, so they are
  // measured a second time for the narrower space.
  if (m_wrap && !m_multiRow && GetFullHeight() > GetClientSize().y) CalcFullSize(width - kBarWidth);
}

void CTreeControl::CalcFullSize(int width) {
  GetExpanded();
  if (!m_multiRow) {
    // When wrapping, w is the fixed width to fit into; otherwise it starts at 0 and grows to the
    // widest line.
    int w = m_wrap ? width : 0, y = 0;
    for (CTreeItemInfo& line : m_visible) {
      CTreeItem* item = line.item;
      line.xOffset = GetItemOffset(item);
      line.y = y;
      // Space beside the text: the indent, 24 on its left and 4 on its right, as in DrawScrolled.
      // An item at depth 2 without an offset needs 2 * 20 + 28 = 68.
      const int t = line.xOffset + line.depth * kLine + 28;
      int lw = 0, lh = 0;
      if (item->painter) {
        // A width of -1 tells the painter that there is no limit.
        item->painter->Measure(this, item, m_wrap ? w - t : -1, lw, lh);
      } else {
        int th = 0;
        MacControlDC::GetTextSize(this, item->text.c_str(), GetItemFont(item), lw, th, false);
        lh = kLine;
        if (!item->description.empty()) {
          // Carries the available width in and the measured width out; it is held at 0 or above
          // for deep items in a narrow view.
          int dw = m_wrap ? std::max(w - t, 0) : 0, dh = 0;
          MacControlDC::GetTextSize(this, item->description.c_str(), 7, dw, dh, m_wrap);
          // One line for the text, then the description and a margin of 4: a description 30 high
          // makes 20 + 30 + 4 = 54.
          lh = kLine + dh + 4;
          lw = std::max(lw, dw);
        }
      }
      y += lh;
      // The bottom is exclusive, being the same number as the top of the next line.
      line.bottom = y;
      if (!m_wrap) w = std::max(w, t + lw);
    }
    SetFullSize(w, y);
    return;
  }
  // These three lists run in parallel with one entry per group; the single-row layout uses just
  // entry 0.
  m_cellWidths.clear();
  m_rowHeights.clear();
  m_rowTops.clear();
  int contentWidth = 0, y = 0;
  auto measure = [&](CTreeItem* item, int& cw, int& rh) {
    int iw = 0, ih = 0;
    // Cells take their size from a painter, so an item without one counts as 0 by 0.
    if (item->painter) item->painter->Measure(this, item, -1, iw, ih);
    cw = std::max(cw, iw);
    rh = std::max(rh, ih);
  };
  if (IsHorizMultirow()) {
    for (int g = 0; g < m_root.GetSize(); ++g) {
      CTreeItem* group = m_root.GetItem(g);
      int cw = 0, rh = 0;
      m_rowTops.push_back(y);
      if (group->IsExpanded()) {
        // All cells of a group share the widest width and the greatest height. Three cells, at
        // most 80 wide and 50 high, make the group 240 wide and 50 + 20 = 70 high with its header.
        for (int i = 0; i < group->GetSize(); ++i) measure(group->GetItem(i), cw, rh);
        y += rh + kLine;
        contentWidth = std::max(contentWidth, cw * group->GetSize());
      } else {
        y += kLine;
      }
      // Pushed for collapsed groups too, with zeros, to keep the indices in step with the groups.
      m_cellWidths.push_back(cw);
      m_rowHeights.push_back(rh);
    }
  } else {
    int cw = 0, rh = 0;
    for (int i = 0; i < m_root.GetSize(); ++i) measure(m_root.GetItem(i), cw, rh);
    m_rowTops.push_back(0);
    m_cellWidths.push_back(cw);
    m_rowHeights.push_back(rh);
    contentWidth = cw * m_root.GetSize();
    y = rh;
  }
  SetFullSize(contentWidth, y);
}

void CTreeControl::SetRect(CDRect* rect) {
  CScrollableView::SetRect(rect);
  // Wrapped lines depend on the width, so a new rectangle means measuring again.
  CalcFullSize();
}

void CTreeControl::SetWrap(bool wrap) {
  m_wrap = wrap;
  if (wrap && !m_multiRow) CalcFullSize();
}

void CTreeControl::SetHoriz(bool multiRow) {
  m_multiRow = multiRow;
  // The layout decides which items are listed, so the cached list cannot be kept.
  m_visibleValid = false;
  CalcFullSize();
}

void CTreeControl::CreateControl(bool update) {
  CScrollableView::CreateControl(update);
  if (m_editor) m_editor->CreateControl(update);
}

CDColor CTreeControl::GetBackgroundColor(ControlDraw* dc) { return dc ? dc->GetScrollBgColor() : CDColor(0); }

// Takes a point in content coordinates, with scrolling already included. For lines, row is the
// index in m_visible and column stays -1; for groups, row is the group's index and column the
// cell.
CTreeItem* CTreeControl::GetItemByPoint(CDPoint* p, int* column, int* row) {
  if (column) *column = -1;
  if (row) *row = -1;
  if (!p) return nullptr;
  GetExpanded();
  if (!m_multiRow) {
    for (int i = 0; i < int(m_visible.size()); ++i)
      if (m_visible[i].y <= p->y && p->y < m_visible[i].bottom) {
        if (row) *row = i;
        return m_visible[i].item;
      }
    return nullptr;
  }
  if (IsHorizMultirow()) {
    for (int g = 0; g < int(m_rowTops.size()) && g < m_root.GetSize(); ++g) {
      // A group covers its header and its row of cells; a collapsed one has a cell height of 0 and
      // so just the header.
      if (!(m_rowTops[g] <= p->y && p->y < m_rowTops[g] + m_rowHeights[g] + kLine)) continue;
      CTreeItem* group = m_root.GetItem(g);
      if (row) *row = g;
      // A hit on the header returns the group itself and leaves column at -1.
      if (p->y < m_rowTops[g] + kLine || !group->IsExpanded()) return group;
      if (m_cellWidths[g] <= 0) return nullptr;
      // Integer division picks the cell: x = 170 with cells 80 wide gives 2. Past the last cell,
      // GetItem returns null although column has been set.
      const int c = p->x / m_cellWidths[g];
      if (column) *column = c;
      // The test for negative x is needed because the division rounds towards zero, so -5 would
      // otherwise land in cell 0.
      return p->x >= 0 ? group->GetItem(c) : nullptr;
    }
    return nullptr;
  }
  if (m_cellWidths.empty() || m_cellWidths[0] == 0 || p->y >= m_rowHeights[0] || p->y < 0 || p->x < 0) return nullptr;
  const int c = p->x / m_cellWidths[0];
  if (column) *column = c;
  if (row) *row = 0;
  return m_root.GetItem(c);
}

void CTreeControl::SetSelection(CTreeItem* item, bool notify, bool final) {
  const bool changed = item != m_selection;
  m_selection = item;
  // Notifies even if the selection stays the same, while the repaint is made only for a real
  // change.
  if (notify) OnSelectionChange(final);
  if (changed) repaint();
}

// Gives -1 for null and for an item hidden inside a collapsed parent.
int CTreeControl::GetExpandedIndex(CTreeItem* item) {
  if (!item) return -1;
  GetExpanded();
  for (int i = 0; i < int(m_visible.size()); ++i)
    if (m_visible[i].item == item) return i;
  return -1;
}

// Moves the selection: kind 0 goes to the previous item, 1 to the next, 2 to the first and 3 to
// the last. If nothing shown is selected, 0 and 1 start at the first item.
void CTreeControl::SelectItem(int kind, bool notify, bool final) {
  auto& list = GetExpanded();
  if (list.empty()) {
    const bool was = m_selection != nullptr;
    m_selection = nullptr;
    if (notify) OnSelectionChange(final);
    if (was) repaint();
    return;
  }
  const int last = int(list.size()) - 1;
  const int a = GetExpandedIndex(m_selection);
  int b = a;
  // Direction in which items that cannot be selected are skipped.
  bool forward = false;
  switch (kind) {
    case 0: b = a == -1 ? 0 : a - 1; break;
    case 1: b = a == -1 ? 0 : a + 1; forward = true; break;
    case 2: b = 0; forward = true; break;
    case 3: b = last; break;
    default: break;
  }
  // At either end the target stays inside the list: going up from index 0 gives -1, which becomes
  // 0 and so the same item again.
  b = std::clamp(b, 0, last);
  CTreeItem* found = nullptr;
  for (int i = b; i >= 0 && i <= last; i += forward ? 1 : -1)
    if (list[i].item->selectable) {
      found = list[i].item;
      break;
    }
  // If no selectable item lies in that direction, the selection stays and nobody is notified.
  if (found && found != m_selection) {
    m_selection = found;
    if (notify) OnSelectionChange(final);
    repaint();
  }
  repaint();
  // The cast picks the overload that takes an item; null there stands for the selection.
  EnsureVisible(static_cast<CTreeItem*>(nullptr));
}

void CTreeControl::EnsureVisible(CTreeItem* item) {
  if (!item) item = m_selection;
  const int index = GetExpandedIndex(item);
  if (index < 0) return;
  const CDPoint pos = GetPos();
  const CDPoint client = GetClientSize();
  if (!m_multiRow) {
    // Scrolls no further than needed. With a view 100 high at position 50, a line from 200 to 260
    // moves it to 160. A line taller than the view is aligned at its top, which is what the
    // minimum below is for.
    CTreeItemInfo const& line = m_visible[index];
    if (line.y < pos.y)
      SetPos(pos.x, line.y);
    else if (line.bottom > pos.y + client.y)
      SetPos(pos.x, std::min(line.bottom - client.y, line.y));
    return;
  }
  // Left and right start at the current position, so that a group header causes no sideways
  // scrolling.
  int top = 0, bottom = 0, left = pos.x, right = pos.x;
  if (IsHorizMultirow()) {
    // In this layout an item is either a group directly under the root or a cell whose parent is
    // the group.
    CTreeItem* group = item->GetParent() == &m_root ? item : item->GetParent();
    int g = 0;
    while (g < m_root.GetSize() && m_root.GetItem(g) != group) ++g;
    if (g >= int(m_rowTops.size())) return;
    top = m_rowTops[g];
    bottom = top + m_rowHeights[g] + kLine;
    if (item != group) {
      int c = 0;
      while (c < group->GetSize() && group->GetItem(c) != item) ++c;
      left = c * m_cellWidths[g];
      right = left + m_cellWidths[g];
    }
  } else if (!m_cellWidths.empty()) {
    int c = 0;
    while (c < m_root.GetSize() && m_root.GetItem(c) != item) ++c;
    top = 0;
    bottom = m_rowHeights[0];
    left = c * m_cellWidths[0];
    right = left + m_cellWidths[0];
  }
  // Each axis follows the same rule as the lines: move just far enough, and prefer the near edge
  // if the item is larger than the view.
  int x = pos.x, y = pos.y;
  if (left < x) x = left;
  else if (right > x + client.x) x = std::min(right - client.x, left);
  if (top < y) y = top;
  else if (bottom > y + client.y) y = std::min(bottom - client.y, top);
  SetPos(x, y);
}

void CTreeControl::toggle(CTreeItem* item) {
  item->SetExpanded(!item->IsExpanded());
  m_visibleValid = false;
  OnExpand();
  repaint();
}

void CTreeControl::MouseUp(CDPoint* point, CDPoint* sp) {
  int column = -1, row = -1;
  CTreeItem* item = GetItemByPoint(sp, &column, &row);
  if (item) {
    // Items without children have no expander to hit.
    if (item->GetSize() > 0) {
      bool expander = false;
      if (m_multiRow) {
        expander = point && point->x < kLine;
      } else if (row >= 0) {
        const int depth = m_visible[row].depth;
        // The expander fills the 20 units at the item's indent, so 40 to 59 at depth 2, matching
        // the box drawn in DrawScrolled.
        expander = depth * kLine <= sp->x && sp->x < depth * kLine + kLine;
      }
      if (expander) {
        // A click on the expander takes the double-click path, so it toggles the item and also
        // calls OnDoubleClick, without changing the selection.
        MouseDblClick(point, sp);
        return;
      }
    }
    if (!item->selectable) return;
    // Command-click on the selected item clears the selection.
    if (item == m_selection && commandHeld()) {
      m_selection = nullptr;
      OnSelectionChange(true);
      repaint();
      return;
    }
    const bool changed = item != m_selection;
    m_selection = item;
    OnSelectionChange(true);
    if (changed) repaint();
    return;
  }
  // A click on empty space clears the selection and reports it as not final, unlike a click on an
  // item.
  const bool had = m_selection != nullptr;
  m_selection = nullptr;
  OnSelectionChange(false);
  if (had) repaint();
}

void CTreeControl::MouseDblClick(CDPoint*, CDPoint* sp) {
  CTreeItem* item = GetItemByPoint(sp, nullptr, nullptr);
  if (item && item->GetSize() > 0) toggle(item);
  // Called even if no item was hit or the item has no children.
  OnDoubleClick();
}

void CTreeControl::MouseMove(CDPoint*, CDPoint* sp) {
  CTreeItem* item = GetItemByPoint(sp, nullptr, nullptr);
  m_hover = item;
  const std::wstring tip = item ? item->text : L"";
  // Set only when the text differs, as this runs for each mouse move.
  if (tip != CGenericControl::GetToolTip(nullptr)) SetToolTip(tip.c_str());
}

void CTreeControl::GetToolTipRect(CDPoint* point, CDRect* rect) {
  if (!rect) return;
  *rect = *GetRect();
  if (!point) return;
  // Works on a copy, so the caller's point is not changed by the conversion to content
  // coordinates.
  CDPoint p = *point;
  CDPoint* sp = GetScrollPoint(&p);
  int column = -1, row = -1;
  CTreeItem* item = GetItemByPoint(sp, &column, &row);
  if (!item) return;
  CDRect d;
  GetDrawRect(&d);
  const CDPoint pos = GetPos();
  if (!m_multiRow) {
    // An item was found, so row is a valid index into the visible lines here.
    CTreeItemInfo const& line = m_visible[row];
    *rect = CDRect(d.top - pos.y + line.y, d.left, d.top - pos.y + line.bottom, d.left + GetClientSize().x);
    return;
  }
  const int top = row >= 0 && row < int(m_rowTops.size()) ? m_rowTops[row] : 0;
  // Without a column the hit is a group header, one line high across the full width.
  if (column < 0) {
    *rect = CDRect(d.top + top - pos.y, d.left, d.top + top - pos.y + kLine, d.right);
  } else {
    const int cw = m_cellWidths[std::max(row, 0)], rh = m_rowHeights[std::max(row, 0)];
    // Cells of a group start one line below its top because of the header; the single row has
    // none.
    const int left = d.left + column * cw - pos.x, t = d.top + top - pos.y + (IsHorizMultirow() ? kLine : 0);
    *rect = CDRect(t, left, t + rh, left + cw);
  }
}

void CTreeControl::OnMouseWheel(CDPoint*, int delta) {
  if (delta == 0) return;
  // With Shift held the wheel moves the selection instead of the view, a positive delta going to
  // the previous item.
  if (shiftHeld()) {
    SelectItem(delta <= 0 ? 1 : 0, true, false);
    return;
  }
  GetExpanded();  // the range follows the current items
  const CDPoint pos = GetPos();
  // The step is fixed at 16; only the sign of delta matters.
  const int step = delta <= 0 ? 16 : -16;
  // Cells wider than the view scroll sideways, everything else vertically.
  if (m_multiRow && GetFullWidth() > GetClientSize().x)
    SetPos(pos.x + step, pos.y);
  else
    SetPos(pos.x, pos.y + step);
  repaint();
}

void CTreeControl::OnMouseHWheel(CDPoint*, int delta) {
  if (delta != 0) SelectItem(delta <= 0 ? 1 : 0, true, false);
}

// Handles macOS key codes: 115 Home, 119 End, 125 Down, 126 Up, 123 Left and 124 Right.
bool CTreeControl::OnKeyDown(int key, int) {
  switch (key) {
    case 115: SelectItem(2, true, false); return true;
    case 119: SelectItem(3, true, false); return true;
    case 125: SelectItem(1, true, false); return true;
    case 126: SelectItem(0, true, false); return true;
    case 123:
    case 124:
      // Left and Right move between cells in the cell layouts; in a tree they collapse and expand
      // the selected item.
      if (m_multiRow) {
        SelectItem(key == 123 ? 0 : 1, true, false);
      } else if (m_selection) {
        m_selection->SetExpanded(key == 124);
        m_visibleValid = false;
        OnExpand();
        repaint();
      }
      // Left and Right count as handled even if nothing is selected.
      return true;
    default:
      return false;
  }
}

void CTreeControl::DrawExpander(MacControlDC* dc, CDRect* rect, bool expanded, CDColor colour) {
  // Triangles given relative to the centre of the box, with the first point repeated at the end to
  // close the outline.
  static const CDPoint down[4] = {CDPoint(-5, -2), CDPoint(5, -2), CDPoint(0, 3), CDPoint(-5, -2)};
  static const CDPoint right[4] = {CDPoint(-2, -5), CDPoint(-2, 5), CDPoint(3, 0), CDPoint(-2, -5)};
  if (!dc || !rect) return;
  const int cx = (rect->left + rect->right) / 2, cy = (rect->top + rect->bottom) / 2;
  CDPoint pts[4];
  for (int i = 0; i < 4; ++i) {
    const CDPoint& q = expanded ? down[i] : right[i];
    pts[i] = CDPoint(cx + q.x, cy + q.y);
  }
  dc->FillPolygon(pts, 4, colour);
  dc->DrawPolygon(pts, 4, colour);
}

// Here x and y are the scroll position. Content at height 100 with y = 40 and a drawing area
// starting at 10 is painted at 10 + 100 - 40 = 70.
void CTreeControl::DrawScrolled(MacControlDC* dc, int x, int y, int width, int height) {
  if (!dc) return;
  GetExpanded();
  CDRect dr;
  GetDrawRect(&dr);
  CDRect d(dr.top, dr.left, dr.top + height, dr.left + width);
  const CDColor B = GetBackgroundColor(dc);
  const CDColor selFill = dc->Darken3DColor(dc->Darken3DColor(dc->Darken3DColor(dc->Darken3DColor(B))));
  const CDColor hoverFill = dc->Combine3DColors(dc->Darken3DColor(B), B, 0.3f);
  const CDColor sep = dc->Darken3DColor(B), sepLight = dc->Lighten3DColor(B);
  const CDColor black = dc->GetBlackColor(), white = dc->GetWhiteColor(), disabled = dc->Darken3DColor(black);
  dc->FillRect(&d, B);
  const bool enabled = IsEnabled();
  // Items may share a painter, so each one used gets a single BeginPaint on first use and one
  // EndPaint when all is drawn.
  std::vector<CTreeItemPainter*> begun;
  auto begin = [&](CTreeItemPainter* p) {
    if (std::find(begun.begin(), begun.end(), p) == begun.end()) {
      p->BeginPaint();
      begun.push_back(p);
    }
  };
  auto colours = [&](CTreeItem* item, CDColor& c, CDColor& shadow) {
    c = !enabled ? disabled : (item == m_selection ? white : black);
    shadow = !enabled ? disabled : (c == white ? black : white);
  };
  if (!m_multiRow) {
    for (std::size_t i = 0; i < m_visible.size(); ++i) {
      CTreeItemInfo const& line = m_visible[i];
      // Lines wholly outside the view are skipped.
      if (!(line.y - y < height && line.bottom - y >= 0)) continue;
      CTreeItem* item = line.item;
      const int T = d.top + line.y - y, U = d.top + line.bottom - y;
      // A header is set off by a two-tone line above it, except at the very top of the list.
      if (item->header && i > 0) {
        CDPoint a(d.left, T), b(d.right, T), a1(d.left, T + 1), b1(d.right, T + 1);
        dc->DrawLine(&a, &b, sep);
        dc->DrawLine(&a1, &b1, sepLight);
      }
      CDRect band(T, d.left, U, d.right);
      if (item == m_selection)
        dc->FillRect(&band, selFill);
      else if (item == m_hover)
        dc->FillRect(&band, hoverFill);
      // The margins of 24 and 4 add up to the 28 allowed for in CalcFullSize, so the widest line
      // just fits.
      CDRect textRect(T, d.left - x + line.depth * kLine + line.xOffset + 24, U, d.left - x + GetFullWidth() - 4);
      CDColor c, shadow;
      colours(item, c, shadow);
      if (item->painter) {
        begin(item->painter);
        item->painter->Draw(this, item, dc, &textRect, c, shadow, dc->Lighten3DColor(c));
      } else {
        CDRect first(textRect.top, textRect.left, textRect.top + kLine, textRect.right);
        dc->DrawTextAlign(item->text.c_str(), GetItemFont(item), &first, c, 0, item->header && enabled, shadow, false, 0);
        if (!item->description.empty()) {
          CDRect desc(textRect.top + kLine, textRect.left, textRect.bottom, textRect.right);
          dc->DrawTextAlign(item->description.c_str(), 7, &desc, dc->Lighten3DColor(c), 0, false, 0, true, 0);
        }
      }
      if (item->GetSize() > 0) {
        CDRect box(T, d.left + line.depth * kLine - x, U, d.left + line.depth * kLine - x + kLine);
        DrawExpander(dc, &box, item->IsExpanded(), c);
      }
    }
  } else {
    auto cell = [&](CTreeItem* item, CDRect r) {
      if (item == m_selection)
        dc->FillRect(&r, selFill);
      else if (item == m_hover)
        dc->FillRect(&r, hoverFill);
      // A cell without a painter shows nothing but its selection or hover colour.
      if (!item->painter) return;
      CDColor c, shadow;
      colours(item, c, shadow);
      begin(item->painter);
      item->painter->Draw(this, item, dc, &r, c, shadow, dc->Lighten3DColor(c));
    };
    if (IsHorizMultirow()) {
      for (int g = 0; g < m_root.GetSize() && g < int(m_rowTops.size()); ++g) {
        CTreeItem* group = m_root.GetItem(g);
        const int T = d.top + m_rowTops[g] - y;
        // The header is tested apart from its cells, since the cells may be in view while the
        // header is scrolled out.
        if (T - d.top < height && T + kLine - d.top >= 0) {
          if (g > 0) {
            CDPoint a(d.left, T), b(d.right, T), a1(d.left, T + 1), b1(d.right, T + 1);
            dc->DrawLine(&a, &b, sep);
            dc->DrawLine(&a1, &b1, sepLight);
          }
          CDColor c, shadow;
          colours(group, c, shadow);
          CDRect box(T, d.left - x, T + kLine, d.left - x + kLine);
          DrawExpander(dc, &box, group->IsExpanded(), c);
          CDRect t(T, d.left - x + 24, T + kLine, d.right);
          dc->DrawTextAlign(group->text.c_str(), GetItemFont(group), &t, c, 0, false, 0, false, 0);
        }
        if (!group->IsExpanded()) continue;
        const int top = T + kLine, cw = m_cellWidths[g], rh = m_rowHeights[g];
        if (top - d.top >= height || top + rh - d.top < 0) continue;
        for (int k = 0; k < group->GetSize(); ++k)
          cell(group->GetItem(k), CDRect(top, d.left + k * cw - x, top + rh, d.left + k * cw - x + cw));
      }
    } else if (!m_cellWidths.empty()) {
      const int cw = m_cellWidths[0], rh = m_rowHeights[0];
      for (int k = 0; k < m_root.GetSize(); ++k)
        cell(m_root.GetItem(k), CDRect(d.top - y, d.left + k * cw - x, d.top - y + rh, d.left + k * cw - x + cw));
    }
  }
  for (CTreeItemPainter* p : begun) p->EndPaint();
}

// Field 0 edits the text and 1 the description; another number opens an empty editor whose
// contents EndEditItem does not store. Refused without a selection or while an edit is running.
bool CTreeControl::StartEditItem(int field) {
  if (!m_selection || m_editingField != -1 || !m_editor) return false;
  m_editingField = field;
  m_editor->SetText(field == 0 ? m_selection->text.c_str() : field == 1 ? m_selection->description.c_str() : L"");
  CDRect* own = GetRect();
  // The whole tree area serves as a fallback if the selected item is not among the shown ones.
  CDRect r = *own;
  const int index = GetExpandedIndex(m_selection);
  if (index >= 0) {
    CTreeItemInfo const& line = m_visible[index];
    const CDPoint pos = GetPos();
    // Converts from content to parent coordinates: line.y 60, tree top 100 and scroll position 20
    // give 140. The description starts one line further down.
    int top = line.y + own->top + (field == 1 ? kLine : 0) - pos.y;
    top = std::clamp<int>(top, own->top, own->bottom);
    r.top = top;
    // One line high for the text, 60 for the description.
    r.bottom = top + kLine + (field == 1 ? 40 : 0);
    r.left = std::max<int>(own->left + line.depth * kLine + line.xOffset - pos.x + 24, own->left);
    r.right = own->left + GetClientSize().x;
  }
  m_editor->SetRect(&r);
  m_editor->ShowControl(true);
  // Focus comes last, when the editor is in place and visible.
  m_editor->SetFocus();
  return true;
}

void CTreeControl::EndEditItem(bool cancel) {
  // Does nothing unless an edit is running, so repeated calls are harmless.
  if (!m_editor || !m_editor->IsVisible() || m_editingField == -1) return;
  if (!cancel && m_selection) {
    wchar_t buffer[1025] = {};
    // The size is passed in bytes, as GetControlText expects; up to 1024 characters fit before the
    // terminator.
    m_editor->GetControlText(buffer, int(sizeof buffer));
    std::wstring* target = m_editingField == 0 ? &m_selection->text : m_editingField == 1 ? &m_selection->description : nullptr;
    if (target) {
      // The new text is stored before OnEditItem is asked, so the handler sees it in the item; the
      // old one is kept for a refusal.
      const std::wstring old = *target;
      *target = buffer;
      if (!OnEditItem(m_editingField)) {
        *target = old;
        // After a refusal the editor stays open with the typed text, and the edit is still
        // running.
        return;
      }
      // The text was changed directly, without the item's own notification, so the cached sizes
      // must be dropped here.
      m_visibleValid = false;
      repaint();
    }
  }
  // Reset before the editor is hidden: if hiding takes the focus away, OnFocus calls this method
  // again and the check at its top ends that call.
  m_editingField = -1;
  m_editor->ShowControl(false);
  SetFocus();
}

VT_NAMESPACE_END
