// Menus, icons and cursors from the compiled resource tables (resource_tables.h):
// LoadMenuA, GetSubMenu, LoadImageA, LoadIconA, LoadCursorA, DestroyIcon.
//
// Subset:
// - Resources are named by number (MAKEINTRESOURCEA); a string name, or a number
//   the tables do not have, gives NULL. The executable is the only module, so any
//   instance handle names it.
// - LoadMenuA copies a menu resource into MenuObjects once, and every call hands out
//   the same one; they are kept for the life of the process (the program never
//   destroys its menu). Its pop-ups' items can be changed (menus.cpp).
// - LoadImageA supports IMAGE_ICON only. It decodes the icon's image whose size
//   fits best (our icons hold 16, 24, 32 and 48 px, 4 bits), scales it to cx x cy
//   when those are given and differ, and returns a new icon that DestroyIcon frees;
//   a second QIcon also holds the file's other sizes, so a tray can show the one it fits;
//   the decoded image and the QIcon of each icon and size are made once and
//   shared by every load, so freeing one handle frees nothing still shown.
// - LoadIconA(NULL, IDI_APPLICATION) and LoadCursorA(NULL, IDC_ARROW) are stock
//   objects, never freed; LoadIconA(instance, number) gives a shared icon of the
//   tables at the large icon's size (32 px), also never freed (DestroyIcon leaves shared icons).
#include <QGuiApplication>
#include <QPixmap>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <tuple>
#include <memory>
#include <set>
#include <unordered_map>

#include "user/icon_handle.h"
#include "internal.h"
#include "user/menu_handle.h"
#include "user/resource_tables.h"

