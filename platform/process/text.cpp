// Where the program's 8-bit texts (UTF-8 on Linux) meet Qt's strings and fixed buffers.
#include <cstring>

#include "internal.h"

namespace layer {

QString FromAnsi(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

QString FromAnsi(const char* text, size_t length) {
  return text ? QString::fromUtf8(text, static_cast<qsizetype>(length)) : QString();
}

std::string ToAnsi(const QString& text) { return text.toUtf8().toStdString(); }

size_t CopyAnsi(char* dest, size_t capacity, const std::string& text) {
  if (!dest || capacity == 0) return 0;
  size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
  // Back off continuation bytes so a cut never splits a character.
  if (length < text.size())
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  memcpy(dest, text.data(), length);
  dest[length] = '\0';
  return length;
}

}  // namespace layer

namespace w32 {

LPSTR CharNextA(LPCSTR text) {
  if (!*text) return const_cast<LPSTR>(text);
  const char* next = text + 1;
  // A character is its lead byte and the continuation bytes after it: the rule CopyAnsi cuts by.
  while ((static_cast<unsigned char>(*next) & 0xC0) == 0x80) ++next;
  return const_cast<LPSTR>(next);
}

}  // namespace w32
