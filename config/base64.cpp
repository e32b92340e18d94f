// Base64 (RFC 4648, with padding) for the protected password's bytes.
#include "config/base64.h"

// Both directions pass three bytes and four characters through one 24-bit number and share this
// table, where a character's index is its six-bit value.
static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(const unsigned char* data, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; i += 3) {
    unsigned n = data[i] << 16;
    if (i + 1 < size) n |= data[i + 1] << 8;
    if (i + 2 < size) n |= data[i + 2];
    text += kAlphabet[(n >> 18) & 63];
    text += kAlphabet[(n >> 12) & 63];
    // A short last group is filled with zero bits and '=': the single byte 77 gives sextets 19 and
    // 16, so "TQ==".
    text += i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=';
    text += i + 2 < size ? kAlphabet[n & 63] : '=';
  }
  return text;
}

static int SextetOf(char c) {
  for (int i = 0; i < 64; ++i)
    if (kAlphabet[i] == c) return i;
  return -1;
}

bool Base64Decode(const std::string& text, std::string* out) {
  out->clear();
  if (text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    // Only the last group may be padded; an '=' in an earlier one reaches SextetOf, whose -1
    // refuses the text.
    int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    if (padding == 1 && text[i + 2] == '=') return false;
    unsigned n = 0;
    for (int j = 0; j < 4; ++j) {
      int sextet = j >= 4 - padding ? 0 : SextetOf(text[i + j]);
      // The bytes of earlier groups stay in out on this failure.
      if (sextet < 0) return false;
      n = (n << 6) | static_cast<unsigned>(sextet);
    }
    out->push_back(static_cast<char>(n >> 16));
    if (padding < 2) out->push_back(static_cast<char>((n >> 8) & 0xFF));
    if (padding < 1) out->push_back(static_cast<char>(n & 0xFF));
  }
  return true;
}
