// ReadJsonObject and its member look-ups: one iterative pass over the text, no allocation.
#include "check/json_reader.h"

#include <climits>
#include <cstring>

namespace {

struct Cursor {
  const char* text;
  size_t length;
  size_t at;
};

bool AtEnd(const Cursor* c) { return c->at >= c->length; }
char Peek(const Cursor* c) { return AtEnd(c) ? '\0' : c->text[c->at]; }

void SkipSpace(Cursor* c) {
  while (!AtEnd(c) && (Peek(c) == ' ' || Peek(c) == '\t' || Peek(c) == '\n' || Peek(c) == '\r')) ++c->at;
}

int HexValue(char h) {
  if (h >= '0' && h <= '9') return h - '0';
  if (h >= 'a' && h <= 'f') return h - 'a' + 10;
  if (h >= 'A' && h <= 'F') return h - 'A' + 10;
  return -1;
}

bool ReadHex4(Cursor* c, unsigned* code) {
  if (c->length - c->at < 4) return false;
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    int digit = HexValue(c->text[c->at + static_cast<size_t>(i)]);
    if (digit < 0) return false;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  c->at += 4;
  *code = value;
  return true;
}

// One UTF-8 sequence of the raw text, checked: shortest form, no surrogates, at most U+10FFFF.
bool ReadUtf8(Cursor* c, unsigned* code) {
  unsigned char lead = static_cast<unsigned char>(c->text[c->at]);
  int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || c->length - c->at <= static_cast<size_t>(extra)) return false;
  unsigned value = extra == 0 ? lead : lead & (0x3Fu >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char next = static_cast<unsigned char>(c->text[c->at + static_cast<size_t>(k)]);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3Fu);
  }
  static const unsigned kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (value < kLeast[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  c->at += static_cast<size_t>(extra) + 1;
  *code = value;
  return true;
}

// Appends code as UTF-8 when out has room; *used counts what it would need either way.
void PutUtf8(unsigned code, char* out, size_t capacity, size_t* used) {
  char bytes[4];
  size_t n;
  if (code < 0x80) {
    bytes[0] = static_cast<char>(code), n = 1;
  } else if (code < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (code >> 6)), bytes[1] = static_cast<char>(0x80 | (code & 0x3F)), n = 2;
  } else if (code < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (code >> 12)), bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code & 0x3F)), n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (code >> 18)), bytes[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F)), bytes[3] = static_cast<char>(0x80 | (code & 0x3F));
    n = 4;
  }
  if (out && *used + n <= capacity) memcpy(out + *used, bytes, n);
  *used += n;
}

