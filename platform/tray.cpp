// Shell_NotifyIconA: a QSystemTrayIcon where the desktop has a notification area,
// the console line "tray: <icon> <tip>" where it has none.
//
// Qt reports presses, not releases: Trigger on the press, DoubleClick on a
// second press within the double-click time (XEmbed hosts only), Context on
// the right press. They become the mouse messages a Win32 tray delivers.
#include <QSystemTrayIcon>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "icon_handle.h"
#include "internal.h"
#include "testing.h"

namespace layer {
namespace {

// What has been set so far for one icon. Apply merges each call into it, so parts a NIM_MODIFY
// does not mention keep their earlier values.
struct TrayEntry {
  NOTIFYICONDATAA data{};
  int iconNumber = 0;
  std::string tip;
  std::unique_ptr<QSystemTrayIcon> qicon;  // null in console mode
};

using EntryKey = std::pair<HWND, UINT>;

std::map<EntryKey, TrayEntry>& Entries() {
  static std::map<EntryKey, TrayEntry> entries;
  return entries;
}

void PostMouse(const NOTIFYICONDATAA& data, UINT mouseMessage) {
  // Without a callback message registered through NIF_MESSAGE, the owner hears nothing of the
  // mouse.
  if (data.uFlags & NIF_MESSAGE)
    w32::PostMessageA(data.hWnd, data.uCallbackMessage, data.uID, static_cast<LPARAM>(mouseMessage));
}

void OnActivated(EntryKey key, QSystemTrayIcon::ActivationReason reason) {
  // Looked up by key on each activation, so an icon that has been deleted is simply ignored.
  auto it = Entries().find(key);
  if (it == Entries().end()) return;
  const NOTIFYICONDATAA& data = it->second.data;
  switch (reason) {
    // Qt gives no release event, so the button-up is posted right behind the button-down for
    // programs that act on either.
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

// Takes over only the parts whose flag is set in data, then shows the result on the console or in
// the Qt icon. Shared by NIM_ADD and NIM_MODIFY.
void Apply(TrayEntry& entry, const NOTIFYICONDATAA& data) {
  if (data.uFlags & NIF_MESSAGE) {
    entry.data.uFlags |= NIF_MESSAGE;
    entry.data.uCallbackMessage = data.uCallbackMessage;
  }
  QIcon icon;
  if (data.uFlags & NIF_ICON) {
    IconObject* object = IconFromHandle(data.hIcon);
    // A handle that does not resolve counts as no image: the number becomes 0 and the Qt icon, if
    // there is one, is set to an empty QIcon.
    entry.iconNumber = object ? object->resourceId : 0;
    if (object) icon = object->icon;
  }
  if (data.uFlags & NIF_TIP) {
    char tip[sizeof data.szTip + 1] = {};
    memcpy(tip, data.szTip, sizeof data.szTip);
    // The caller's array may be filled without a terminator, so its last byte is overwritten and
    // the tip is at most one byte shorter than the array.
    tip[sizeof data.szTip - 1] = '\0';
    entry.tip = tip;
  }
  if (!entry.qicon) {
    // Printed on every add or modify, with the stored number and tip, so a call that changes only
    // the tip still shows the current icon.
    ConsoleLine("tray: " + std::to_string(entry.iconNumber) + " " + entry.tip);
    return;
  }
  if (data.uFlags & NIF_ICON) entry.qicon->setIcon(icon);
  if (data.uFlags & NIF_TIP) entry.qicon->setToolTip(FromAnsi(entry.tip.c_str()));
}

}  // namespace
}  // namespace layer

platform_testing::TraySnapshot platform_testing::Tray() {
  TraySnapshot snapshot;
  auto& entries = layer::Entries();
  if (entries.empty()) return snapshot;
  // With several icons this is the one with the lowest window and id key, not the one added first.
  const layer::TrayEntry& entry = entries.begin()->second;
  snapshot.present = true;
  snapshot.icon = entry.iconNumber;
  snapshot.tip = entry.tip;
  return snapshot;
}

namespace w32 {

BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data) {
  if (!data) return FALSE;
  // The window and id together identify an icon, so one window can own several.
  layer::EntryKey key{data->hWnd, data->uID};
  auto& entries = layer::Entries();
  auto it = entries.find(key);
  switch (message) {
    case NIM_ADD: {
      if (it != entries.end()) return FALSE;
      layer::TrayEntry& entry = entries[key];
      entry.data = *data;
      // Cleared so that the stored flags hold NIF_MESSAGE only once Apply has recorded a callback
      // message.
      entry.data.uFlags = 0;
      if (layer::HasNotificationArea()) {
        entry.qicon = std::make_unique<QSystemTrayIcon>();
        // The lambda copies the key rather than pointing at the entry or the caller's data.
        QObject::connect(entry.qicon.get(), &QSystemTrayIcon::activated,
                         [key](QSystemTrayIcon::ActivationReason reason) { layer::OnActivated(key, reason); });
      }
      layer::Apply(entry, *data);
      // Shown only after Apply, so the icon appears with its image and tip already set.
      if (entry.qicon) entry.qicon->show();
      return TRUE;
    }
    case NIM_MODIFY:
      if (it == entries.end()) return FALSE;
      layer::Apply(it->second, *data);
      return TRUE;
    case NIM_DELETE:
      if (it == entries.end()) return FALSE;
      // Erasing the entry destroys its QSystemTrayIcon, which takes the icon out of the
      // notification area.
      entries.erase(it);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace w32
