// The tray's window follows the XEmbed tray protocol: _XEMBED_INFO says mapped, SYSTEM_TRAY_REQUEST_DOCK goes
// to the manager selection's owner, which reparents and maps it. Without a visual of the tray's own the window
// shows its parent's background (ParentRelative); that background is read back once per placement and each
// face is drawn over it once, into a pixmap that becomes the window's background when the face is shown.
#include "shell/xembed_icon.h"

#include <QApplication>
#include <QIcon>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QToolTip>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "shell/notification_area.h"

namespace layer {
namespace {

constexpr uint32_t kEvents = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_BUTTON_PRESS |
                             XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
                             XCB_EVENT_MASK_POINTER_MOTION;
constexpr int kSide = 22;  // what trays give an icon that asks for nothing else

template <typename T>
using Reply = std::unique_ptr<T, decltype(&free)>;

const xcb_screen_t* ScreenNumbered(xcb_connection_t* connection, int number) {
  for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection)); roots.rem; xcb_screen_next(&roots), --number)
    if (number == 0) return roots.data;
  return nullptr;
}

// Whether the screen's pixels are what a Format_RGB32 image holds: 24-bit true colour in 32-bit units of the
// host's byte order.
bool RgbPixels(xcb_connection_t* connection, const xcb_screen_t& screen) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const uint8_t hostOrder = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST;
  if (setup->image_byte_order != hostOrder || screen.root_depth != 24) return false;
  bool units32 = false;
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
    if (formats.data->depth == 24) units32 = formats.data->bits_per_pixel == 32;
  if (!units32) return false;
  for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem; xcb_depth_next(&depths))
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
      if (visuals.data->visual_id == screen.root_visual)
        return visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visuals.data->red_mask == 0xFF0000 &&
               visuals.data->green_mask == 0xFF00 && visuals.data->blue_mask == 0xFF;
  return false;
}

// The visual the tray asks its icons to use, 0 when it names none.
xcb_visualid_t TrayVisual(xcb_connection_t* connection, xcb_window_t manager) {
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection,
                             xcb_get_property(connection, 0, manager, XAtom(connection, "_NET_SYSTEM_TRAY_VISUAL"),
                                              XCB_ATOM_VISUALID, 0, 1),
                             nullptr),
      &free);
  if (!reply || xcb_get_property_value_length(reply.get()) < 4) return 0;
  return *static_cast<const xcb_visualid_t*>(xcb_get_property_value(reply.get()));
}

// The largest face drawn for a size that fits the room: a taller tray gets a sharp face, not a small one
// scaled. Only a room smaller than every face gets the smallest scaled down.
QImage FaceThatFits(const QIcon& icon, QSize room) {
  QSize best, smallest;
  for (const QSize& size : icon.availableSizes()) {
    if (size.width() <= room.width() && size.height() <= room.height() && size.width() > best.width()) best = size;
    if (!smallest.isValid() || size.width() < smallest.width()) smallest = size;
  }
  if (best.isValid()) return icon.pixmap(best, 1.0).toImage();
  return icon.pixmap(smallest, 1.0).toImage().scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Whether the visual is 32-bit ARGB in the screen's byte order, what a premultiplied ARGB32 image holds:
// the visual of compositing trays, where an icon draws its face over transparency and the tray blends it.
bool ArgbVisual(const xcb_screen_t& screen, xcb_visualid_t visual) {
  for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem; xcb_depth_next(&depths))
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
      if (visuals.data->visual_id == visual)
        return depths.data->depth == 32 && visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
               visuals.data->red_mask == 0xFF0000 && visuals.data->green_mask == 0xFF00 &&
               visuals.data->blue_mask == 0xFF;
  return false;
}

}  // namespace

std::unique_ptr<XEmbedIcon> XEmbedIcon::Dock(const QIcon& face, const QString& tip, Clicked clicked) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11) return nullptr;
  xcb_connection_t* connection = x11->connection();
  const xcb_window_t manager = XEmbedTrayOwner();
  const xcb_screen_t* screen = ScreenNumbered(connection, XScreenNumber());
  if (!manager || !screen || !RgbPixels(connection, *screen)) return nullptr;
  const xcb_visualid_t visual = TrayVisual(connection, manager);
  const bool argb = visual && visual != screen->root_visual;
  if (argb && !ArgbVisual(*screen, visual)) return nullptr;
  std::unique_ptr<XEmbedIcon> icon(new XEmbedIcon(connection, manager, std::move(clicked)));
  icon->face_ = face;
  icon->tip_ = tip;
  icon->Create(*screen, argb ? visual : 0);
  return icon;
}

XEmbedIcon::XEmbedIcon(xcb_connection_t* connection, xcb_window_t manager, Clicked clicked)
    : connection_(connection), manager_(manager), clicked_(std::move(clicked)) {
  hover_.setSingleShot(true);
  hover_.setInterval(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay));
  QObject::connect(&hover_, &QTimer::timeout, [this] {
    if (!tip_.isEmpty()) QToolTip::showText(QCursor::pos(), tip_);
  });
}

