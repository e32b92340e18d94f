// Texts cut to fit a fixed buffer on a character boundary of the ANSI code page.
#include "config/text_cut.h"

#include <cstring>
#include <string>

#include "win32.h"

void CopyCut(char* dest, int capacity, const char* text) {
  if (capacity <= 0) return;
  size_t length = 0;
  for (const char* next; text[length] && (next = CharNextA(text + length)) - text < capacity;)
    length = static_cast<size_t>(next - text);
  memcpy(dest, text, length);
  dest[length] = '\0';
}

void CopyPrintable(char* dest, int capacity, const char* text, size_t length) {
  if (capacity <= 0) return;
  std::string shown(text, strnlen(text, length));
  for (size_t i = 0; i < shown.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(shown[i]);
    if (c < 0x20 || c == 0x7F) shown[i] = '?';
  }
  CopyCut(dest, capacity, shown.c_str());
}
