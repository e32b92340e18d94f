// Decoding of header fields for display: unfolding, RFC 2047 encoded words, the removal of disguising characters.
#include "check/header_text.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "config/text_cut.h"
#include "win32.h"

namespace {

using Wide = std::vector<WCHAR>;

// Turns raw header fields into short ANSI text fit to show. FindHeaderField locates a field inside
// the header, Unfold joins its lines, DecodeWords converts encoded words and the plain bytes
// between them to UTF-16, and Finish strips, converts and cuts the result. DecodeSender first
// splits the name from the address on the undecoded text, so that a bracket or quote hidden in an
// encoded word cannot act as a delimiter. The functions share no state; the helpers pass strings
// and vectors along.
struct Charset {
  const char* name;
  UINT codePage;
};
// MIME charset names (lower case) and their code pages.
const Charset kCharsets[] = {
    {"utf-8", CP_UTF8},         {"us-ascii", 20127},       {"iso-8859-1", 28591},   {"latin1", 28591},
    {"iso-8859-2", 28592},      {"iso-8859-3", 28593},     {"iso-8859-4", 28594},   {"iso-8859-5", 28595},
    {"iso-8859-6", 28596},      {"iso-8859-7", 28597},     {"iso-8859-8", 28598},   {"iso-8859-9", 28599},
    {"iso-8859-13", 28603},     {"iso-8859-15", 28605},    {"iso-8859-16", 28606},  {"windows-1250", 1250},
    {"windows-1251", 1251},     {"windows-1252", 1252},    {"windows-1253", 1253},  {"windows-1254", 1254},
    {"windows-1255", 1255},     {"windows-1256", 1256},    {"windows-1257", 1257},  {"windows-1258", 1258},
    {"cp1252", 1252},           {"koi8-r", 20866},         {"koi8-u", 21866},       {"shift_jis", 932},
    {"iso-2022-jp", 50220},     {"euc-jp", 51932},         {"euc-kr", 51949},       {"ks_c_5601-1987", 949},
    {"gb2312", 936},            {"gbk", 936},              {"gb18030", 54936},      {"big5", 950},
};

// Gives 0 for a charset missing from the table. The name comes by value because it is cut and
// lowered here: "UTF-8*en" becomes "utf-8".
UINT CodePageOf(std::string name) {
  // RFC 2231 lets a language follow the charset after '*'.
  name = name.substr(0, name.find('*'));
  for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  for (const Charset& c : kCharsets)
    if (name == c.name) return c.codePage;
  return 0;
}

// The first conversion only measures, the second fills the room added at the end of out. Empty
// input returns early because MultiByteToWideChar fails on a length of 0, and an empty text is no
// failure here.
bool AppendConverted(UINT codePage, const std::string& bytes, Wide* out) {
  if (bytes.empty()) return true;
  int units = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), NULL, 0);
  if (units <= 0) return false;
  size_t at = out->size();
  out->resize(at + static_cast<size_t>(units));
  return MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), out->data() + at, units) ==
         units;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Six bits enter per character and a byte leaves once eight are held. "TWE=" brings 18 bits, gives
// "Ma" and drops the last two. Old bits shifted out at the top of the accumulator do no harm, as
// only the lowest ones still held are read.
bool DecodeB(const std::string& text, std::string* bytes) {
  unsigned bits = 0;
  int held = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] != '='; ++i) {
    int v = Base64Value(text[i]);
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<unsigned>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes->push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  // Only padding may follow.
  for (; i < text.size(); ++i)
    if (text[i] != '=') return false;
  return true;
}

bool DecodeQ(const std::string& text, std::string* bytes) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') {
      bytes->push_back(' ');
    } else if (text[i] == '=') {
      // Both digits are checked before stoi, which would throw on text that is no number. "=E9"
      // gives the byte 0xE9, while a "=" with fewer than two characters after it rejects the whole
      // word.
      if (i + 2 >= text.size() || !isxdigit(static_cast<unsigned char>(text[i + 1])) ||
          !isxdigit(static_cast<unsigned char>(text[i + 2])))
        return false;
      bytes->push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      bytes->push_back(text[i]);
    }
  }
  return true;
}