// A string from its opening quote: checked, and decoded into out (may be null) as far as it fits.
// *used is the decoded length; *nul is set when it holds U+0000.
bool ReadString(Cursor* c, char* out, size_t capacity, size_t* used, bool* nul) {
  *used = 0;
  *nul = false;
  if (Peek(c) != '"') return false;
  ++c->at;
  for (;;) {
    if (AtEnd(c)) return false;
    unsigned char byte = static_cast<unsigned char>(Peek(c));
    unsigned code;
    if (byte == '"') {
      ++c->at;
      return true;
    }
    if (byte < 0x20) return false;
    if (byte != '\\') {
      if (!ReadUtf8(c, &code)) return false;
    } else {
      ++c->at;
      if (AtEnd(c)) return false;
      char e = Peek(c);
      ++c->at;
      switch (e) {
        case '"': code = '"'; break;
        case '\\': code = '\\'; break;
        case '/': code = '/'; break;
        case 'b': code = '\b'; break;
        case 'f': code = '\f'; break;
        case 'n': code = '\n'; break;
        case 'r': code = '\r'; break;
        case 't': code = '\t'; break;
        case 'u': {
          if (!ReadHex4(c, &code)) return false;
          if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low half alone
          if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low;
            if (c->length - c->at < 2 || c->text[c->at] != '\\' || c->text[c->at + 1] != 'u') return false;
            c->at += 2;
            if (!ReadHex4(c, &low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          break;
        }
        default:
          return false;
      }
    }
    if (code == 0) *nul = true;
    PutUtf8(code, out, capacity, used);
  }
}

bool ReadDigits(Cursor* c) {
  size_t from = c->at;
  while (!AtEnd(c) && Peek(c) >= '0' && Peek(c) <= '9') ++c->at;
  return c->at > from;
}

bool ReadNumber(Cursor* c) {
  if (Peek(c) == '-') ++c->at;
  if (Peek(c) == '0') {
    ++c->at;
  } else if (!ReadDigits(c)) {
    return false;
  }
  if (Peek(c) == '.') {
    ++c->at;
    if (!ReadDigits(c)) return false;
  }
  if (Peek(c) == 'e' || Peek(c) == 'E') {
    ++c->at;
    if (Peek(c) == '+' || Peek(c) == '-') ++c->at;
    if (!ReadDigits(c)) return false;
  }
  return true;
}

bool ReadWord(Cursor* c, const char* word) {
  size_t n = strlen(word);
  if (c->length - c->at < n || memcmp(c->text + c->at, word, n) != 0) return false;
  c->at += n;
  return true;
}

// A scalar, or the kind of the container that opens here (its bracket is left for the caller).
bool ReadScalar(Cursor* c, enum JsonKind* kind) {
  char first = Peek(c);
  size_t used;
  bool nul;
  switch (first) {
    case '{': *kind = JSON_OBJECT; return true;
    case '[': *kind = JSON_ARRAY; return true;
    case '"': *kind = JSON_STRING; return ReadString(c, nullptr, 0, &used, &nul);
    case 't': *kind = JSON_TRUE; return ReadWord(c, "true");
    case 'f': *kind = JSON_FALSE; return ReadWord(c, "false");
    case 'n': *kind = JSON_NULL; return ReadWord(c, "null");
    default: *kind = JSON_NUMBER; return (first == '-' || (first >= '0' && first <= '9')) && ReadNumber(c);
  }
}

// The key at offset, decoded into out (JSON_MAX_KEY + 1 bytes); false when longer.
bool DecodeKey(const char* text, size_t length, size_t offset, char* out, size_t* used) {
  Cursor c = {text, length, offset};
  bool nul;
  return ReadString(&c, out, JSON_MAX_KEY, used, &nul) && *used <= JSON_MAX_KEY;
}

bool KeysRepeat(const JsonObject* object) {
  for (int i = 0; i < object->Count; ++i) {
    char a[JSON_MAX_KEY + 1];
    size_t aLength;
    DecodeKey(object->Text, object->Length, object->Members[i].Key, a, &aLength);
    for (int j = i + 1; j < object->Count; ++j) {
      char b[JSON_MAX_KEY + 1];
      size_t bLength;
      DecodeKey(object->Text, object->Length, object->Members[j].Key, b, &bLength);
      if (aLength == bLength && memcmp(a, b, aLength) == 0) return true;
    }
  }
  return false;
}

const JsonMember* FindMember(const JsonObject* object, const char* name) {
  size_t nameLength = strlen(name);
  for (int i = 0; i < object->Count; ++i) {
    char key[JSON_MAX_KEY + 1];
    size_t used;
    if (DecodeKey(object->Text, object->Length, object->Members[i].Key, key, &used) && used == nameLength &&
        memcmp(key, name, used) == 0)
      return &object->Members[i];
  }
  return nullptr;
}

}  // namespace

bool ReadJsonObject(const char* text, size_t length, JsonObject* object) {
  object->Text = text;
  object->Length = length;
  object->Count = 0;
  Cursor c = {text, length, 0};
  char stack[JSON_MAX_DEPTH];  // '{' or '[' of each open container
  int depth = 0;
  SkipSpace(&c);
  if (Peek(&c) != '{') return false;
  // Each turn reads one value (a member's after its key), then what closes or continues its container.
  bool wantKey = false;
  for (;;) {
    SkipSpace(&c);
    if (wantKey) {
      size_t used;
      bool nul;
      size_t keyAt = c.at;
      if (!ReadString(&c, nullptr, 0, &used, &nul)) return false;
      if (depth == 1) {
        if (object->Count == JSON_MAX_MEMBERS || used > JSON_MAX_KEY) return false;
        object->Members[object->Count].Key = keyAt;
      }
      SkipSpace(&c);
      if (Peek(&c) != ':') return false;
      ++c.at;
      SkipSpace(&c);
      wantKey = false;
    }
    enum JsonKind kind;
    size_t valueAt = c.at;
    if (AtEnd(&c) || !ReadScalar(&c, &kind)) return false;
    if (depth == 1 && stack[0] == '{') {
      object->Members[object->Count].Value = valueAt;
      object->Members[object->Count].Kind = kind;
      ++object->Count;
    }
    if (kind == JSON_OBJECT || kind == JSON_ARRAY) {
      if (depth == JSON_MAX_DEPTH) return false;
      stack[depth++] = Peek(&c);
      ++c.at;
      SkipSpace(&c);
      char close = kind == JSON_OBJECT ? '}' : ']';
      if (Peek(&c) != close) {
        wantKey = kind == JSON_OBJECT;
        continue;
      }
      ++c.at;
      --depth;
    }
    // After a value: commas continue its container, brackets close it and the ones around it.
    for (;;) {
      if (depth == 0) {
        SkipSpace(&c);
        return AtEnd(&c) && !KeysRepeat(object);
      }
      SkipSpace(&c);
      char next = Peek(&c);
      char open = stack[depth - 1];
      if (AtEnd(&c)) return false;
      ++c.at;
      if (next == ',') {
        wantKey = open == '{';
        break;
      }
      if (next != (open == '{' ? '}' : ']')) return false;
      --depth;
    }
  }
}

bool JsonStringMember(const JsonObject* object, const char* name, char* out, size_t capacity) {
  const JsonMember* m = FindMember(object, name);
  if (!m || m->Kind != JSON_STRING || capacity == 0) return false;
  Cursor c = {object->Text, object->Length, m->Value};
  size_t used;
  bool nul;
  if (!ReadString(&c, out, capacity - 1, &used, &nul) || nul || used >= capacity) {
    out[0] = '\0';
    return false;
  }
  out[used] = '\0';
  return true;
}

bool JsonIntegerMember(const JsonObject* object, const char* name, long long* out) {
  const JsonMember* m = FindMember(object, name);
  if (!m || m->Kind != JSON_NUMBER) return false;
  const char* p = object->Text + m->Value;
  const char* end = object->Text + object->Length;
  bool negative = *p == '-';
  if (negative) ++p;
  unsigned long long value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    unsigned digit = static_cast<unsigned>(*p - '0');
    if (value > (static_cast<unsigned long long>(LLONG_MAX) - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (p < end && (*p == '.' || *p == 'e' || *p == 'E')) return false;
  *out = negative ? -static_cast<long long>(value) : static_cast<long long>(value);
  return true;
}
