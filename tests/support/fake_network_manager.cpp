// The fake NetworkManager: a named connection of the test process owning the name, one exported object.
#include "support/fake_network_manager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QVariantMap>

namespace test_support {

namespace {
const char kService[] = "org.freedesktop.NetworkManager";
const char kPath[] = "/org/freedesktop/NetworkManager";
}  // namespace

// Answers Properties.Get for State; nothing else is asked of it.
class FakeNetworkManagerObject : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.DBus.Properties" || message.member() != "Get") return false;
    QDBusMessage reply = message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(state))));
    return connection.send(reply);
  }
  uint state = 0;
};

struct FakeNetworkManager::Object {
  FakeNetworkManagerObject exported;
};

FakeNetworkManager::FakeNetworkManager(const std::string& busAddress, unsigned state)
    : object_(std::make_unique<Object>()), connection_("tindrell-test-network-manager") {
  object_->exported.state = state;
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(busAddress), connection_.c_str());
  ready_ = bus.isConnected() && bus.registerVirtualObject(kPath, &object_->exported) && bus.registerService(kService);
}

FakeNetworkManager::~FakeNetworkManager() { QDBusConnection::disconnectFromBus(connection_.c_str()); }

bool FakeNetworkManager::SetState(unsigned state, bool asPropertiesChanged) {
  object_->exported.state = state;
  QDBusConnection bus(connection_.c_str());
  if (asPropertiesChanged) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    QVariantMap changed{{"State", QVariant::fromValue(static_cast<uint>(state))}};
    signal << QString(kService) << changed << QStringList();
    return bus.send(signal);
  }
  QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, "StateChanged");
  signal << static_cast<uint>(state);
  return bus.send(signal);
}

}  // namespace test_support
