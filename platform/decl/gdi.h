// Graphics: the font, brush and colours the About dialog uses for its links.
#pragma once
#include "base.h"

namespace w32 {

// Fonts and brushes are created as handles and given back through DeleteObject; text colour and
// background mode are set on an HDC instead.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face);
HBRUSH CreateSolidBrush(COLORREF color);
HGDIOBJ GetStockObject(int object);
DWORD GetSysColor(int index);
// Returns the colour it replaces, black if none was set, or 0xFFFFFFFF for an unknown dc.
COLORREF SetTextColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
BOOL DeleteObject(HGDIOBJ object);

}  // namespace w32

#define WHITE_BRUSH 0
#define COLOR_MENU 4
#define TRANSPARENT 1
#define OPAQUE 2
#define FW_DONTCARE 0
#define ANSI_CHARSET 0
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
#define FF_SWISS 0x20