void XEmbedIcon::Create(const xcb_screen_t& screen, xcb_visualid_t argbVisual) {
  root_ = screen.root;
  window_ = xcb_generate_id(connection_);
  if (argbVisual) {
    // A window of another depth than its parent needs its own colormap and border, and cannot show the
    // parent's background: it starts transparent.
    depth_ = 32;
    colormap_ = xcb_generate_id(connection_);
    xcb_create_colormap(connection_, XCB_COLORMAP_ALLOC_NONE, colormap_, root_, argbVisual);
    const uint32_t values[] = {0, 0, 1, kEvents, colormap_};
    xcb_create_window(connection_, 32, window_, root_, 0, 0, kSide, kSide, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      argbVisual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK |
                          XCB_CW_COLORMAP,
                      values);
  } else {
    const uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1, kEvents};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, kSide, kSide, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen.root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  }
  const uint32_t info[] = {0, 1};  // protocol version 0, XEMBED_MAPPED
  const xcb_atom_t infoAtom = XAtom(connection_, "_XEMBED_INFO");
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, infoAtom, infoAtom, 32, 2, info);
  // Trays size an icon by its hints; one without them gets no width.
  uint32_t hints[18] = {};
  hints[0] = 1 << 3 | 1 << 4;  // PSize, PMinSize
  hints[3] = hints[5] = kSide;
  hints[4] = hints[6] = kSide;
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                      32, 18, hints);
  NameWindow();
  gc_ = xcb_generate_id(connection_);
  xcb_create_gc(connection_, gc_, window_, 0, nullptr);
  geometry_ = QRect(0, 0, kSide, kSide);
  xcb_client_message_event_t dock{};
  dock.response_type = XCB_CLIENT_MESSAGE;
  dock.format = 32;
  dock.window = manager_;
  dock.type = XAtom(connection_, "_NET_SYSTEM_TRAY_OPCODE");
  dock.data.data32[0] = XCB_CURRENT_TIME;
  dock.data.data32[1] = 0;  // SYSTEM_TRAY_REQUEST_DOCK
  dock.data.data32[2] = window_;
  xcb_send_event(connection_, 0, manager_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&dock));
  xcb_flush(connection_);
  QCoreApplication::instance()->installNativeEventFilter(this);
}

// Panels that list, hide or order their icons name them by class and title, and tools find a process's
// windows by its pid, as they do Qt's own windows.
void XEmbedIcon::NameWindow() {
  static const char kClass[] = "tindrell\0Tindrell";  // instance and class, each ending in a NUL
  static const char kName[] = "Tindrell";
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      sizeof kClass, kClass);
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      sizeof kName - 1, kName);
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XAtom(connection_, "_NET_WM_NAME"),
                      XAtom(connection_, "UTF8_STRING"), 8, sizeof kName - 1, kName);
  const uint32_t pid = static_cast<uint32_t>(getpid());
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XAtom(connection_, "_NET_WM_PID"),
                      XCB_ATOM_CARDINAL, 32, 1, &pid);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(strlen(host)), host);
}

XEmbedIcon::~XEmbedIcon() {
  // After the application object the connection is gone, and the server has let go of the window with it.
  if (!qGuiApp) return;
  QCoreApplication::instance()->removeNativeEventFilter(this);
  if (QToolTip::isVisible() && QToolTip::text() == tip_) QToolTip::hideText();
  Forget();
  xcb_free_gc(connection_, gc_);
  xcb_destroy_window(connection_, window_);
  if (colormap_) xcb_free_colormap(connection_, colormap_);
  xcb_flush(connection_);
}

void XEmbedIcon::SetFace(const QIcon& face) {
  if (face.cacheKey() == face_.cacheKey()) return;
  face_ = face;
  Show();
}

// Trays that fix only one side (the panel's height) take the other from the icon: it asks for a square, so
// a taller tray gets a larger face. A tray that keeps its size is asked once per size it gives.
void XEmbedIcon::AskForSquare() {
  const int side = std::max(geometry_.width(), geometry_.height());
  if (geometry_.width() == geometry_.height()) return;
  uint32_t hints[18] = {};
  hints[0] = 1 << 3 | 1 << 4;  // PSize, PMinSize
  hints[3] = hints[4] = hints[5] = hints[6] = static_cast<uint32_t>(side);
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                      32, 18, hints);
  const uint32_t size[] = {static_cast<uint32_t>(side), static_cast<uint32_t>(side)};
  xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
}

