// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/context_menu.h"

#include <cwctype>

#include "platform/appkit.h"
#include "platform/utf8.h"
#include "toolkit/control.h"

// Builds popup menus as plain lists of items, shows them through the platform and reports the id
// of the chosen item. Callers edit a CContextMenu by item id, and ShowMenu displays a copy and
// follows the returned index path back to an item. A CContextMenuProvider builds its menu on first
// use, keeps it for later calls and is shared by reference count, deleting itself on the last
// Release.
VT_NAMESPACE_BEGIN

namespace ak = vtplatform::appkit;

std::map<std::wstring, CContextMenuProvider*> CContextMenuGlobalsInternal::providers;

namespace {

std::string narrow(const wchar_t* text) { return text ? vtplatform::unicode::Utf8FromWide(text) : std::string(); }

// Looks at the top level only, so items inside submenus cannot be changed by id. With duplicate
// ids the first one wins. The pointer is good until the list is next changed.
ak::MenuItem* findItem(std::vector<ak::MenuItem>* items, int id) {
  if (!items) return nullptr;
  for (auto& item : *items)
    if (!item.separator && item.tag == id) return &item;
  return nullptr;
}

}  // namespace

CContextMenu::CContextMenu() { CreateMenu(); }
CContextMenu::~CContextMenu() { DestroyMenu(); }

void CContextMenu::CreateMenu() {
  if (!m_items) m_items = std::make_unique<std::vector<ak::MenuItem>>();
}

void CContextMenu::DestroyMenu() { m_items.reset(); }

void CContextMenu::AddItem(const wchar_t* text, int id, int modifiers, int key, const wchar_t*) {
  if (!m_items) return;
  ak::MenuItem item;
  item.title = narrow(text);
  item.tag = id;
  if (key > 0 && key <= 0x10FFFF) {
    // The '=' key is shown as '+', and letters are lowered.
    const wchar_t k = key == '=' ? L'+' : static_cast<wchar_t>(std::towlower(static_cast<wint_t>(key)));
    const wchar_t one[2] = {k, 0};
    item.keyEquivalent = narrow(one);
  }
  // The modifiers are bits that add up: 5 means Shift and Command.
  if (modifiers & 1) item.modifierMask |= ak::kShiftKey;
  if (modifiers & 2) item.modifierMask |= ak::kOptionKey;
  if (modifiers & 4) item.modifierMask |= ak::kCommandKey;
  m_items->push_back(std::move(item));
}

void CContextMenu::AddSeparator() {
  if (!m_items) return;
  ak::MenuItem item;
  item.separator = true;
  m_items->push_back(std::move(item));
}

void CContextMenu::AddSubMenu(const wchar_t* text, CContextMenu* menu) {
  if (!m_items) return;
  ak::MenuItem item;
  item.title = narrow(text);
  // The submenu's items are copied as they are now, so later changes to that menu do not show up
  // here, and the caller keeps ownership of it.
  if (menu && menu->m_items) item.submenu = *menu->m_items;
  m_items->push_back(std::move(item));
}

void CContextMenu::RemoveAll() {
  // CreateMenu keeps a list that already exists, so the old one has to go first.
  DestroyMenu();
  CreateMenu();
}

int CContextMenu::GetItemCount() { return m_items ? static_cast<int>(m_items->size()) : 0; }

int CContextMenu::GetItemID(int index) {
  if (!m_items || index < 0 || index >= static_cast<int>(m_items->size())) return 0;
  return (*m_items)[static_cast<std::size_t>(index)].tag;
}

void CContextMenu::CheckItem(int id, bool on) {
  if (ak::MenuItem* item = findItem(m_items.get(), id)) item->checked = on;
}

void CContextMenu::EnableItem(int id, bool on) {
  if (ak::MenuItem* item = findItem(m_items.get(), id)) item->enabled = on;
}

void CContextMenu::SetItemText(int id, const wchar_t* text) {
  if (ak::MenuItem* item = findItem(m_items.get(), id)) item->title = narrow(text);
}

// Returns the chosen item's id, or 0 when nothing usable was chosen, so an item with id 0 cannot
// be told from no choice.
int CContextMenu::ShowMenu(CGenericControl* control, CDPoint* point) {
  if (!m_items) return 0;
  ak::MenuRequest request;
  request.items = *m_items;  // the shown copy
  if (control) {
    request.window = control->GetWindowHandle();
    ak::Point at{point ? double(point->x) : 0, point ? double(point->y) : 0};
    // The point is relative to the control's view, while the request is placed in the window, so
    // the view's offset is added.
    if (ak::View* view = control->GetControlHandle()) {
      const ak::Rect f = view->frameInContent();
      at = {at.x + f.x, at.y + f.y};
    }
    request.location = at;
  }
  const ak::MenuChoice choice = ak::Application::shared().popUpMenu(request);
  const std::vector<ak::MenuItem>* level = &request.items;
  const ak::MenuItem* chosen = nullptr;
  // The choice is a path of indexes, one for each menu level: 2 then 0 means the first entry in
  // the submenu of the third item. An empty path leaves nothing chosen.
  for (std::size_t index : choice) {
    if (!level || index >= level->size()) return 0;
    chosen = &(*level)[index];
    level = &chosen->submenu;
  }
  if (!chosen || chosen->separator || !chosen->enabled || !chosen->submenu.empty()) return 0;
  return chosen->tag;
}

CContextMenuProvider::~CContextMenuProvider() {
  delete m_menu;
  m_menu = nullptr;
}

CContextMenu* CContextMenuProvider::GetMenu() {
  if (!m_menu) {
    // The member is set before FillMenu runs, so a nested GetMenu call would return this menu and
    // not build a second one.
    m_menu = new CContextMenu();
    FillMenu(m_menu);
  }
  return m_menu;
}

// The last reference removes the provider from the global map before deleting it, so that entry
// cannot be left dangling. A caller must not use the provider after giving up its reference.
void CContextMenuProvider::Release() {
  const int was = m_refCount--;
  if (was != 1) return;
  auto& map = CContextMenuGlobalsInternal::providers;
  for (auto it = map.begin(); it != map.end(); ++it)
    if (it->second == this) {
      map.erase(it);
      break;
    }
  delete this;
}

VT_NAMESPACE_END
