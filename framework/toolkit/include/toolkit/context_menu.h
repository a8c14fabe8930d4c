// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Pop-up menus: items with command ids, key equivalents, check marks,
// enabled states and sub-menus, shown at a point of a control; the window
// layer's backend runs the menu and answers the chosen item. A provider
// builds a control's menu on first use and is reference-counted.
//
// Main thread only.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/namespace.h"
#include "toolkit/geometry.h"

namespace vtplatform::appkit {
struct MenuItem;
}

VT_NAMESPACE_BEGIN

class CGenericControl;

class CContextMenu {
 public:
  CContextMenu();
  virtual ~CContextMenu();
  CContextMenu(CContextMenu const&) = delete;
  CContextMenu& operator=(CContextMenu const&) = delete;

  // `modifiers`: bit 0 Shift, bit 1 Option, bit 2 Command; `key` a
  // character, shown in lower case ('=' as '+'); 0 for none. `extra` is
  // not used.
  virtual void AddItem(const wchar_t* text, int id, int modifiers, int key, const wchar_t* extra);
  virtual void AddSeparator();
  // An item whose sub-menu is a copy of `menu`'s items as they are now.
  virtual void AddSubMenu(const wchar_t* text, CContextMenu* menu);
  virtual void RemoveAll();
  virtual int GetItemCount();
  // 0 for an index outside the items.
  virtual int GetItemID(int index);
  // The first item with the id; none: no change.
  virtual void CheckItem(int id, bool on);
  virtual void EnableItem(int id, bool on);
  virtual void SetItemText(int id, const wchar_t* text);

  void CreateMenu();
  void DestroyMenu();
  // Shows the menu at a point of the control (its own coordinates); the
  // chosen item's id, 0 when nothing was chosen or there is no menu.
  int ShowMenu(CGenericControl* control, CDPoint* point);

  // The platform menu; null after DestroyMenu.
  std::vector<vtplatform::appkit::MenuItem> const* PlatformMenu() const { return m_items.get(); }

 private:
  std::unique_ptr<std::vector<vtplatform::appkit::MenuItem>> m_items;
};

class CContextMenuProvider {
 public:
  CContextMenuProvider() = default;
  virtual ~CContextMenuProvider();
  CContextMenuProvider(CContextMenuProvider const&) = delete;
  CContextMenuProvider& operator=(CContextMenuProvider const&) = delete;

  // Creates and fills the menu on the first call.
  CContextMenu* GetMenu();
  void AddRef() { ++m_refCount; }
  // When the count drops from 1 to 0 the provider leaves the name map and
  // deletes itself.
  void Release();
  int GetRefCount() const { return m_refCount; }

 protected:
  virtual void FillMenu(CContextMenu* menu) = 0;

 private:
  CContextMenu* m_menu = nullptr;
  int m_refCount = 0;
};

struct CContextMenuGlobalsInternal {
  static std::map<std::wstring, CContextMenuProvider*> providers;
};

VT_NAMESPACE_END
