// Whether the desktop shows a notification area now: an XEmbed tray owns its X selection,
// or a StatusNotifierItem watcher on the session bus has a host.
//
// Qt's own check remembers its first answer about the session bus for the life of
// the process, so a watcher that came later would never be used: the layer asks itself.
#include "shell/notification_area.h"

#include <xcb/xcb.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QGuiApplication>
#include <memory>
#include <string>

#include "internal.h"

namespace layer {

xcb_atom_t XAtom(xcb_connection_t* connection, const std::string& name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, name.size(), name.c_str()), nullptr), &free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t XEmbedTrayOwner() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11) return XCB_NONE;
  xcb_connection_t* connection = x11->connection();
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
      xcb_get_selection_owner_reply(
          connection, xcb_get_selection_owner(connection, XAtom(connection, XEmbedSelectionName())), nullptr),
      &free);
  return owner ? owner->owner : XCB_NONE;
}

bool StatusNotifierHostPresent() {
  const QString watcher = "org.kde.StatusNotifierWatcher";
  if (!SessionBusExists()) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcher)) return false;
  QDBusMessage get =
      QDBusMessage::createMethodCall(watcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get");
  get << watcher << QString("IsStatusNotifierHostRegistered");
  QDBusMessage reply = bus.call(get, QDBus::Block, 500);
  return reply.type() == QDBusMessage::ReplyMessage &&
         reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

int XScreenNumber() {
  char* host = nullptr;
  int display = 0, screen = 0;
  if (xcb_parse_display(nullptr, &host, &display, &screen)) free(host);
  return screen;
}

std::string XEmbedSelectionName() { return "_NET_SYSTEM_TRAY_S" + std::to_string(XScreenNumber()); }

bool SessionBusExists() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo(runtime + "/bus").exists();
}

bool NotificationAreaCanAppear() {
  QString platform = QGuiApplication::platformName();
  return platform != "offscreen" && platform != "minimal";
}

bool HasNotificationArea() {
  return NotificationAreaCanAppear() && (StatusNotifierHostPresent() || XEmbedTrayOwner() != XCB_NONE);
}

}  // namespace layer
