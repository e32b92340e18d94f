// What the layer's GDI handles name (fonts, brushes, the colour DC of WM_CTLCOLORSTATIC),
// for the controls that apply them.
#pragma once
#include <QColor>
#include <QFont>
#include <optional>

#include "internal.h"

namespace layer {

// The state a dialog proc records on the DC it gets with WM_CTLCOLORSTATIC.
struct ColorDc {
  std::optional<COLORREF> textColor;  // unset: the control's default
  int bkMode = OPAQUE;
};

// A DC for one colour exchange; freed with FreeColorDc.
HDC NewColorDc();
void FreeColorDc(HDC dc);
ColorDc* ColorDcFromHandle(HDC dc);

// nullopt for NULL, deleted or foreign handles.
std::optional<QFont> FontFromHandle(HFONT font);
std::optional<QColor> BrushColor(HBRUSH brush);

QColor ToQColor(COLORREF color);

}  // namespace layer
