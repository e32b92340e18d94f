// The bare Qt 6 tray program whose peak memory Tindrell's is compared with: one icon, one tip, the loop.
#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QPixmap face(16, 16);
  face.fill(Qt::yellow);
  QSystemTrayIcon tray{QIcon(face)};
  tray.setToolTip("bare tray");
  tray.show();
  return app.exec();
}
