// Waiting for a notification area by events, never by a timer: an XEmbed tray that takes its manager
// selection announces itself with a MANAGER client message on the root window; a StatusNotifierItem watcher
// is seen coming and going on the session bus (NameOwnerChanged) and tells when a host registers with it.
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <memory>

#include "shell/notification_area.h"

namespace layer {
namespace {

const char kWatcherService[] = "org.kde.StatusNotifierWatcher";
const char kWatcherPath[] = "/StatusNotifierWatcher";

class AreaWatch : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  explicit AreaWatch(std::function<void(bool)> changed) : changed_(std::move(changed)) {
    WatchX();
    WatchBus();
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
    auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
    if (client->type == manager_ && client->format == 32 && client->data.data32[1] == selection_) Changed(false);
    return false;
  }

 public Q_SLOTS:
  void OnHostChanged() { Changed(false); }

 private:
  // Adds StructureNotify to this client's mask on every root window, keeping what Qt asked for.
  void WatchX() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return;
    xcb_connection_t* connection = x11->connection();
    manager_ = XAtom(connection, "MANAGER");
    selection_ = XAtom(connection, XEmbedSelectionName());
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection)); roots.rem; xcb_screen_next(&roots)) {
      xcb_window_t root = roots.data->root;
      std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
          xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr), &free);
      const uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
      xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_flush(connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
  }

  void WatchBus() {
    if (!SessionBusExists()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    auto* watcher = new QDBusServiceWatcher(kWatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) { Changed(!owner.isEmpty()); });
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
      bus.connect(kWatcherService, kWatcherPath, kWatcherService, signal, this, SLOT(OnHostChanged()));
  }

  // Runs the callback as a posted event, outside the X event or bus message that told of the change.
  void Changed(bool watcherCame) {
    QMetaObject::invokeMethod(
        this, [this, watcherCame] { changed_(watcherCame); }, Qt::QueuedConnection);
  }

  std::function<void(bool)> changed_;
  xcb_atom_t manager_ = XCB_ATOM_NONE;
  xcb_atom_t selection_ = XCB_ATOM_NONE;
};

}  // namespace

void WatchNotificationArea(std::function<void(bool watcherCame)> changed) {
  static AreaWatch* watch = nullptr;
  if (!watch) watch = new AreaWatch(std::move(changed));
}

}  // namespace layer

#include "area_watch.moc"
