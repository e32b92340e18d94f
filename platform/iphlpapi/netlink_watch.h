// Wakes on every rtnetlink announcement of links, addresses and routes (IPv4 and IPv6), and their removals.
#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace layer {

class NetlinkWatch : public QObject {
  Q_OBJECT
 public:
  // changed runs on the loop's thread once per batch the kernel sent. The socket belongs to the
  // network namespace of the calling thread.
  explicit NetlinkWatch(std::function<void()> changed);
  ~NetlinkWatch() override;

 private slots:
  void OnReadable();

 private:
  std::function<void()> changed_;
  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace layer
