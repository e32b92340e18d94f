// Shell_NotifyIconA: the layer's own icon on an XEmbed tray (xembed_icon.cpp), Qt's
// QSystemTrayIcon on a StatusNotifierItem host (and on XEmbed trays the layer does not
// draw on), the console line "tray: <icon> <tip>" where the desktop has no notification area.
//
// Both report presses, not releases: Trigger on the press, DoubleClick on a
// second press within the double-click time (XEmbed hosts only), Context on
// the right press. They become the mouse messages a Win32 tray delivers.
//
// A notification area may come after the program (a panel started later) or
// restart. The icon's path is picked when the icon is made, so the layer makes
// it again when a host appears or an XEmbed tray's manager changes, as Win32
// programs add their icon again when the task bar is recreated; a StatusNotifierItem
// watcher that (re)appears is seen on the session bus. With no area on a real display
// the layer waits for one by events (area_watch.cpp); offscreen it never can appear.
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "internal.h"
#include "shell/balloon.h"
#include "shell/notification_area.h"
#include "shell/xembed_icon.h"
#include "testing.h"
#include "user/icon_handle.h"
#include "user/menu_export.h"

namespace layer {
namespace {

struct TrayEntry {
  NOTIFYICONDATAA data{};
  int iconNumber = 0;
  std::string tip;
  QIcon icon;
  // Every size the face is drawn in: the layer's own icon shows the one its room fits. A StatusNotifierItem
  // offers those up to its host's size (hosts fit the largest pixmap to their size), or the asked size alone
  // where the host does not say its size.
  QIcon sizes;
  int itemHostSize = 0;
  qint64 exportedFace = 0;  // the icon's key of the face the item offers
  // Both null while the console stands in.
  std::unique_ptr<XEmbedIcon> xicon;
  std::unique_ptr<QSystemTrayIcon> qicon;
  // The menu a StatusNotifierItem host draws itself (com.canonical.dbusmenu), filled each time it opens.
  std::unique_ptr<QMenu> menu;
};

bool InArea(const TrayEntry& entry) { return entry.xicon || entry.qicon; }

using EntryKey = std::pair<HWND, UINT>;

std::map<EntryKey, TrayEntry>& Entries() {
  static std::map<EntryKey, TrayEntry> entries;
  return entries;
}

void PostMouse(const NOTIFYICONDATAA& data, UINT mouseMessage) {
  if (data.uFlags & NIF_MESSAGE)
    w32::PostMessageA(data.hWnd, data.uCallbackMessage, data.uID, static_cast<LPARAM>(mouseMessage));
}

void OnActivated(EntryKey key, QSystemTrayIcon::ActivationReason reason) {
  auto it = Entries().find(key);
  if (it == Entries().end()) return;
  const NOTIFYICONDATAA& data = it->second.data;
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      PostMouse(data, WM_LBUTTONDOWN);
      PostMouse(data, WM_LBUTTONUP);
      break;
    case QSystemTrayIcon::DoubleClick:
      PostMouse(data, WM_LBUTTONDBLCLK);
      PostMouse(data, WM_LBUTTONUP);
      break;
    case QSystemTrayIcon::Context:
      PostMouse(data, WM_RBUTTONDOWN);
      break;
    default:
      break;
  }
}

void ShowInConsole(const TrayEntry& entry) {
  ConsoleLine("tray: " + std::to_string(entry.iconNumber) + " " + OneLine(entry.tip.c_str()));
}

// The host opens the item's menu without a call the program sees: the program is sent its right press then,
// and the menu it gives TrackPopupMenu (none while a dialog is open) is what the host shows.
void AskForMenu(EntryKey key) {
  auto it = Entries().find(key);
  if (it == Entries().end() || !it->second.menu) return;
  const NOTIFYICONDATAA data = it->second.data;
  const bool filled = ExportNextPopupMenu(*it->second.menu, [&data] {
    if (data.uFlags & NIF_MESSAGE)
      w32::SendMessageA(data.hWnd, data.uCallbackMessage, data.uID, static_cast<LPARAM>(WM_RBUTTONDOWN));
  });
  // None while a dialog is open: asked again once it closes, so that the host holds the items before its next
  // press (a menu it shows does not take items that come while it is open).
  if (!filled) AfterModalLoops([key] { AskForMenu(key); });
}

QIcon ItemFace(TrayEntry& entry) {
  entry.exportedFace = entry.icon.cacheKey();
  QIcon fitting;
  for (QSize size : entry.sizes.availableSizes())
    if (size.width() <= entry.itemHostSize) fitting.addPixmap(entry.sizes.pixmap(size, 1.0));
  return fitting.isNull() ? entry.icon : fitting;
}

void ShowInArea(EntryKey key, TrayEntry& entry) {
  auto clicked = [key](QSystemTrayIcon::ActivationReason reason) { OnActivated(key, reason); };
  const bool itemHost = StatusNotifierHostPresent();
  if (!itemHost) entry.xicon = XEmbedIcon::Dock(entry.sizes, FromAnsi(entry.tip.c_str()), clicked);
  if (entry.xicon) return;
  entry.itemHostSize = itemHost ? ItemHostIconSize() : 0;
  entry.qicon = std::make_unique<QSystemTrayIcon>(ItemFace(entry));
  QObject::connect(entry.qicon.get(), &QSystemTrayIcon::activated, clicked);
  // Only an item's host reads the menu; a tray that Qt draws on itself would open it beside the program's own.
  if (itemHost) {
    entry.menu = std::make_unique<QMenu>();
    QObject::connect(entry.menu.get(), &QMenu::aboutToShow, [key] { AskForMenu(key); });
    entry.qicon->setContextMenu(entry.menu.get());
    // Hosts such as xfce4-panel open the item's menu only when it already holds items (else they show their
    // own) and say "about to show" only then: the items are asked for once ahead, back in the message loop.
    QTimer::singleShot(0, entry.menu.get(), [key] { AskForMenu(key); });
  }
  entry.qicon->setToolTip(FromAnsi(entry.tip.c_str()));
  entry.qicon->show();
}

// Moves every entry to the notification area, or to the console when it went away.
void Rehome(bool inArea) {
  for (auto& [key, entry] : Entries()) {
    entry.xicon.reset();
    entry.qicon.reset();
    entry.menu.reset();
    if (inArea)
      ShowInArea(key, entry);
    else
      ShowInConsole(entry);
  }
}

// Moves the entries where the desktop shows them now.
void FollowArea() {
  if (Entries().empty()) return;
  const bool shownInArea = InArea(Entries().begin()->second);
  const bool available = HasNotificationArea();
  if (available != shownInArea) Rehome(available);
}

void OnAreaChanged(bool watcherCame) {
  if (Entries().empty()) return;
  const TrayEntry& shown = Entries().begin()->second;
  // A watcher that (re)starts knows none of the items registered with its predecessor; an XEmbed icon docks
  // with each new tray manager.
  if ((watcherCame && InArea(shown)) || (shown.xicon && (shown.xicon->TrayGone() || shown.xicon->Manager() != XEmbedTrayOwner()))) Rehome(true);
  FollowArea();
}

void WatchArea() {
  if (!NotificationAreaCanAppear()) return;
  WatchNotificationArea(OnAreaChanged);
  FollowArea();
}

// Takes the record's valid fields into the entry.
void Take(TrayEntry& entry, const NOTIFYICONDATAA& data) {
  if (data.uFlags & NIF_MESSAGE) {
    entry.data.uFlags |= NIF_MESSAGE;
    entry.data.uCallbackMessage = data.uCallbackMessage;
  }
  if (data.uFlags & NIF_ICON) {
    IconObject* object = IconFromHandle(data.hIcon);
    entry.iconNumber = object ? object->resourceId : 0;
    entry.icon = object ? object->icon : QIcon();
    entry.sizes = object ? object->sizes : QIcon();
  }
  if (data.uFlags & NIF_TIP) {
    // The first version of the record holds 64 bytes of tip.
    size_t room = data.cbSize >= NOTIFYICONDATAA_V2_SIZE ? sizeof data.szTip : 64;
    char tip[sizeof data.szTip] = {};
    memcpy(tip, data.szTip, room - 1);
    entry.tip = tip;
  }
}

// A balloon needs the second version of the record; older records end before its fields.
void Announce(const TrayEntry& entry, const NOTIFYICONDATAA& data) {
  if (!(data.uFlags & NIF_INFO) || data.cbSize < NOTIFYICONDATAA_V2_SIZE) return;
  char title[sizeof data.szInfoTitle] = {};
  char text[sizeof data.szInfo] = {};
  memcpy(title, data.szInfoTitle, sizeof title - 1);
  memcpy(text, data.szInfo, sizeof text - 1);
  UINT callback = (entry.data.uFlags & NIF_MESSAGE) ? entry.data.uCallbackMessage : 0;
  // Only NIIF_USER shows the entry's face; the stock kinds leave the server its own icon.
  QIcon image = (data.dwInfoFlags & 0xF) == NIIF_USER ? entry.icon : QIcon();
  ShowBalloon({entry.data.hWnd, entry.data.uID, callback}, title, text, image, !InArea(entry));
}

// Shows a changed entry where it lives.
void Update(TrayEntry& entry, const NOTIFYICONDATAA& data) {
  if (entry.xicon) {
    if (data.uFlags & NIF_ICON) entry.xicon->SetFace(entry.sizes);
    if (data.uFlags & NIF_TIP) entry.xicon->SetTip(FromAnsi(entry.tip.c_str()));
    return;
  }
  if (!entry.qicon) {
    // A balloon changes nothing the tray line shows, also when it names the face for its icon.
    if ((data.uFlags & (NIF_ICON | NIF_TIP)) && !(data.uFlags & NIF_INFO)) ShowInConsole(entry);
    return;
  }
  // Each set repaints or re-sends the entry: one that changes nothing is left out.
  if ((data.uFlags & NIF_ICON) && entry.exportedFace != entry.icon.cacheKey()) entry.qicon->setIcon(ItemFace(entry));
  QString tip = FromAnsi(entry.tip.c_str());
  if ((data.uFlags & NIF_TIP) && entry.qicon->toolTip() != tip) entry.qicon->setToolTip(tip);
}

}  // namespace
}  // namespace layer

