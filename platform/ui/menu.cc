// Menus: bars and popups as trees of entries, owned by the thread that made them.
#include "platform/ui/internal/manager.h"

namespace qelui::internal {

// Menus belong to the thread that made them; a handle unknown to this thread, or destroyed, gives
// null.
Menu* menu(HMENU h) {
  auto& m = thread().menus;
  auto it = m.find(h);
  return it == m.end() ? nullptr : it->second.get();
}

// Submenus are destroyed first, and any dialog using this menu as its bar is left with none.
void destroyMenu(HMENU h) {
  Menu* m = menu(h);
  if (!m) return;
  for (const Menu::Entry& e : m->entries)
    if (e.sub) destroyMenu(e.sub);
  for (auto& [handle, w] : thread().windows)
    if (w->isDialog && w->menu == h) w->menu = nullptr;
  thread().menus.erase(h);
}

// Depth-first, in entry order: a popup's contents are searched in place of the popup itself, and
// the first match wins.
Menu::Entry* findCommand(HMENU h, UINT id) {
  Menu* m = menu(h);
  if (!m) return nullptr;
  for (Menu::Entry& e : m->entries) {
    if (e.sub) {
      if (Menu::Entry* found = findCommand(e.sub, id)) return found;
    } else if (!(e.flags & MF_SEPARATOR) && e.id == id) {
      return &e;
    }
  }
  return nullptr;
}

// Grayed covers both MF_GRAYED and MF_DISABLED; popups are described with their contents nested.
std::vector<MenuItemState> describeMenu(HMENU h) {
  std::vector<MenuItemState> out;
  Menu* m = menu(h);
  if (!m) return out;
  for (const Menu::Entry& e : m->entries) {
    MenuItemState s;
    s.text = e.text;
    s.id = e.id;
    s.separator = (e.flags & MF_SEPARATOR) != 0;
    s.popup = e.sub != nullptr;
    s.grayed = (e.flags & (MF_GRAYED | MF_DISABLED)) != 0;
    s.checked = (e.flags & MF_CHECKED) != 0;
    if (e.sub) s.items = describeMenu(e.sub);
    out.push_back(std::move(s));
  }
  return out;
}

namespace {

HMENU newMenu(bool popup) {
  auto m = std::make_unique<Menu>();
  m->handle = reinterpret_cast<HMENU>(newHandleValue());
  m->popup = popup;
  HMENU h = m->handle;
  thread().menus[h] = std::move(m);
  return h;
}

// The entry an item argument names (by command, searching popups, or by position).
Menu::Entry* entry(HMENU h, UINT item, UINT flags) {
  if (flags & MF_BYPOSITION) {
    Menu* m = menu(h);
    if (!m || item >= m->entries.size()) return nullptr;
    return &m->entries[item];
  }
  return findCommand(h, item);
}

// A submenu is built before it is appended, so AppendMenuA finds it as a known menu.
void build(HMENU h, const std::vector<MenuTemplateItem>& items) {
  for (const MenuTemplateItem& i : items) {
    if (i.flags & MF_POPUP) {
      HMENU sub = CreatePopupMenu();
      build(sub, i.items);
      AppendMenuA(h, i.flags, reinterpret_cast<UINT_PTR>(sub), i.text.c_str());
    } else {
      AppendMenuA(h, i.flags, i.id, i.text.c_str());
    }
  }
}

}  // namespace

}  // namespace qelui::internal

using namespace qelui::internal;

HMENU CreateMenu() { return newMenu(false); }
HMENU CreatePopupMenu() { return newMenu(true); }

// A popup item must name a known menu other than this one; a separator keeps neither id nor text.
BOOL AppendMenuA(HMENU h, UINT flags, UINT_PTR item, LPCSTR text) {
  Menu* m = menu(h);
  if (!m) return FALSE;
  Menu::Entry e;
  e.flags = flags;
  if (flags & MF_POPUP) {
    e.sub = reinterpret_cast<HMENU>(item);
    if (!menu(e.sub) || e.sub == h) return FALSE;
  } else if (!(flags & MF_SEPARATOR)) {
    e.id = static_cast<UINT>(item);
  }
  if (!(flags & MF_SEPARATOR)) e.text = text ? text : "";
  m->entries.push_back(std::move(e));
  return TRUE;
}

// A null instance means the running executable; null when no template matches the name.
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name) {
  if (!instance) instance = GetModuleHandleA(nullptr);
  qelui::MenuTemplate t;
  if (!qelui::findMenuTemplate(instance, name, &t)) return nullptr;
  HMENU h = CreateMenu();
  build(h, t.items);
  return h;
}

// A null menu removes the bar; only dialogs take one.
BOOL SetMenu(HWND w, HMENU h) {
  Window* d = window(w);
  if (!d || !d->isDialog || (h && !menu(h))) return FALSE;
  d->menu = h;
  return TRUE;
}

HMENU GetMenu(HWND w) {
  Window* d = window(w);
  return d && d->isDialog ? d->menu : nullptr;
}

// Returns the previous gray and disabled bits, or -1 when no entry matches; for example, graying
// an enabled item returns 0. Other bits in flags are ignored.
UINT EnableMenuItem(HMENU h, UINT item, UINT flags) {
  Menu::Entry* e = entry(h, item, flags);
  if (!e) return static_cast<UINT>(-1);
  const UINT previous = e->flags & (MF_GRAYED | MF_DISABLED);
  e->flags = (e->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return previous;
}

// Returns the previous MF_CHECKED bit, or -1 when no entry matches.
DWORD CheckMenuItem(HMENU h, UINT item, UINT flags) {
  Menu::Entry* e = entry(h, item, flags);
  if (!e) return static_cast<DWORD>(-1);
  const DWORD previous = e->flags & MF_CHECKED;
  e->flags = (e->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return previous;
}

UINT GetMenuState(HMENU h, UINT item, UINT flags) {
  Menu::Entry* e = entry(h, item, flags);
  if (!e) return static_cast<UINT>(-1);
  return e->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
}

int GetMenuItemCount(HMENU h) {
  Menu* m = menu(h);
  return m ? static_cast<int>(m->entries.size()) : -1;
}

// A popup entry has no command, so it gives -1, as a bad position does.
UINT GetMenuItemID(HMENU h, int position) {
  Menu* m = menu(h);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->entries.size()) return static_cast<UINT>(-1);
  const Menu::Entry& e = m->entries[static_cast<size_t>(position)];
  return e.sub ? static_cast<UINT>(-1) : e.id;
}

// Null for an entry that is not a popup.
HMENU GetSubMenu(HMENU h, int position) {
  Menu* m = menu(h);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->entries.size()) return nullptr;
  return m->entries[static_cast<size_t>(position)].sub;
}

BOOL DrawMenuBar(HWND w) {
  // Backends read the menu state afresh before every question; nothing to flush.
  Window* d = window(w);
  return d && d->isDialog ? TRUE : FALSE;
}

// FALSE for a handle this thread does not know.
BOOL DestroyMenu(HMENU h) {
  if (!menu(h)) return FALSE;
  destroyMenu(h);
  return TRUE;
}
