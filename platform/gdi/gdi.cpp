// Graphics objects: CreateFontA, CreateSolidBrush, GetStockObject, GetSysColor,
// SetTextColor, SetBkMode, DeleteObject.
//
// Subset:
// - Objects are what the dialogs need to restyle a control: a font becomes a QFont,
//   a brush a solid colour, an HDC only exists during WM_CTLCOLORSTATIC and records
//   the text colour and background mode the dialog proc sets on it.
// - CreateFontA: a positive height is the character cell (ascent + descent), a
//   negative one the character height, 0 the dialogs' default; weight 0 (don't care)
//   keeps the default weight, other weights map one to one (Qt uses Win32's 1..1000
//   scale); italic, underline, strike-out and the face are honoured, the face through
//   fontconfig's substitution, FF_SWISS as a sans-serif style hint. Width,
//   escapement, orientation, character set, precision and quality are ignored.
// - GetStockObject: WHITE_BRUSH only. Stock objects are never freed.
// - GetSysColor: COLOR_MENU is the application palette's window colour (menus and
//   dialogs share it on current desktops); other indexes give 0.
#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <memory>
#include <unordered_map>
#include <variant>

#include "gdi/gdi_objects.h"
#include "internal.h"

namespace layer {
namespace {

constexpr int kDefaultFontPixels = 11;  // 8 points at 96 dots per inch
constexpr DWORD kFamilyMask = 0xF0;

using GdiObject = std::variant<QFont, QColor, ColorDc>;

struct GdiEntry {
  GdiObject object;
  bool stock = false;
};

std::unordered_map<void*, std::unique_ptr<GdiEntry>>& Objects() {
  static std::unordered_map<void*, std::unique_ptr<GdiEntry>> objects;
  return objects;
}

void* Add(GdiObject object, bool stock = false) {
  auto entry = std::make_unique<GdiEntry>(GdiEntry{std::move(object), stock});
  void* handle = entry.get();
  Objects()[handle] = std::move(entry);
  return handle;
}

template <typename T>
T* Find(const void* handle) {
  auto it = Objects().find(const_cast<void*>(handle));
  return it == Objects().end() ? nullptr : std::get_if<T>(&it->second->object);
}

// The largest pixel size whose cell (ascent + descent) is not above the requested height.
int PixelSizeForCell(QFont font, int cellHeight) {
  for (int pixels = cellHeight; pixels > 1; --pixels) {
    font.setPixelSize(pixels);
    if (QFontMetrics(font).height() <= cellHeight) return pixels;
  }
  return 1;
}

QFont::StyleHint HintFor(DWORD pitchAndFamily) {
  return (pitchAndFamily & kFamilyMask) == FF_SWISS ? QFont::SansSerif : QFont::AnyStyle;
}

}  // namespace

QColor ToQColor(COLORREF color) { return QColor(GetRValue(color), GetGValue(color), GetBValue(color)); }

HDC NewColorDc() { return static_cast<HDC>(Add(ColorDc{})); }

void FreeColorDc(HDC dc) {
  if (ColorDcFromHandle(dc)) Objects().erase(dc);
}

ColorDc* ColorDcFromHandle(HDC dc) { return Find<ColorDc>(dc); }

std::optional<QFont> FontFromHandle(HFONT font) {
  const QFont* found = Find<QFont>(font);
  return found ? std::optional<QFont>(*found) : std::nullopt;
}

std::optional<QColor> BrushColor(HBRUSH brush) {
  const QColor* found = Find<QColor>(brush);
  return found ? std::optional<QColor>(*found) : std::nullopt;
}

}  // namespace layer

namespace w32 {

HFONT CreateFontA(int height, int, int, int, int weight, DWORD italic, DWORD underline, DWORD strikeOut, DWORD,
                  DWORD, DWORD, DWORD, DWORD pitchAndFamily, LPCSTR face) {
  QFont font(face && *face ? layer::FromAnsi(face) : QString());
  font.setStyleHint(layer::HintFor(pitchAndFamily));
  if (weight > 0) font.setWeight(static_cast<QFont::Weight>(weight > 1000 ? 1000 : weight));
  font.setItalic(italic != 0);
  font.setUnderline(underline != 0);
  font.setStrikeOut(strikeOut != 0);
  if (height > 0)
    font.setPixelSize(layer::PixelSizeForCell(font, height));
  else
    font.setPixelSize(height < 0 ? -height : layer::kDefaultFontPixels);
  return static_cast<HFONT>(layer::Add(font));
}

HBRUSH CreateSolidBrush(COLORREF color) { return static_cast<HBRUSH>(layer::Add(layer::ToQColor(color))); }

HGDIOBJ GetStockObject(int object) {
  if (object != WHITE_BRUSH) return nullptr;
  static void* white = layer::Add(QColor(Qt::white), true);
  return white;
}

DWORD GetSysColor(int index) {
  if (index != COLOR_MENU) return 0;
  QColor color = QApplication::palette().color(QPalette::Active, QPalette::Window);
  return RGB(color.red(), color.green(), color.blue());
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  constexpr COLORREF kInvalid = 0xFFFFFFFF;
  layer::ColorDc* state = layer::ColorDcFromHandle(dc);
  if (!state) return kInvalid;
  COLORREF previous = state->textColor.value_or(RGB(0, 0, 0));
  state->textColor = color;
  return previous;
}

int SetBkMode(HDC dc, int mode) {
  layer::ColorDc* state = layer::ColorDcFromHandle(dc);
  if (!state || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int previous = state->bkMode;
  state->bkMode = mode;
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  auto& objects = layer::Objects();
  auto it = objects.find(object);
  if (it == objects.end() || std::holds_alternative<layer::ColorDc>(it->second->object)) return FALSE;
  if (!it->second->stock) objects.erase(it);
  return TRUE;
}

}  // namespace w32