// An encoded word "=?charset?B|Q?text?=" at value[at]: decoded onto out, *end past it; false if it is none.
bool DecodeEncodedWord(const std::string& value, size_t at, Wide* out, size_t* end) {
  if (value.compare(at, 2, "=?") != 0) return false;
  size_t q1 = value.find('?', at + 2);
  // Exactly one character, the encoding letter, must stand between the second and third question
  // marks.
  if (q1 == std::string::npos || q1 + 2 >= value.size() || value[q1 + 2] != '?') return false;
  // The search starts past the third question mark, because Q text may itself begin with "=": in
  // "=?utf-8?Q?=41?=" an earlier start would take "?=" before "41" for the end.
  size_t close = value.find("?=", q1 + 3);
  if (close == std::string::npos) return false;
  std::string charset = value.substr(at + 2, q1 - at - 2);
  std::string text = value.substr(q1 + 3, close - q1 - 3);
  // An encoded word holds no blanks (RFC 2047 section 2).
  if (charset.empty() || text.find_first_of(" \t") != std::string::npos) return false;
  UINT codePage = CodePageOf(charset);
  std::string bytes;
  char encoding = static_cast<char>(toupper(static_cast<unsigned char>(value[q1 + 1])));
  bool decoded = encoding == 'B' ? DecodeB(text, &bytes) : encoding == 'Q' ? DecodeQ(text, &bytes) : false;
  // Code page 0 is CP_ACP to Windows, so an unknown charset must stop here or it would be
  // converted as ANSI text.
  if (codePage == 0 || !decoded) return false;
  // Converted apart first, so that a failure leaves out as it was and the caller can keep the word
  // as plain text.
  Wide converted;
  if (!AppendConverted(codePage, bytes, &converted)) return false;
  out->insert(out->end(), converted.begin(), converted.end());
  *end = close + 2;
  return true;
}

// Folding undone: a line end followed by a blank is removed (the blank stays); other line ends become blanks.
std::string Unfold(const char* value, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    if (value[i] == '\r' || value[i] == '\n') {
      // CR LF gives one blank, since the LF finds the CR's already there. The continuation line's
      // own blank is still added after it; Finish later runs the two together.
      if (!text.empty() && text.back() != ' ') text.push_back(' ');
      continue;
    }
    text.push_back(value[i]);
  }
  return text;
}

// Plain bytes gather until an encoded word or the end flushes them, so a UTF-8 character is never
// converted in pieces. afterWord stays set while only blanks have followed a word: two words for
// "a" and "b" with a blank between give "ab", but a word for "a" followed by a plain " b" gives "a
// b".
Wide DecodeWords(const std::string& value) {
  Wide out;
  std::string plain;
  bool afterWord = false;
  for (size_t i = 0; i < value.size();) {
    size_t end;
    Wide word;
    if (value[i] == '=' && DecodeEncodedWord(value, i, &word, &end)) {
      // Blanks between two encoded words are no part of the text (RFC 2047 section 6.2).
      if (!afterWord || plain.find_first_not_of(" \t") != std::string::npos) AppendConverted(CP_UTF8, plain, &out);
      plain.clear();
      out.insert(out.end(), word.begin(), word.end());
      afterWord = true;
      i = end;
      continue;
    }
    if (value[i] != ' ' && value[i] != '\t') afterWord = false;
    plain.push_back(value[i++]);
  }
  // Bytes outside encoded words are taken as UTF-8, whatever a sender meant.
  AppendConverted(CP_UTF8, plain, &out);
  return out;
}

// Characters that could disguise a text: controls and the bidirectional marks, embeddings, overrides and isolates.
bool Disguising(unsigned long c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void Finish(const Wide& text, char* out, size_t capacity) {
  Wide clean;
  for (WCHAR c : text) {
    unsigned long code = static_cast<unsigned long>(c);
    bool blank = code == ' ' || code == '\t';
    // A tab also counts as disguising, so blanks are let through here and a tab becomes a space
    // below.
    if (Disguising(code) && !blank) continue;
    // Blanks at the start, or after another blank, are dropped. Removed characters leave no trace,
    // so blanks on either side of one also merge.
    if (blank && (clean.empty() || clean.back() == ' ')) continue;
    clean.push_back(blank ? static_cast<WCHAR>(' ') : c);
  }
  while (!clean.empty() && clean.back() == ' ') clean.pop_back();
  std::string ansi;
  if (!clean.empty()) {
    int bytes = WideCharToMultiByte(CP_ACP, 0, clean.data(), static_cast<int>(clean.size()), NULL, 0, NULL, NULL);
    if (bytes > 0) {
      ansi.resize(static_cast<size_t>(bytes));
      WideCharToMultiByte(CP_ACP, 0, clean.data(), static_cast<int>(clean.size()), ansi.data(), bytes, NULL, NULL);
    }
  }
  // A text that came out of the code page with a stray terminator must not end early.
  ansi = ansi.substr(0, strlen(ansi.c_str()));
  CopyCut(out, static_cast<int>(capacity), ansi.c_str());
}

std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A quoted string's content, its quoting undone.
std::string Unquoted(const std::string& text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return text;
  std::string plain;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    // The bound keeps the closing quote out of reach: a backslash right before it escapes nothing
    // and is kept as it is.
    if (text[i] == '\\' && i + 2 < text.size()) ++i;
    plain.push_back(text[i]);
  }
  return plain;
}

