// The accessibility bus (AT-SPI): its address from the session bus's org.a11y.Bus, the programs
// under the registry's root, each element's Name, GetRoleName, GetChildren and GetExtents.
#include "support/screen_reader.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace {

// Finds the accessibility bus through the desktop's session bus, switches accessibility on, then
// walks the tree of elements with blocking calls. The result is a flat list in depth-first order:
// an element's descendants follow it directly, each with a greater depth. TextOf depends on that
// order to know where a box ends.
constexpr int kMaxDepth = 8;
constexpr int kMaxElements = 500;
// The limit holds for one call, not for a whole walk, which makes several calls for each element.
constexpr int kCallMs = 2000;
const char kAccessible[] = "org.a11y.atspi.Accessible";

QString Address(QDBusConnection& session) {
  QDBusMessage get = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
  QDBusMessage reply = session.call(get, QDBus::Block, kCallMs);
  return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
}

bool EnableAccessibility(QDBusConnection& session) {
  QDBusMessage set =
      QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set");
  // Set takes its value as a D-Bus variant, hence the QDBusVariant around the bool.
  set << QString("org.a11y.Status") << QString("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
  return session.call(set, QDBus::Block, kCallMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace

// Qt keeps connections by name for the whole process, so only one reader should exist at a time.
// On an early return ready_ stays false.
ScreenReader::ScreenReader(const Desktop& desktop)
    : session_(QDBusConnection::connectToBus(QString::fromStdString(desktop.BusAddress()), "reader-session")),
      accessibility_(QString("reader-accessibility")) {
  QString address = Address(session_);
  if (address.isEmpty() || !EnableAccessibility(session_)) return;
  accessibility_ = QDBusConnection::connectToBus(address, "reader-accessibility");
  ready_ = accessibility_.isConnected();
}

ScreenReader::~ScreenReader() {
  QDBusConnection::disconnectFromBus("reader-accessibility");
  QDBusConnection::disconnectFromBus("reader-session");
}

std::vector<ScreenElement> ScreenReader::Elements() {
  std::vector<ScreenElement> elements;
  // Depth -1 keeps the registry's root itself out of the list and gives the programs under it
  // depth 0.
  Walk("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", -1, elements);
  return elements;
}

// Adds the element before its children, which makes the list depth first.
void ScreenReader::Walk(const QString& service, const QString& path, int depth, std::vector<ScreenElement>& out) {
  auto call = [&](const char* interface, const char* method, const QVariantList& args = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    return accessibility_.call(message, QDBus::Block, kCallMs);
  };
  if (depth >= 0) {
    ScreenElement element{"", "", QRect(), depth};
    element.role = call(kAccessible, "GetRoleName").arguments().value(0).toString().toStdString();
    QDBusMessage name = call("org.freedesktop.DBus.Properties", "Get", {QString(kAccessible), QString("Name")});
    element.name = name.arguments().value(0).value<QDBusVariant>().variant().toString().toStdString();
    // The argument must be unsigned to match the method's D-Bus signature. An element that answers
    // with an error keeps a null rectangle.
    QDBusMessage extents = call("org.a11y.atspi.Component", "GetExtents", {QVariant::fromValue(0u)});  // screen
    if (extents.type() == QDBusMessage::ReplyMessage) {
      const QDBusArgument box = extents.arguments().value(0).value<QDBusArgument>();
      int x = 0, y = 0, width = 0, height = 0;
      box.beginStructure();
      box >> x >> y >> width >> height;
      box.endStructure();
      element.extents = QRect(x, y, width, height);
    }
    out.push_back(element);
  }
  // An element at depth 8 is still listed, but its children are not asked for.
  if (depth >= kMaxDepth) return;
  QDBusMessage children = call(kAccessible, "GetChildren");
  if (children.type() != QDBusMessage::ReplyMessage) return;
  const QDBusArgument list = children.arguments().value(0).value<QDBusArgument>();
  // The whole reply is read before the recursion starts. Each reference carries its own bus name,
  // because the root's children live in other programs.
  std::vector<std::pair<QString, QString>> references;
  list.beginArray();
  while (!list.atEnd()) {
    QString childService;
    QDBusObjectPath childPath;
    list.beginStructure();
    list >> childService >> childPath;
    list.endStructure();
    references.emplace_back(childService, childPath.path());
  }
  list.endArray();
  for (const auto& [childService, childPath] : references)
    if (out.size() < kMaxElements) Walk(childService, childPath, depth + 1, out);
}

// With a box at depth 2 followed by a label at 3, a button at 3 and a window at 1, only the label
// is taken and the window ends the box. Later boxes of the same role are not looked at, even if
// the first has no text.
std::string TextOf(const std::vector<ScreenElement>& elements, const std::string& role) {
  std::string text;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].role != role) continue;
    for (size_t j = i + 1; j < elements.size() && elements[j].depth > elements[i].depth; ++j)
      if (elements[j].role == "label" && !elements[j].name.empty()) text += elements[j].name + "\n";
    break;
  }
  return text;
}

// The result points into the caller's vector and is valid only while that vector lives unchanged.
// Role and name must match exactly.
const ScreenElement* Find(const std::vector<ScreenElement>& elements, const std::string& role,
                          const std::string& name) {
  for (const ScreenElement& element : elements)
    if (element.role == role && element.name == name) return &element;
  return nullptr;
}
