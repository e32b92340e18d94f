// The size a StatusNotifierItem host draws its items at, where the host tells it. Hosts take the largest
// pixmap an item offers and fit it to their size (xfce4-panel scales it down only, waybar to the size
// always), so the item offers no face larger than that size. Only xfce4-panel says: its notification area
// keeps the size in the desktop's settings service (the systray plugin's "icon-size", 22 unless set).
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QRegularExpression>
#include <algorithm>

#include "shell/notification_area.h"

namespace layer {

int ItemHostIconSize() {
  const QString service = "org.xfce.Xfconf";
  if (!SessionBusExists()) return 0;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(service)) return 0;
  QDBusMessage get = QDBusMessage::createMethodCall(service, "/org/xfce/Xfconf", service, "GetAllProperties");
  get << QString("xfce4-panel") << QString("/plugins");
  // A desktop without the service running is not to get one started by the question.
  get.setAutoStartService(false);
  const QDBusMessage reply = bus.call(get, QDBus::Block, 500);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
  QVariantMap properties;
  reply.arguments().front().value<QDBusArgument>() >> properties;
  static const QRegularExpression plugin("^/plugins/plugin-\\d+$");
  int size = 0;
  for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
    if (!plugin.match(it.key()).hasMatch() || it.value().toString() != "systray") continue;
    const QVariant set = properties.value(it.key() + "/icon-size");
    size = std::max(size, set.isValid() ? set.toInt() : 22);
  }
  return size;
}

}  // namespace layer
