// Texts cut to fit a fixed buffer on a character boundary of the ANSI code page.
#include "config/text_cut.h"

#include <cstring>

#include "win32.h"

void CopyCut(char* dest, int capacity, const char* text) {
  if (capacity <= 0) return;
  size_t length = 0;
  for (const char* next; text[length] && (next = CharNextA(text + length)) - text < capacity;)
    length = static_cast<size_t>(next - text);
  memcpy(dest, text, length);
  dest[length] = '\0';
}