platform_testing::TraySnapshot platform_testing::Tray() {
  TraySnapshot snapshot;
  auto& entries = layer::Entries();
  if (entries.empty()) return snapshot;
  const layer::TrayEntry& entry = entries.begin()->second;
  snapshot.present = true;
  snapshot.icon = entry.iconNumber;
  snapshot.tip = entry.tip;
  snapshot.inArea = layer::InArea(entry);
  return snapshot;
}

namespace w32 {

BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data) {
  if (!data) return FALSE;
  layer::EntryKey key{data->hWnd, data->uID};
  auto& entries = layer::Entries();
  auto it = entries.find(key);
  switch (message) {
    case NIM_ADD: {
      if (it != entries.end()) return FALSE;
      layer::TrayEntry& entry = entries[key];
      entry.data = *data;
      entry.data.uFlags = 0;
      layer::Take(entry, *data);
      if (layer::HasNotificationArea())
        layer::ShowInArea(key, entry);
      else
        layer::ShowInConsole(entry);
      layer::Announce(entry, *data);
      layer::WatchArea();
      return TRUE;
    }
    case NIM_MODIFY:
      if (it == entries.end()) return FALSE;
      layer::Take(it->second, *data);
      layer::Update(it->second, *data);
      layer::Announce(it->second, *data);
      return TRUE;
    case NIM_DELETE:
      if (it == entries.end()) return FALSE;
      entries.erase(it);
      layer::WatchArea();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace w32
