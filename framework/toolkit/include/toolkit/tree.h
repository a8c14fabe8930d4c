// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A tree of items shown as an indented list of lines with expander
// triangles (or, in the multi-row mode, as rows of cells drawn by item
// painters): selection by mouse and keys, expanding and collapsing,
// vertical scrolling, the hovered item's text as tool tip and in-place
// editing of an item's text. Removing items clears a selection or hover
// that pointed into them. Main thread only.

#include <list>
#include <string>
#include <vector>

#include "foundation/namespace.h"
#include "toolkit/scrollable_view.h"
#include "toolkit/static_widgets.h"

VT_NAMESPACE_BEGIN

class CTreeControl;
class CTreeItem;

class CTreeItemPainter {
 public:
  virtual void Measure(CTreeControl* control, CTreeItem* item, int maxWidth, int& width, int& height) = 0;
  virtual void Draw(CTreeControl* control, CTreeItem* item, MacControlDC* dc, CDRect* textRect, CDColor text,
                    CDColor shadow, CDColor light) = 0;
  virtual void BeginPaint() {}
  virtual void EndPaint() {}

 protected:
  ~CTreeItemPainter() = default;
};

class CTreeItemFinder {
 public:
  virtual bool Matches(CTreeItem* item) = 0;

 protected:
  ~CTreeItemFinder() = default;
};

struct CTreeItemInfo {
  CTreeItem* item = nullptr;
  int depth = 0;
  int y = 0;
  int bottom = 0;
  int xOffset = 0;
};

class CTreeItem {
 public:
  CTreeItem(CTreeControl* control, CTreeItem* parent) : m_control(control), m_parent(parent) {}
  CTreeItem(CTreeItem const&) = delete;
  CTreeItem& operator=(CTreeItem const&) = delete;

  CTreeItem* Add(const wchar_t* text, void* data);
  // A direct child and its subtree; other pointers are ignored.
  void Remove(CTreeItem* child);
  void Clear();
  void SetExpanded(bool expanded);
  bool IsExpanded() const { return m_expanded; }
  int GetSize() const { return static_cast<int>(m_children.size()); }
  CTreeItem* GetItem(int index);
  CTreeItem* Find(CTreeItemFinder* finder);
  void FindChecked(std::vector<CTreeItem*>& out, bool leavesOnly);
  void GetExpandedInfos(std::vector<CTreeItemInfo>& out, int depth);
  // This item or one below it is `item`.
  bool Contains(CTreeItem const* item) const;

  void* data = nullptr;
  bool selectable = true;
  bool header = false;
  CTreeItemPainter* painter = nullptr;
  int checkState = 0;
  std::wstring text;
  std::wstring description;

  CTreeControl* GetControl() const { return m_control; }
  CTreeItem* GetParent() const { return m_parent; }

 private:
  void changed();
  CTreeControl* m_control;
  CTreeItem* m_parent;
  std::list<CTreeItem> m_children;
  bool m_expanded = false;
};

class CTreeControlEditBox : public CTextBox {
 public:
  CTreeControlEditBox(CGenericControl* parent, CTreeControl* tree);
  ~CTreeControlEditBox() override = default;
  bool OnKeyDown(int key, int modifiers) override;
  void OnFocus(bool focus) override;

 private:
  CTreeControl* m_tree;
};

class CTreeControl : public CScrollableView {
 public:
  CTreeControl(CGenericControl* parent, const wchar_t* text, bool wrap, bool multiRow);
  // Deletes the editor, then the items.
  ~CTreeControl() override;

  virtual void OnSelectionChange(bool final) {}
  virtual void OnExpand() {}
  virtual void OnDoubleClick() {}
  virtual void OnGotExpanded() {}
  virtual bool OnEditItem(int field) { return true; }
  virtual int GetItemOffset(CTreeItem*) { return 0; }
  virtual CDFont GetItemFont(CTreeItem*) { return 3; }

  void SetRect(CDRect* rect) override;
  const wchar_t* GetToolTip(CDPoint*) override { return CGenericControl::GetToolTip(nullptr); }
  void GetToolTipRect(CDPoint* point, CDRect* rect) override;
  void CreateControl(bool update) override;
  bool CanHaveFocus() override { return true; }
  CDColor GetBackgroundColor(ControlDraw* dc) override;
  void OnMouseWheel(CDPoint* point, int delta) override;
  void OnMouseHWheel(CDPoint* point, int delta) override;
  bool OnKeyDown(int key, int modifiers) override;
  bool IsColorManaged() override { return true; }
  void DrawScrolled(MacControlDC* dc, int x, int y, int width, int height) override;
  void MouseUp(CDPoint* point, CDPoint* scrollPoint) override;
  void MouseMove(CDPoint* point, CDPoint* scrollPoint) override;
  void MouseLeave() override { m_hover = nullptr; }
  void MouseDblClick(CDPoint* point, CDPoint* scrollPoint) override;

  CTreeItem* GetRoot() { return &m_root; }
  void ItemsChanged();
  void ItemsExpanded() { OnExpand(); }
  // A subtree is going away: a selection or hover inside it is cleared.
  void ItemsRemoving(CTreeItem* subtree);
  std::vector<CTreeItemInfo>& GetExpanded();
  void CalcFullSize();
  void CalcFullSize(int width);
  void SetWrap(bool wrap);
  void SetHoriz(bool multiRow);
  bool IsHorizMultirow();
  CTreeItem* GetItemByPoint(CDPoint* scrollPoint, int* column, int* row);
  void SetSelection(CTreeItem* item, bool notify, bool final);
  CTreeItem* GetSelection() const { return m_selection; }
  CTreeItem* GetHoverItem() const { return m_hover; }
  void SelectItem(int kind, bool notify, bool final);
  int GetExpandedIndex(CTreeItem* item);
  void EnsureVisible(CTreeItem* item);
  using CGenericControl::EnsureVisible;
  bool StartEditItem(int field);
  void EndEditItem(bool cancel);
  CTreeControlEditBox* GetEditor() const { return m_editor; }
  int GetEditingField() const { return m_editingField; }
  static void DrawExpander(MacControlDC* dc, CDRect* rect, bool expanded, CDColor colour);

 private:
  void repaint() { RedrawControl(true, false); }
  void toggle(CTreeItem* item);
  std::vector<CTreeItemInfo> m_visible;
  CTreeItem m_root;
  CTreeItem* m_selection = nullptr;
  CTreeItem* m_hover = nullptr;
  bool m_wrap;
  bool m_multiRow;
  std::vector<int> m_cellWidths, m_rowHeights, m_rowTops;
  bool m_visibleValid = false;
  CTreeControlEditBox* m_editor = nullptr;
  int m_editingField = -1;
};

VT_NAMESPACE_END
