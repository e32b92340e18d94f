// MultiByteToWideChar and WideCharToMultiByte: code page numbers mapped to iconv's charsets.
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "win32_decls.h"

namespace layer {
namespace {

// Both calls turn the code page into an iconv charset name, convert the whole input into a growing
// string, and only then look at the caller's capacity. Convert is the shared step: it works in
// bytes, so each caller passes the replacement and the distance to skip in the units of its own
// side. A charset that iconv does not know makes the call return 0.
std::string CharsetOf(w32::UINT codePage) {
  struct Named {
    w32::UINT codePage;
    const char* charset;
  };
  static const Named kNamed[] = {{CP_ACP, "UTF-8"},        {CP_UTF8, "UTF-8"},         {20127, "ASCII"},
                                 {932, "CP932"},          {936, "CP936"},             {949, "CP949"},
                                 {950, "BIG5"},           {20866, "KOI8-R"},          {21866, "KOI8-U"},
                                 {50220, "ISO-2022-JP"},  {51932, "EUC-JP"},          {51949, "EUC-KR"},
                                 {54936, "GB18030"}};
  for (const Named& n : kNamed)
    if (n.codePage == codePage) return n.charset;
  // The ISO-8859 parts are numbered in a row: 28605 gives ISO-8859-15. Other numbers keep their
  // value, so 1252 becomes CP1252.
  if (codePage >= 28591 && codePage <= 28606) return "ISO-8859-" + std::to_string(codePage - 28590);
  return "CP" + std::to_string(codePage);
}

// Converts all of in; a sequence that does not convert is replaced and skipped. Counts the replacements.
bool Convert(const std::string& from, const std::string& to, const char* in, size_t inSize, std::string* out,
             const char* replacement, size_t replacementSize, size_t skip, int* replaced) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char buffer[1024];
  char* input = const_cast<char*>(in);
  size_t left = inSize;
  bool ok = true;
  while (ok && left > 0) {
    char* output = buffer;
    size_t room = sizeof buffer;
    size_t result = iconv(cd, &input, &left, &output, &room);
    out->append(buffer, static_cast<size_t>(output - buffer));
    // E2BIG only means that buffer is full: its bytes are already appended and input has moved on,
    // so the next turn continues with an empty buffer.
    if (result != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // Either an invalid sequence or one cut off by the end of the input. From UTF-8, the bytes 41
    // FF 42 give A, U+FFFD, B and one replacement.
    if (errno == EILSEQ || errno == EINVAL) {
      out->append(replacement, replacementSize);
      ++*replaced;
      // Limited to what is left, since left is unsigned and would wrap past zero.
      size_t step = skip < left ? skip : left;
      input += step;
      left -= step;
    } else {
      ok = false;
    }
  }
  // A stateful charset ends in its initial shift state.
  char* output = buffer;
  size_t room = sizeof buffer;
  iconv(cd, nullptr, nullptr, &output, &room);
  out->append(buffer, static_cast<size_t>(output - buffer));
  iconv_close(cd);
  return ok;
}

}  // namespace
}  // namespace layer

namespace w32 {

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide, int capacity) {
  if (flags != 0 || !text || capacity < 0 || (capacity > 0 && !wide)) return 0;
  // A negative length takes in the terminator, so "AB" with -1 counts 3; an explicit length adds
  // none to the output.
  size_t size = length < 0 ? strlen(text) + 1 : static_cast<size_t>(length);
  std::string out;
  const wchar_t kReplacement = 0xFFFD;
  int replaced = 0;
  if (!layer::Convert(layer::CharsetOf(codePage), "WCHAR_T", text, size, &out,
                      reinterpret_cast<const char*>(&kReplacement), sizeof kReplacement, 1, &replaced)) {
    return 0;
  }
  // glibc's decoders still take the old five- and six-byte forms: what is no Unicode character is replaced.
  std::wstring units(out.size() / sizeof(WCHAR), L'\0');
  memcpy(units.data(), out.data(), units.size() * sizeof(WCHAR));
  // A wide unit holds a whole code point here: U+1F600 counts once, and a surrogate half never
  // stands for a character.
  for (wchar_t& c : units)
    if (static_cast<uint32_t>(c) > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  int count = static_cast<int>(units.size());
  if (capacity == 0) return count;
  // Too small a buffer gets nothing, not a shortened text.
  if (count > capacity) return 0;
  memcpy(wide, units.data(), units.size() * sizeof(WCHAR));
  return count;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length, LPSTR text, int capacity,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (flags != 0 || defaultChar || !wide || capacity < 0 || (capacity > 0 && !text)) return 0;
  size_t units = length < 0 ? wcslen(wide) + 1 : static_cast<size_t>(length);
  std::string out;
  int replaced = 0;
  // Skipping a whole WCHAR keeps the input aligned on units. For code page 28591, "a€" with length
  // -1 becomes "a?" and its terminator: 3 bytes, one replacement.
  if (!layer::Convert("WCHAR_T", layer::CharsetOf(codePage), reinterpret_cast<const char*>(wide),
                      units * sizeof(WCHAR), &out, "?", 1, sizeof(WCHAR), &replaced)) {
    return 0;
  }
  // Set before the capacity checks, so a mere size query reports it too.
  if (usedDefaultChar) *usedDefaultChar = replaced > 0;
  int bytes = static_cast<int>(out.size());
  if (capacity == 0) return bytes;
  if (bytes > capacity) return 0;
  memcpy(text, out.data(), out.size());
  return bytes;
}

}  // namespace w32