namespace layer {
namespace {

constexpr int kStockId = 32512;  // IDI_APPLICATION and IDC_ARROW
constexpr int kLargeIconSide = 32;  // what LoadIconA gives on an unscaled desktop

// ---- Menus

struct MenuRegistry {
  std::map<const res::Menu*, MenuObject*> byResource;
  std::vector<std::unique_ptr<MenuObject>> all;
  std::set<const MenuObject*> live;
};

MenuRegistry& Menus() {
  static MenuRegistry registry;
  return registry;
}

MenuObject* CopyMenu(const res::MenuItem* items, int count) {
  MenuRegistry& registry = Menus();
  registry.all.push_back(std::make_unique<MenuObject>());
  MenuObject* object = registry.all.back().get();
  registry.live.insert(object);
  for (int i = 0; i < count; ++i) {
    const res::MenuItem& item = items[i];
    object->items.push_back(MenuEntry{item.text ? item.text : "", item.id, item.separator, false,
                                      item.popup ? CopyMenu(item.items, item.count) : nullptr});
  }
  return object;
}

// ---- Icons

enum class IconKind { Owned, Shared, Stock };

std::unordered_map<IconObject*, IconKind>& Icons() {
  static std::unordered_map<IconObject*, IconKind> icons;
  return icons;
}

HICON Register(std::unique_ptr<IconObject> object, IconKind kind) {
  IconObject* raw = object.release();
  Icons()[raw] = kind;
  return reinterpret_cast<HICON>(raw);
}

uint32_t U16(const unsigned char* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
uint32_t U32(const unsigned char* p) { return U16(p) | U16(p + 2) << 16; }

// One image of an icon file: a BITMAPINFOHEADER bitmap (height doubled for the
// AND mask) or, in newer files, a PNG.
QImage DecodeImage(const unsigned char* data, size_t size) {
  static const unsigned char kPng[] = {0x89, 'P', 'N', 'G'};
  if (size >= 4 && std::equal(kPng, kPng + 4, data))
    return QImage::fromData(data, static_cast<int>(size), "PNG").convertToFormat(QImage::Format_ARGB32);
  if (size < 40 || U32(data) < 40) return {};
  const uint32_t headerSize = U32(data);
  const int width = static_cast<int32_t>(U32(data + 4));
  const int height = static_cast<int32_t>(U32(data + 8)) / 2;
  const int bits = static_cast<int>(U16(data + 14));
  const uint32_t compression = U32(data + 16);
  if (width <= 0 || height <= 0 || width > 256 || height > 256 || compression != 0) return {};
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return {};
  uint32_t colours = bits <= 8 ? U32(data + 32) : 0;
  if (bits <= 8 && (colours == 0 || colours > (1u << bits))) colours = 1u << bits;
  const size_t paletteAt = headerSize;
  const size_t xorAt = paletteAt + 4 * static_cast<size_t>(colours);
  const size_t xorStride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  const size_t andAt = xorAt + xorStride * height;
  const size_t andStride = ((static_cast<size_t>(width) + 31) / 32) * 4;
  if (andAt + andStride * height > size) return {};

  QImage image(width, height, QImage::Format_ARGB32);
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = data + xorAt + xorStride * (height - 1 - y);  // rows are stored bottom-up
    for (int x = 0; x < width; ++x) {
      uint32_t index = 0;
      QRgb pixel;
      switch (bits) {
        case 1:
          index = (row[x / 8] >> (7 - x % 8)) & 1;
          break;
        case 4:
          index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
          break;
        case 8:
          index = row[x];
          break;
        default:
          break;
      }
      if (bits <= 8) {
        const unsigned char* entry = data + paletteAt + 4 * std::min(index, colours - 1);
        pixel = qRgb(entry[2], entry[1], entry[0]);
      } else {
        const unsigned char* p = row + x * (bits / 8);
        int alpha = bits == 32 ? p[3] : 255;
        anyAlpha = anyAlpha || (bits == 32 && alpha != 0);
        pixel = qRgba(p[2], p[1], p[0], alpha);
      }
      image.setPixel(x, y, pixel);
    }
  }
  // The AND mask decides transparency unless a 32-bit image carries its own alpha.
  if (!anyAlpha) {
    for (int y = 0; y < height; ++y) {
      const unsigned char* row = data + andAt + andStride * (height - 1 - y);
      for (int x = 0; x < width; ++x) {
        const bool transparent = (row[x / 8] >> (7 - x % 8)) & 1;
        QRgb pixel = image.pixel(x, y);
        image.setPixel(x, y, transparent ? qRgba(0, 0, 0, 0) : qRgba(qRed(pixel), qGreen(pixel), qBlue(pixel), 255));
      }
    }
  }
  return image;
}

// The image of the icon file that best fits cx x cy (0 for "any": the largest).
QImage DecodeIcon(const res::Icon& icon, int cx, int cy) {
  const unsigned char* file = icon.data;
  if (icon.size < 6 || U16(file) != 0 || U16(file + 2) != 1) return {};
  const uint32_t count = U16(file + 4);
  if (icon.size < 6 + 16 * static_cast<size_t>(count)) return {};
  int best = -1;
  long bestScore = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* entry = file + 6 + 16 * i;
    const int w = entry[0] ? entry[0] : 256, h = entry[1] ? entry[1] : 256;
    const long score = cx > 0 && cy > 0 ? -(std::labs(w - cx) + std::labs(h - cy)) : static_cast<long>(w) * h;
    if (best < 0 || score > bestScore) {
      best = static_cast<int>(i);
      bestScore = score;
    }
  }
  if (best < 0) return {};
  const unsigned char* entry = file + 6 + 16 * best;
  const uint64_t size = U32(entry + 8), offset = U32(entry + 12);
  if (offset + size > icon.size) return {};
  return DecodeImage(file + offset, size);
}

// The image asked for and every other size the icon file holds, for hosts that pick their own size.
QIcon EverySize(const QImage& image, const res::Icon* icon) {
  QIcon all(QPixmap::fromImage(image));
  const unsigned char* file = icon ? icon->data : nullptr;
  const uint32_t count = file && icon->size >= 6 ? U16(file + 4) : 0;
  for (uint32_t i = 0; i < count && icon->size >= 6 + 16 * static_cast<size_t>(i + 1); ++i) {
    const unsigned char* entry = file + 6 + 16 * i;
    const uint64_t size = U32(entry + 8), offset = U32(entry + 12);
    if (offset + size > icon->size) continue;
    QImage other = DecodeImage(file + offset, size);
    if (!other.isNull() && other.size() != image.size()) all.addPixmap(QPixmap::fromImage(other));
  }
  return all;
}

std::unique_ptr<IconObject> MakeIcon(int resourceId, QImage image, const res::Icon* file = nullptr) {
  auto object = std::make_unique<IconObject>();
  object->resourceId = resourceId;
  object->image = std::move(image);
  // A QPixmap needs the GUI application; without one the image alone is there.
  if (qGuiApp && !object->image.isNull()) {
    object->icon = QIcon(QPixmap::fromImage(object->image));
    object->sizes = EverySize(object->image, file);
  }
  return object;
}

// Windows' generic application icon, redrawn: a small window with a blue title bar.
QImage ApplicationImage() {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(qRgba(0, 0, 0, 0));
  for (int y = 1; y < 15; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool edge = x == 0 || x == 15 || y == 1 || y == 14;
      image.setPixel(x, y, edge ? qRgb(0, 0, 0) : y <= 4 ? qRgb(0, 0, 0x80) : qRgb(0xFF, 0xFF, 0xFF));
    }
  return image;
}

HICON StockIcon() {
  static HICON icon = Register(MakeIcon(kStockId, ApplicationImage()), IconKind::Stock);
  return icon;
}

HCURSOR StockCursor() {
  static HCURSOR cursor = Register(MakeIcon(kStockId, QImage()), IconKind::Stock);
  return cursor;
}

int ResourceNumber(LPCSTR name) {
  if (!name || !IS_INTRESOURCE(name)) return -1;
  return static_cast<int>(reinterpret_cast<uintptr_t>(name));
}

}  // namespace

