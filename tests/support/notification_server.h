// A minimal org.freedesktop.Notifications server on a given session bus, for balloon tests.
#pragma once
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QImage>
#include <QStringList>
#include <QVariantMap>
#include <vector>

class NotificationServer : public QDBusVirtualObject {
 public:
  // One Notify call as it arrived.
  struct Notification {
    QString appName;
    uint replacesId;
    uint id;  // the id answered
    QString summary;
    QString body;
    QStringList actions;
    QImage image;  // from the hint "image-data"
  };

  explicit NotificationServer(const std::string& busAddress);
  ~NotificationServer() override;
  // Takes the service's name on the bus.
  bool Start();
  const std::vector<Notification>& Received() const { return received_; }
  // Emits ActionInvoked, as a click on the notification does for "default".
  void InvokeAction(uint id, const QString& action);

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  QDBusConnection bus_;
  std::vector<Notification> received_;
  uint lastId_ = 0;
};
