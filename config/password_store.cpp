// The password's stored form: the platform's per-user protection, base64 text behind a marker.
#include "config/password_store.h"

#include <cstring>

#include "config/base64.h"
#include "config/text_cut.h"
#include "win32.h"

// Marks a stored value as protected; any other text is a plain password of an older store.
static const char kProtectedMarker[] = "protected:";

std::string ProtectPassword(const char* password) {
  DATA_BLOB in = {static_cast<DWORD>(strlen(password)), reinterpret_cast<BYTE*>(const_cast<char*>(password))};
  DATA_BLOB out = {0, nullptr};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return "";
  std::string text = kProtectedMarker + Base64Encode(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return text;
}

bool UnprotectPassword(const char* stored, char* out, int capacity) {
  out[0] = '\0';
  size_t markerLength = sizeof kProtectedMarker - 1;
  if (strncmp(stored, kProtectedMarker, markerLength) != 0) {
    CopyCut(out, capacity, stored);
    return true;
  }
  std::string sealed;
  if (!Base64Decode(stored + markerLength, &sealed)) return false;
  DATA_BLOB in = {static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(sealed.data())};
  DATA_BLOB plain = {0, nullptr};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain)) return false;
  // Made a text to be cut on a character boundary; every plain copy goes as soon as it is in the record.
  char text[4096];  // the longest sealed field, a refresh token
  size_t length = plain.cbData < sizeof text ? plain.cbData : sizeof text - 1;
  memcpy(text, plain.pbData, length);
  text[length] = '\0';
  // A NUL would cut the password unseen; as a line break the check refuses it.
  for (size_t i = 0; i < length; ++i)
    if (text[i] == '\0') text[i] = '\n';
  CopyCut(out, capacity, text);
  SecureZeroMemory(text, sizeof text);
  SecureZeroMemory(plain.pbData, plain.cbData);
  LocalFree(plain.pbData);
  return true;
}
