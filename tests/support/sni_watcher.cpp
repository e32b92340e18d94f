// The tests' own StatusNotifierItem watcher: registration, the properties hosts read, item look-ups.
#include "support/sni_watcher.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

namespace {

// Plays the watcher on a test's bus and also reads and clicks the items as a tray host would.
// Incoming calls reach handleMessage through a virtual object that stays registered for the
// watcher's whole life; Start and Stop only take and give up the service name, so a test can let
// the watcher vanish and return. Items are kept as one string of bus name and object path, which
// ItemCall splits again for the calls going out.
const char kService[] = "org.kde.StatusNotifierWatcher";
const char kPath[] = "/StatusNotifierWatcher";
const char kItemInterface[] = "org.kde.StatusNotifierItem";

}  // namespace

SniWatcher::SniWatcher(const std::string& busAddress)
    : bus_(QDBusConnection::connectToBus(QString::fromStdString(busAddress), "sni-watcher")) {
  bus_.registerVirtualObject(kPath, this);
}

// The object is unregistered before the connection goes, so that no message can reach a destroyed
// watcher.
SniWatcher::~SniWatcher() {
  Stop();
  bus_.unregisterObject(kPath);
  QDBusConnection::disconnectFromBus("sni-watcher");
}

// Begins with an empty list, like a freshly started watcher, so items have to register again.
// False means that the name could not be taken.
bool SniWatcher::Start() {
  items_.clear();
  return bus_.registerService(kService);
}

void SniWatcher::Stop() { bus_.unregisterService(kService); }

// host_ changes before the signal goes out, so a program that reads the property on hearing it
// gets the new value.
void SniWatcher::SetHost(bool registered) {
  host_ = registered;
  const char* signal = registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered";
  bus_.send(QDBusMessage::createSignal(kPath, kService, signal));
}

QString SniWatcher::introspect(const QString&) const {
  return "<interface name=\"org.kde.StatusNotifierWatcher\">"
         "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
         "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
         "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
         "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
         "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
         "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
         "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
         "<signal name=\"StatusNotifierHostRegistered\"/>"
         "<signal name=\"StatusNotifierHostUnregistered\"/>"
         "</interface>";
}

// Returning false tells Qt that the message was not handled here.
bool SniWatcher::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  QVariantMap properties{
      {"RegisteredStatusNotifierItems", items_}, {"IsStatusNotifierHostRegistered", host_}, {"ProtocolVersion", 0}};
  const QString member = message.member();
  if (member == "RegisterStatusNotifierItem") {
    QString item = message.arguments().value(0).toString();
    // An item may register by its object path alone; its bus name is then the caller's.
    if (item.startsWith('/')) item = message.service() + item;
    // Nothing filters duplicates: an item that registers twice is listed twice.
    items_ << item;
    connection.send(message.createReply());
    return true;
  }
  if (member == "RegisterStatusNotifierHost") {
    connection.send(message.createReply());
    return true;
  }
  if (member == "Get") {
    // Get's arguments are the interface and then the property, so the name is at index 1. The
    // reply must wrap the value in a variant.
    QVariant value = properties.value(message.arguments().value(1).toString());
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
    return true;
  }
  if (member == "GetAll") {
    connection.send(message.createReply(properties));
    return true;
  }
  return false;
}

namespace {

// ":1.42/StatusNotifierItem" is cut at index 5 into the service ":1.42" and the path
// "/StatusNotifierItem". A bare bus name gets that same path by default.
QDBusMessage ItemCall(const QString& item, const QString& interface, const char* method) {
  int slash = item.indexOf('/');
  QString service = slash < 0 ? item : item.left(slash);
  QString path = slash < 0 ? "/StatusNotifierItem" : item.mid(slash);
  return QDBusMessage::createMethodCall(service, path, interface, method);
}

}  // namespace

QDBusMessage SniWatcher::GetItemProperty(const QString& item, const char* name) {
  QDBusMessage get = ItemCall(item, "org.freedesktop.DBus.Properties", "Get");
  get << QString(kItemInterface) << QString(name);
  // BlockWithGui keeps the caller's event loop running during the wait, which ends with an error
  // reply after 500 ms.
  return bus_.call(get, QDBus::BlockWithGui, 500);
}

bool SniWatcher::Click(const QString& item, const char* method) {
  QDBusMessage click = ItemCall(item, kItemInterface, method);
  // The click methods take a position as two ints.
  click << 10 << 10;
  return bus_.call(click, QDBus::BlockWithGui, 500).type() == QDBusMessage::ReplyMessage;
}

// The fields can only be read in the order they were sent, so the icon name and every picture must
// be consumed to reach the title.
QString SniWatcher::ToolTipTitle(const QString& item) {
  QDBusMessage reply = GetItemProperty(item, "ToolTip");
  if (reply.type() != QDBusMessage::ReplyMessage) return QString();
  const QDBusArgument tip = reply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
  QString iconName, title, subTitle;
  tip.beginStructure();
  tip >> iconName;
  tip.beginArray();
  while (!tip.atEnd()) {
    int width, height;
    QByteArray bytes;
    tip.beginStructure();
    tip >> width >> height >> bytes;
    tip.endStructure();
  }
  tip.endArray();
  tip >> title >> subTitle;
  tip.endStructure();
  return title;
}

// Gives a null image when the call fails or no picture has the right size; of several that fit,
// the last one is kept.
QImage SniWatcher::Icon16(const QString& item) {
  QDBusMessage reply = GetItemProperty(item, "IconPixmap");
  if (reply.type() != QDBusMessage::ReplyMessage) return QImage();
  const QDBusArgument pixmaps = reply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
  QImage found;
  pixmaps.beginArray();
  while (!pixmaps.atEnd()) {
    int width, height;
    QByteArray bytes;
    pixmaps.beginStructure();
    pixmaps >> width >> height >> bytes;
    pixmaps.endStructure();
    // Checking for exactly 1024 bytes keeps the loop below within the array. The structure is
    // already closed here, so continue moves on to the next picture.
    if (width != 16 || height != 16 || bytes.size() != 16 * 16 * 4) continue;
    // ARGB32 in network byte order.
    found = QImage(16, 16, QImage::Format_ARGB32);
    // Pixel 17 starts at byte 68 and lands at x 1, y 1; its four bytes are alpha, red, green and
    // blue.
    for (int i = 0; i < 256; ++i) {
      auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + 4 * i;
      found.setPixel(i % 16, i / 16, qRgba(p[1], p[2], p[3], p[0]));
    }
  }
  pixmaps.endArray();
  return found;
}