// Drops what was drawn for the window's last place; it shows its parent's background again.
void XEmbedIcon::Forget() {
  if (depth_ == 32) {
    const uint32_t transparent = 0;
    xcb_change_window_attributes(connection_, window_, XCB_CW_BACK_PIXEL, &transparent);
  } else {
    const uint32_t parentRelative = XCB_BACK_PIXMAP_PARENT_RELATIVE;
    xcb_change_window_attributes(connection_, window_, XCB_CW_BACK_PIXMAP, &parentRelative);
  }
  for (const auto& [key, pixmap] : pixmaps_) xcb_free_pixmap(connection_, pixmap);
  pixmaps_.clear();
  background_ = QImage();
}

// Reads back what the server painted from the parent's background: one round trip per placement. On an
// ARGB tray the background is transparency.
void XEmbedIcon::TakeBackground() {
  const int width = geometry_.width(), height = geometry_.height();
  if (depth_ == 32) {
    background_ = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    background_.fill(Qt::transparent);
    return;
  }
  Reply<xcb_get_image_reply_t> reply(
      xcb_get_image_reply(connection_,
                          xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0, width, height, ~0u),
                          nullptr),
      &free);
  if (!reply || xcb_get_image_data_length(reply.get()) < width * height * 4) return;
  const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(reply.get()));
  QImage background(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(background.scanLine(y));
    for (int x = 0; x < width; ++x) line[x] = pixels[y * width + x] | 0xFF000000u;
  }
  background_ = background;
}

void XEmbedIcon::Show() {
  if (background_.isNull() || face_.isNull()) return;
  auto [entry, added] = pixmaps_.try_emplace(face_.cacheKey(), 0);
  if (added) {
    QImage canvas = background_.copy();
    const QSize size = canvas.size();
    const QImage face = FaceThatFits(face_, size);
    QPainter(&canvas).drawImage(QPoint((size.width() - face.width()) / 2, (size.height() - face.height()) / 2), face);
    entry->second = xcb_generate_id(connection_);
    xcb_create_pixmap(connection_, depth_, entry->second, window_, size.width(), size.height());
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, entry->second, gc_, size.width(), size.height(), 0, 0, 0,
                  depth_, canvas.sizeInBytes(), canvas.constBits());
  }
  xcb_change_window_attributes(connection_, window_, XCB_CW_BACK_PIXMAP, &entry->second);
  xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
}

// Presses as Win32 reports them: the second press of a double click is the double click.
void XEmbedIcon::OnPress(const xcb_button_press_event_t& press) {
  hover_.stop();
  QToolTip::hideText();
  if (press.detail == 3) {
    clicked_(QSystemTrayIcon::Context);
    return;
  }
  if (press.detail != 1) return;
  const QPoint at(press.root_x, press.root_y);
  const QStyleHints* hints = QGuiApplication::styleHints();
  const bool second = !pressWasDouble_ &&
                      press.time - lastPress_ < static_cast<xcb_timestamp_t>(hints->mouseDoubleClickInterval()) &&
                      (at - lastPressAt_).manhattanLength() <= hints->mouseDoubleClickDistance();
  lastPress_ = press.time;
  lastPressAt_ = at;
  pressWasDouble_ = second;
  clicked_(second ? QSystemTrayIcon::DoubleClick : QSystemTrayIcon::Trigger);
}

bool XEmbedIcon::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (type != "xcb_generic_event_t") return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  switch (event->response_type & 0x7F) {
    case XCB_EXPOSE:
      if (reinterpret_cast<xcb_expose_event_t*>(event)->window != window_) return false;
      if (background_.isNull()) {
        TakeBackground();
        Show();
      }
      return true;
    case XCB_CONFIGURE_NOTIFY: {
      auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
      if (configure->window != window_) return false;
      const QRect geometry(configure->x, configure->y, configure->width, configure->height);
      if (geometry != geometry_) {
        geometry_ = geometry;
        AskForSquare();
        Forget();
        xcb_clear_area(connection_, 1, window_, 0, 0, 0, 0);  // an exposure reads the new background
      }
      return true;
    }
    case XCB_REPARENT_NOTIFY: {
      auto* reparent = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
      if (reparent->window != window_) return false;
      // The tray went away and the server handed the window back to the root: it waits, unseen, for the next.
      if (reparent->parent == root_) {
        xcb_unmap_window(connection_, window_);
        Forget();
        trayGone_ = true;
      }
      return true;
    }
    case XCB_BUTTON_PRESS: {
      auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
      if (press->event != window_) return false;
      OnPress(*press);
      return true;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_MOTION_NOTIFY:
      if (reinterpret_cast<xcb_enter_notify_event_t*>(event)->event != window_) return false;
      if (!QToolTip::isVisible()) hover_.start();
      return true;
    case XCB_LEAVE_NOTIFY:
      if (reinterpret_cast<xcb_leave_notify_event_t*>(event)->event != window_) return false;
      hover_.stop();
      QToolTip::hideText();
      return true;
    default:
      return false;
  }
}

}  // namespace layer
