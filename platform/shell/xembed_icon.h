// The tray icon the layer draws itself on an XEmbed notification area: a small X window docked with the
// tray's manager, each face put into a server-side pixmap once and made the window's background, so a change
// of face is two small requests and the server repaints exposures on its own.
#pragma once
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

namespace layer {

class XEmbedIcon final : public QAbstractNativeEventFilter {
 public:
  using Clicked = std::function<void(QSystemTrayIcon::ActivationReason)>;
  // Docks a new icon with the display's XEmbed tray; null when there is none, or when the tray asks for a
  // visual other than the screen's or 32-bit ARGB, or the screen's pixels are not 32-bit RGB (Qt's own tray
  // icon draws those).
  static std::unique_ptr<XEmbedIcon> Dock(const QIcon& face, const QString& tip, Clicked clicked);
  ~XEmbedIcon() override;
  XEmbedIcon(const XEmbedIcon&) = delete;
  XEmbedIcon& operator=(const XEmbedIcon&) = delete;

  void SetFace(const QIcon& face);
  void SetTip(const QString& tip) { tip_ = tip; }
  // The tray manager's window it was docked with, and whether that tray has gone since (a new one may reuse
  // the window's number).
  xcb_window_t Manager() const { return manager_; }
  bool TrayGone() const { return trayGone_; }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override;

 private:
  XEmbedIcon(xcb_connection_t* connection, xcb_window_t manager, Clicked clicked);
  void Create(const xcb_screen_t& screen, xcb_visualid_t argbVisual);
  void NameWindow();
  void AskForSquare();
  void Forget();
  void TakeBackground();
  void Show();
  void OnPress(const xcb_button_press_event_t& press);

  xcb_connection_t* connection_;
  xcb_window_t manager_;
  xcb_window_t root_ = 0;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  uint8_t depth_ = 24;            // 32 on a tray that asks for its ARGB visual
  xcb_colormap_t colormap_ = 0;   // that visual's, made for the window
  Clicked clicked_;
  QString tip_;
  QIcon face_;                               // every size drawn of the face shown
  QImage background_;                        // the tray behind the window, null until read back
  std::map<qint64, xcb_pixmap_t> pixmaps_;  // each face over the background, by the face's image
  QRect geometry_;
  QTimer hover_;                             // the tip shows once the pointer rests
  xcb_timestamp_t lastPress_ = 0;
  QPoint lastPressAt_;
  bool pressWasDouble_ = true;
  bool trayGone_ = false;               // the next press is never the second of a double click
};

}  // namespace layer
