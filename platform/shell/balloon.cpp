// Balloons (NIF_INFO) as desktop notifications through org.freedesktop.Notifications: one
// notification for the program, each balloon replacing the one before (replaces_id), its default
// action posting NIN_BALLOONUSERCLICK to the entry's window as a click on a Win32 balloon does.
//
// Calls are asynchronous: a slow or missing notification server never holds the loop. A balloon
// asked for while the previous call is unanswered waits for that answer, so that it replaces the
// notification the answer names rather than piling up beside it; only the newest one waits.
#include "shell/balloon.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImage>
#include <QObject>
#include <QVariantMap>
#include <optional>
#include <vector>

#include "internal.h"
#include "shell/notification_area.h"
#include "testing.h"

namespace layer {
namespace {

const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";
// The 16 x 16 face enlarged without smoothing, so that it stays sharp where servers show it larger.
constexpr int kFaceSize = 48;

std::vector<platform_testing::BalloonShown>& Shown() {
  static std::vector<platform_testing::BalloonShown> shown;
  return shown;
}

struct Request {
  BalloonOwner owner;
  QString title;
  QString text;
  QImage face;
};

// The hint "image-data": width, height, row stride, alpha, bits per sample, channels, RGBA bytes.
QVariant ImageData(const QImage& face) {
  QDBusArgument image;
  image.beginStructure();
  image << face.width() << face.height() << static_cast<int>(face.bytesPerLine()) << true << 8 << 4
        << QByteArray(reinterpret_cast<const char*>(face.constBits()), static_cast<int>(face.sizeInBytes()));
  image.endStructure();
  return QVariant::fromValue(image);
}

class NotificationClient : public QObject {
  Q_OBJECT

 public:
  explicit NotificationClient(const QDBusConnection& bus) : bus_(bus) {
    bus_.connect(kService, kPath, kService, "ActionInvoked", this, SLOT(OnActionInvoked(uint, QString)));
  }

  void Show(Request request) {
    waiting_ = std::move(request);
    if (!calling_) SendWaiting();
  }

 private slots:
  void OnActionInvoked(uint id, const QString& action) {
    if (id == 0 || id != shownId_ || action != "default" || owner_.callbackMessage == 0) return;
    w32::PostMessageA(owner_.hwnd, owner_.callbackMessage, owner_.id, NIN_BALLOONUSERCLICK);
  }

 private:
  void SendWaiting() {
    Request request = std::move(*waiting_);
    waiting_.reset();
    owner_ = request.owner;
    QVariantMap hints{{"desktop-entry", QCoreApplication::applicationName()}};
    if (!request.face.isNull()) hints.insert("image-data", ImageData(request.face));
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
    notify << QCoreApplication::applicationName() << shownId_ << QString() << request.title << request.text
           << QStringList{"default", "Open"} << hints << -1;
    calling_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
      QDBusPendingReply<uint> reply = *call;
      if (!reply.isError()) shownId_ = reply.value();
      call->deleteLater();
      calling_ = false;
      if (waiting_) SendWaiting();
    });
  }

  QDBusConnection bus_;
  BalloonOwner owner_{};
  uint shownId_ = 0;  // the server's id of the notification shown last, 0 before the first answer
  bool calling_ = false;
  std::optional<Request> waiting_;
};

// Made on the first balloon; null when there is no session bus (never one autolaunched for it).
NotificationClient* Client() {
  static NotificationClient* client = []() -> NotificationClient* {
    if (!SessionBusExists()) return nullptr;
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() ? new NotificationClient(bus) : nullptr;
  }();
  return client;
}

QImage FaceImage(const QIcon& face) {
  if (face.isNull()) return QImage();
  return face.pixmap(16, 16)
      .toImage()
      .scaled(kFaceSize, kFaceSize, Qt::IgnoreAspectRatio, Qt::FastTransformation)
      .convertToFormat(QImage::Format_RGBA8888);
}

}  // namespace

void ShowBalloon(const BalloonOwner& owner, const std::string& title, const std::string& text, const QIcon& face,
                 bool inConsole) {
  Shown().push_back({title, text});
  if (inConsole) ConsoleLine("balloon: " + OneLine(title.c_str()) + ": " + OneLine(text.c_str()));
  if (NotificationClient* client = Client())
    client->Show({owner, FromAnsi(title.c_str()), FromAnsi(text.c_str()), FaceImage(face)});
}

}  // namespace layer

std::vector<platform_testing::BalloonShown> platform_testing::Balloons() { return layer::Shown(); }
void platform_testing::ClearBalloons() { layer::Shown().clear(); }

#include "balloon.moc"
