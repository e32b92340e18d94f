// NetworkManager's view on the system bus: whether it runs, its overall state, and every change of either.
#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>
#include <functional>

class QDBusMessage;
class QDBusError;

namespace layer {

// NetworkManager's NMState values the layer tells apart.
constexpr unsigned kNmStateUnknown = 0;
constexpr unsigned kNmStateConnectedSite = 60;  // a default route exists from here up

class NetworkManagerWatch : public QObject {
  Q_OBJECT
 public:
  // changed runs on the loop's thread for each StateChanged or PropertiesChanged, and when it starts or
  // stops. Nothing here waits: the first answers come as replies.
  NetworkManagerWatch(QDBusConnection bus, std::function<void()> changed);
  bool Running() const { return running_; }
  // kNmStateUnknown until NetworkManager has told it.
  unsigned State() const { return state_; }

 private slots:
  void OnOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);
  void OnOwnerReply(const QString& owner);
  void OnOwnerError(const QDBusError& error);
  void OnStateReply(const QDBusMessage& reply);
  void OnStateError(const QDBusError& error);
  void OnStateChanged(unsigned state);
  void OnPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

 private:
  void SetRunning(bool running);
  void AskState();
  QDBusConnection bus_;
  std::function<void()> changed_;
  bool running_ = false;
  unsigned state_ = kNmStateUnknown;
};

}  // namespace layer