MenuObject* MenuFromHandle(HMENU menu) {
  MenuObject* object = reinterpret_cast<MenuObject*>(menu);
  return object && Menus().live.count(object) ? object : nullptr;
}

IconObject* IconFromHandle(HICON icon) {
  IconObject* object = reinterpret_cast<IconObject*>(icon);
  return object && Icons().count(object) ? object : nullptr;
}

}  // namespace layer

namespace w32 {

HMENU LoadMenuA(HINSTANCE, LPCSTR name) {
  const layer::res::Menu* menu = layer::res::FindMenu(layer::ResourceNumber(name));
  if (!menu) return nullptr;
  layer::MenuObject*& object = layer::Menus().byResource[menu];
  if (!object) object = layer::CopyMenu(menu->items, menu->count);
  return reinterpret_cast<HMENU>(object);
}

HMENU GetSubMenu(HMENU menu, int pos) {
  const layer::MenuObject* object = layer::MenuFromHandle(menu);
  if (!object || pos < 0 || pos >= static_cast<int>(object->items.size())) return nullptr;
  return reinterpret_cast<HMENU>(object->items[static_cast<size_t>(pos)].popup);
}

HANDLE LoadImageA(HINSTANCE, LPCSTR name, UINT type, int cx, int cy, UINT) {
  if (type != IMAGE_ICON) return nullptr;
  const int id = layer::ResourceNumber(name);
  // Every load is a new icon, but each face and size is decoded once and has one QIcon for the process's life:
  // a fresh QIcon per change would fill Qt's pixmap cache with copies of the same few faces.
  static std::map<std::tuple<int, int, int>, std::unique_ptr<layer::IconObject>> faces;
  std::unique_ptr<layer::IconObject>& face = faces[{id, cx, cy}];
  if (!face) {
    const layer::res::Icon* icon = layer::res::FindIcon(id);
    QImage image = icon ? layer::DecodeIcon(*icon, cx, cy) : QImage();
    if (image.isNull()) {
      faces.erase({id, cx, cy});
      return nullptr;
    }
    if (cx > 0 && cy > 0 && image.size() != QSize(cx, cy))
      image = image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    face = layer::MakeIcon(id, std::move(image), icon);
  }
  if (face->icon.isNull() && qGuiApp) {
    face->icon = QIcon(QPixmap::fromImage(face->image));
    face->sizes = layer::EverySize(face->image, layer::res::FindIcon(id));
  }
  return layer::Register(std::make_unique<layer::IconObject>(*face), layer::IconKind::Owned);
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  const int id = layer::ResourceNumber(name);
  if (!instance) return id == layer::kStockId ? layer::StockIcon() : nullptr;
  static std::map<int, HICON> shared;
  auto it = shared.find(id);
  if (it != shared.end()) return it->second;
  const layer::res::Icon* icon = layer::res::FindIcon(id);
  if (!icon) return nullptr;
  QImage image = layer::DecodeIcon(*icon, layer::kLargeIconSide, layer::kLargeIconSide);
  if (image.isNull()) return nullptr;
  return shared[id] = layer::Register(layer::MakeIcon(id, std::move(image), icon), layer::IconKind::Shared);
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  return !instance && layer::ResourceNumber(name) == layer::kStockId ? layer::StockCursor() : nullptr;
}

BOOL DestroyIcon(HICON icon) {
  layer::IconObject* object = layer::IconFromHandle(icon);
  if (!object) return FALSE;
  auto it = layer::Icons().find(object);
  if (it->second == layer::IconKind::Owned) {
    layer::Icons().erase(it);
    delete object;
  }
  return TRUE;
}

}  // namespace w32