// Compares without regard to case and stops at the text's terminator, so text may be shorter than
// length; word must have at least length characters.
bool SameWord(const char* text, const char* word, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (!text[i] || tolower(static_cast<unsigned char>(text[i])) != tolower(static_cast<unsigned char>(word[i])))
      return false;
  return true;
}

}  // namespace

void DecodeHeaderText(const char* value, size_t length, char* out, size_t capacity) {
  Finish(DecodeWords(Unfold(value, length)), out, capacity);
}

void DecodeSender(const char* value, size_t length, char* out, size_t capacity) {
  std::string text = Unfold(value, length);
  std::string name, address;
  size_t open = std::string::npos;
  bool quoted = false;
  // Looks for the first "<" outside quotes, skipping escaped characters within them, so that in
  // "\"a < b\" <address>" the second one opens the address.
  for (size_t i = 0; i < text.size() && open == std::string::npos; ++i) {
    if (text[i] == '\\' && quoted) ++i;
    else if (text[i] == '"') quoted = !quoted;
    else if (text[i] == '<' && !quoted) open = i;
  }
  if (open != std::string::npos) {
    name = Unquoted(Trimmed(text.substr(0, open)));
    size_t close = text.find('>', open);
    address = Trimmed(text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
  } else {
    // "address (Name)": the comment names the sender.
    size_t paren = text.find('(');
    size_t closing = text.rfind(')');
    // Without a parenthesis, paren is npos and the whole text is the address.
    address = Trimmed(text.substr(0, paren));
    if (paren != std::string::npos && closing != std::string::npos && closing > paren)
      name = Trimmed(text.substr(paren + 1, closing - paren - 1));
  }
  Wide decoded = DecodeWords(Trimmed(name));
  // A name that is empty, or made only of blanks and characters Finish would remove, would show as
  // nothing, so the address takes its place.
  bool blank = true;
  for (WCHAR c : decoded)
    if (c != ' ' && !Disguising(static_cast<unsigned long>(c))) blank = false;
  Finish(blank ? DecodeWords(address) : decoded, out, capacity);
}

// The result points into header and is not terminated there: length bounds it and takes in the
// line ends. The first field of that name wins, and length is left unset when none is found.
const char* FindHeaderField(const char* header, const char* name, size_t* length) {
  size_t nameLength = strlen(name);
  for (const char* line = header; *line;) {
    const char* end = strchr(line, '\n');
    end = end ? end + 1 : line + strlen(line);
    // A match proves that nameLength characters are there, so reading the one after them stays
    // within the string. The colon test keeps a longer field name with the same beginning from
    // matching.
    if (SameWord(line, name, nameLength) && line[nameLength] == ':') {
      const char* value = line + nameLength + 1;
      // Its continuation lines begin with a blank.
      while (*end == ' ' || *end == '\t') {
        const char* next = strchr(end, '\n');
        end = next ? next + 1 : end + strlen(end);
      }
      *length = static_cast<size_t>(end - value);
      return value;
    }
    line = end;
  }
  return NULL;
}

void DecodeSenderAndSubject(const char* header, char* sender, size_t senderCapacity, char* subject,
                            size_t subjectCapacity) {
  size_t length;
  if (const char* from = FindHeaderField(header, "From", &length)) DecodeSender(from, length, sender, senderCapacity);
  if (const char* text = FindHeaderField(header, "Subject", &length))
    DecodeHeaderText(text, length, subject, subjectCapacity);
}
