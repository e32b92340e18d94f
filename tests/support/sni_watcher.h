// A minimal StatusNotifierItem watcher with a host, on a given session bus, for tray tests.
#pragma once
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QImage>
#include <QStringList>

class SniWatcher : public QDBusVirtualObject {
 public:
  explicit SniWatcher(const std::string& busAddress);
  ~SniWatcher() override;
  // Takes the watcher's name on the bus (again: as a restarted watcher does) or gives it up.
  bool Start();
  void Stop();
  // Whether a host is registered with the watcher (from the start: yes); a host that comes is announced.
  void SetHost(bool registered);
  // The items registered with the watcher since it (re)started.
  const QStringList& Items() const { return items_; }
  // An item's tool tip title and its 16 x 16 icon, read from it over the bus.
  QString ToolTipTitle(const QString& item);
  QImage Icon16(const QString& item);
  // What a host sends for a click on the item: "Activate" (left) or "ContextMenu" (right).
  bool Click(const QString& item, const char* method);

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  QDBusMessage GetItemProperty(const QString& item, const char* name);
  QDBusConnection bus_;
  QStringList items_;
  bool host_ = true;
};
