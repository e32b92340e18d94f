// NetworkManagerWatch: a service watcher for its name, matches for its two change signals, and
// asynchronous calls for what holds before the first change.
#include "iphlpapi/network_manager_watch.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace layer {
namespace {

// Caches whether the service's name has an owner and the last state it told, and calls changed_
// when news of either arrives. The constructor subscribes before it asks for the owner, so a start
// in between is not missed. The owner's reply, an owner change or a signal may each be first to
// mark the service running. A start learned through SetRunning also asks for the state, and that
// answer can wake the callback a second time.
const char kService[] = "org.freedesktop.NetworkManager";
const char kPath[] = "/org/freedesktop/NetworkManager";
const char kInterface[] = "org.freedesktop.NetworkManager";
const char kProperties[] = "org.freedesktop.DBus.Properties";

}  // namespace

NetworkManagerWatch::NetworkManagerWatch(QDBusConnection bus, std::function<void()> changed)
    : bus_(std::move(bus)), changed_(std::move(changed)) {
  auto* watcher = new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &NetworkManagerWatch::OnOwnerChanged);
  bus_.connect(kService, kPath, kInterface, "StateChanged", this, SLOT(OnStateChanged(unsigned)));
  bus_.connect(kService, kPath, kProperties, "PropertiesChanged", this,
               SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
  QDBusMessage ask = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "GetNameOwner");
  ask << QString(kService);
  bus_.callWithCallback(ask, this, SLOT(OnOwnerReply(QString)), SLOT(OnOwnerError(QDBusError)));
}

void NetworkManagerWatch::OnOwnerChanged(const QString&, const QString&, const QString& newOwner) {
  SetRunning(!newOwner.isEmpty());
}

void NetworkManagerWatch::OnOwnerReply(const QString& owner) { SetRunning(!owner.isEmpty()); }

void NetworkManagerWatch::OnOwnerError(const QDBusError&) { SetRunning(false); }

void NetworkManagerWatch::SetRunning(bool running) {
  // The owner's reply and the watcher can tell the same thing twice; the repeat neither asks again
  // nor wakes anyone.
  if (running == running_) return;
  running_ = running;
  if (running_) {
    AskState();
  } else {
    // Must be cleared on a stop: OnStateReply drops its answer while a state is held, so a
    // leftover would outlive the next start.
    state_ = kNmStateUnknown;
  }
  changed_();
}

void NetworkManagerWatch::AskState() {
  QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kProperties, "Get");
  ask << QString(kInterface) << QString("State");
  bus_.callWithCallback(ask, this, SLOT(OnStateReply(QDBusMessage)), SLOT(OnStateError(QDBusError)));
}

void NetworkManagerWatch::OnStateReply(const QDBusMessage& reply) {
  if (reply.arguments().isEmpty()) return;
  // A signal that came first is newer than this answer.
  if (state_ != kNmStateUnknown) return;
  // Properties.Get wraps its value in a D-Bus variant, hence the two steps to reach the number.
  state_ = reply.arguments().first().value<QDBusVariant>().variant().toUInt();
  changed_();
}

// state_ stays as it was; if that is kNmStateUnknown, ChangeWatch::Connected counts it as
// connected.
void NetworkManagerWatch::OnStateError(const QDBusError&) {}

// Only the name's owner reaches these two matches: a signal also tells that it runs.
void NetworkManagerWatch::OnStateChanged(unsigned state) {
  state_ = state;
  running_ = true;
  changed_();
}

void NetworkManagerWatch::OnPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                              const QStringList&) {
  if (interface != kInterface) return;
  auto state = changed.find("State");
  // A change without State keeps the last known state but still wakes the callback.
  if (state != changed.end()) state_ = state->toUInt();
  running_ = true;
  changed_();
}

}  // namespace layer
