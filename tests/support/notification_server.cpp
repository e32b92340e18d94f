// The tests' own notification server: Notify recorded and answered with ids that replacing keeps,
// ActionInvoked on request.
#include "support/notification_server.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {

// Plays the desktop's notification service on a given bus and keeps the Notify calls it accepts
// for the test to inspect. The constructor connects and registers the object; Start then takes the
// service name, so the object is already there when callers find the name. Calls arrive in
// handleMessage, which decodes, picks an id, records and replies. InvokeAction sends its signal
// over the same connection.
const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";
const char kConnection[] = "notification-server";

// The fields must be read in the order of the structure. Any layout but 8 bits, 4 channels and
// alpha gives a null image, as do too few bytes: height 48 with stride 192 needs 9216.
QImage ReadImageData(const QVariant& hint) {
  if (!hint.canConvert<QDBusArgument>()) return QImage();
  const QDBusArgument data = hint.value<QDBusArgument>();
  int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
  bool alpha = false;
  QByteArray bytes;
  data.beginStructure();
  data >> width >> height >> stride >> alpha >> bits >> channels >> bytes;
  data.endStructure();
  if (bits != 8 || channels != 4 || !alpha || bytes.size() < stride * height) return QImage();
  QImage image(reinterpret_cast<const uchar*>(bytes.constData()), width, height, stride, QImage::Format_RGBA8888);
  // The image above only borrows the local array's bytes; the copy owns its pixels and outlives
  // them.
  return image.copy();
}

}  // namespace

NotificationServer::NotificationServer(const std::string& busAddress)
    : bus_(QDBusConnection::connectToBus(QString::fromStdString(busAddress), kConnection)) {
  bus_.registerVirtualObject(kPath, this);
}

NotificationServer::~NotificationServer() {
  bus_.unregisterService(kService);
  bus_.unregisterObject(kPath);
  // Connection names are shared by the whole process: dropping this one lets a later server open a
  // fresh connection under it.
  QDBusConnection::disconnectFromBus(kConnection);
}

bool NotificationServer::Start() { return bus_.registerService(kService); }

void NotificationServer::InvokeAction(uint id, const QString& action) {
  QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, "ActionInvoked");
  signal << id << action;
  bus_.send(signal);
}

QString NotificationServer::introspect(const QString&) const {
  return "<interface name=\"org.freedesktop.Notifications\">"
         "<method name=\"Notify\"><arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/>"
         "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
         "<arg type=\"as\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/>"
         "<arg type=\"u\" direction=\"out\"/></method>"
         "<signal name=\"ActionInvoked\"><arg type=\"u\"/><arg type=\"s\"/></signal>"
         "</interface>";
}

bool NotificationServer::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  const QString member = message.member();
  const QList<QVariant> args = message.arguments();
  if (member == "Notify" && args.size() == 8) {
    Notification n;
    n.appName = args[0].toString();
    n.replacesId = args[1].toUInt();
    n.summary = args[3].toString();
    n.body = args[4].toString();
    n.actions = args[5].toStringList();
    const QVariantMap hints = qdbus_cast<QVariantMap>(args[6]);
    n.image = ReadImageData(hints.value("image-data"));
    // Replacing keeps the notification's id; anything else is a new one.
    bool replaces = false;
    // Ids start at 1, so a replacesId of 0 matches nothing. Two new calls get 1 and 2, one
    // replacing 1 gets 1 again, and one naming an unknown 9 gets 3.
    for (const Notification& earlier : received_) replaces |= earlier.id == n.replacesId;
    n.id = replaces ? n.replacesId : ++lastId_;
    received_.push_back(n);
    connection.send(message.createReply(QVariant::fromValue(n.id)));
    return true;
  }
  return false;
}
