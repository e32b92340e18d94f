// ImapReadByte: IMAP responses taken apart as they arrive (atoms, quoted strings with escapes, {n} and
// {n+} literals, parentheses and response codes), each summed up in what the dialogue asks of it.
#include "check/imap_reader.h"

#include <cctype>
#include <cstdio>
#include <cstring>

enum Lex {
  LEX_FRESH,          // a response is complete: the next byte starts another
  LEX_WORDS,          // atoms, strings and parentheses
  LEX_CODE_OR_TEXT,   // after a status word: a response code may open, else text
  LEX_TEXT,           // free text up to the line end
  LEX_QUOTED,         // inside a quoted string
  LEX_LITERAL_SIZE,   // inside {n} or {n+}
  LEX_LITERAL_LINE,   // after the closing brace: the line end, then the literal
  LEX_LITERAL         // the literal's bytes
};

// Where a FETCH response's item list is.
enum FetchItem {
  FETCH_ITEM,     // an item's name comes next
  FETCH_UID,      // the UID's value
  FETCH_SECTION,  // inside BODY[...]: up to the word that closes its bracket
  FETCH_VALUE,    // the BODY[...] item's value
  FETCH_OTHER     // another item's value
};

// The largest number kept; a larger one holds here, never wraps.
static const long long kNumberLimit = 999999999999999999LL;

void ImapReaderReset(ImapReader* r) {
  memset(r, 0, sizeof *r);
  r->Lex = LEX_WORDS;
  r->StatusItem = -1;
}

static bool Same(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (toupper(static_cast<unsigned char>(*a)) != toupper(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

static bool IsNumber(const char* w) {
  if (!*w) return false;
  for (; *w; ++w)
    if (!isdigit(static_cast<unsigned char>(*w))) return false;
  return true;
}

static long long NumberOf(const char* w) {
  long long n = 0;
  for (; *w; ++w) n = n > kNumberLimit / 10 ? kNumberLimit : n * 10 + (*w - '0');
  return n > kNumberLimit ? kNumberLimit : n;
}

static bool IsStatusWord(const char* kind) {
  return Same(kind, "OK") || Same(kind, "NO") || Same(kind, "BAD") || Same(kind, "BYE") || Same(kind, "PREAUTH");
}

static void CopyUpper(char* to, const char* from) {
  size_t i = 0;
  for (; from[i] && i < IMAP_WORD_LIMIT; ++i) to[i] = static_cast<char>(toupper(static_cast<unsigned char>(from[i])));
  to[i] = '\0';
}

static void AddCapability(ImapResponse& p, const char* w) {
  p.HasCapabilities = 1;
  if (Same(w, "STARTTLS")) p.Capabilities |= IMAP_CAP_STARTTLS;
  if (Same(w, "IDLE")) p.Capabilities |= IMAP_CAP_IDLE;
  if (Same(w, "LOGINDISABLED")) p.Capabilities |= IMAP_CAP_LOGINDISABLED;
  if (Same(w, "LITERAL+")) p.Capabilities |= IMAP_CAP_LITERALPLUS;
  if (Same(w, "SASL-IR")) p.Capabilities |= IMAP_CAP_SASL_IR;
  if (Same(w, "AUTH=XOAUTH2")) p.Capabilities |= IMAP_CAP_XOAUTH2;
  if (Same(w, "AUTH=OAUTHBEARER")) p.Capabilities |= IMAP_CAP_OAUTHBEARER;
}

static int StatusItemOf(const char* w) {
  static const char* const kItems[IMAP_STATUS_ITEMS] = {"MESSAGES", "UNSEEN", "UIDNEXT", "UIDVALIDITY"};
  for (int i = 0; i < IMAP_STATUS_ITEMS; ++i)
    if (Same(w, kItems[i])) return i;
  return -2;  // an item not asked for: its value is passed over
}

static void TakeStatusWord(ImapReader* r, const char* w, bool isString, int index) {
  ImapResponse& p = r->Response;
  if (r->Depth == 0) {
    if (index == 2) snprintf(p.Mailbox, sizeof p.Mailbox, "%s", w);
    return;
  }
  if (r->Depth != 1) return;
  if (r->StatusItem == -1) {
    r->StatusItem = isString ? -2 : StatusItemOf(w);
    return;
  }
  if (r->StatusItem >= 0 && !isString && IsNumber(w)) {
    p.Status[r->StatusItem] = NumberOf(w);
    p.StatusGiven |= 1u << r->StatusItem;
  }
  r->StatusItem = -1;
}

// The highest numbers at or above NewFrom, kept in order.
static void TakeSearchNumber(ImapReader* r, long long n) {
  ImapResponse& p = r->Response;
  p.SearchCount++;
  if (r->NewFrom <= 0 || n < r->NewFrom || n > IMAP_NUMBER_MAX) return;
  p.SearchNew++;
  int at = p.NewestCount;
  while (at > 0 && p.Newest[at - 1] < n) --at;
  if (at >= IMAP_NEWEST_LIMIT || (at > 0 && p.Newest[at - 1] == n)) return;
  int last = p.NewestCount < IMAP_NEWEST_LIMIT ? p.NewestCount : IMAP_NEWEST_LIMIT - 1;
  memmove(&p.Newest[at + 1], &p.Newest[at], sizeof p.Newest[0] * static_cast<size_t>(last - at));
  p.Newest[at] = n;
  if (p.NewestCount < IMAP_NEWEST_LIMIT) p.NewestCount++;
}

static bool StartsWith(const char* w, const char* start) {
  for (; *start; ++w, ++start)
    if (toupper(static_cast<unsigned char>(*w)) != *start) return false;
  return true;
}

static bool EndsWith(const char* w, char c) { return *w && w[strlen(w) - 1] == c; }

// A word of a FETCH response's item list: the UID, and the BODY[...] item's value.
static void TakeFetchWord(ImapReader* r, const char* w, bool isString) {
  ImapResponse& p = r->Response;
  if (r->Depth != 1) return;
  switch (r->FetchItem) {
    case FETCH_ITEM:
      if (isString) break;
      if (Same(w, "UID")) r->FetchItem = FETCH_UID;
      else if (StartsWith(w, "BODY[")) r->FetchItem = EndsWith(w, ']') ? FETCH_VALUE : FETCH_SECTION;
      else r->FetchItem = FETCH_OTHER;
      break;
    case FETCH_UID:
      if (!isString && IsNumber(w)) p.Uid = NumberOf(w);
      r->FetchItem = FETCH_ITEM;
      break;
    case FETCH_SECTION:
      if (!isString && EndsWith(w, ']')) r->FetchItem = FETCH_VALUE;
      break;
    case FETCH_VALUE:
      if (isString) p.HasBody = 1;
      r->FetchItem = FETCH_ITEM;
      break;
    default: r->FetchItem = FETCH_ITEM; break;
  }
}

// A whole word: the tag, the kind, or data of the kind.
static void TakeWord(ImapReader* r, bool isString) {
  ImapResponse& p = r->Response;
  const char* w = r->Word;
  if (r->InCode) {
    if (r->CodeWords++ == 0) r->CodeIsCapability = !isString && Same(w, "CAPABILITY");
    else if (r->CodeIsCapability && r->Depth == 0) AddCapability(p, w);
    return;
  }
  int index = r->Depth == 0 ? r->Words++ : -1;
  if (index == 0) {
    snprintf(p.Tag, sizeof p.Tag, "%s", w);
    return;
  }
  if (index == 1 && strcmp(p.Tag, "*") == 0 && !isString && IsNumber(w)) {
    r->Numbered = 1;
    p.Number = NumberOf(w);
    return;
  }
  if (index == 1 || (index == 2 && r->Numbered)) {
    CopyUpper(p.Kind, w);
    return;
  }
  if (r->Numbered) {
    if (strcmp(p.Kind, "FETCH") == 0) TakeFetchWord(r, w, isString);
    return;
  }
  if (strcmp(p.Kind, "CAPABILITY") == 0 && r->Depth == 0) AddCapability(p, w);
  else if (strcmp(p.Kind, "STATUS") == 0) TakeStatusWord(r, w, isString, index);
  else if (strcmp(p.Kind, "SEARCH") == 0 && r->Depth == 0 && !isString && IsNumber(w)) TakeSearchNumber(r, NumberOf(w));
}

// A list (FLAGS (...)) is another item's whole value.
static void ListClosed(ImapReader* r) {
  if (r->Depth == 1 && r->FetchItem == FETCH_OTHER) r->FetchItem = FETCH_ITEM;
}

static void AddToWord(ImapReader* r, char c) {
  if (r->WordLength < IMAP_WORD_LIMIT) r->Word[r->WordLength++] = c;
  r->Word[r->WordLength] = '\0';
}

static void StartWord(ImapReader* r) {
  r->WordLength = 0;
  r->Word[0] = '\0';
}

static void EndString(ImapReader* r) {
  TakeWord(r, true);
  StartWord(r);
  r->Lex = LEX_WORDS;
}

// Ends the atom being read; returns whether there was one.
static bool EndAtom(ImapReader* r) {
  if (!r->InWord) return false;
  r->InWord = 0;
  TakeWord(r, false);
  StartWord(r);
  return true;
}

static enum ImapFeed Complete(ImapReader* r) {
  r->Lex = LEX_FRESH;
  return IMAP_RESPONSE;
}

// What follows a word that a space ended: text after "+", a code or text after a status word.
static void AfterSpace(ImapReader* r, bool tookWord) {
  if (!tookWord || r->Depth != 0 || r->InCode) return;
  const ImapResponse& p = r->Response;
  if (r->Words == 1 && strcmp(p.Tag, "+") == 0) r->Lex = LEX_TEXT;
  if (r->Words == 2 && !r->Numbered && IsStatusWord(p.Kind)) r->Lex = LEX_CODE_OR_TEXT;
}

static enum ImapFeed InWords(ImapReader* r, char c) {
  switch (c) {
    case '\r': return IMAP_MORE;
    case '\n': EndAtom(r); return Complete(r);
    case ' ': AfterSpace(r, EndAtom(r)); return IMAP_MORE;
    case '(': EndAtom(r); r->Depth++; return IMAP_MORE;
    case ')':
      EndAtom(r);
      if (r->Depth > 0) r->Depth--;
      ListClosed(r);
      return IMAP_MORE;
    default: break;
  }
  if (c == ']' && r->InCode && r->Depth == 0) {
    EndAtom(r);
    r->InCode = 0;
    r->Lex = LEX_TEXT;
    return IMAP_MORE;
  }
  if (!r->InWord && c == '"') {
    StartWord(r);
    r->Lex = LEX_QUOTED;
    return IMAP_MORE;
  }
  if (!r->InWord && c == '{') {
    StartWord(r);
    r->LiteralSize = 0;
    r->LiteralDigits = 0;
    r->LiteralPlus = 0;
    r->Gathering = r->Numbered && r->Depth == 1 && r->FetchItem == FETCH_VALUE;
    r->Lex = LEX_LITERAL_SIZE;
    return IMAP_MORE;
  }
  r->InWord = 1;
  AddToWord(r, c);
  return IMAP_MORE;
}

static enum ImapFeed InQuoted(ImapReader* r, char c) {
  if (c == '\r' || c == '\n') return IMAP_MALFORMED;
  if (r->Escape) {
    r->Escape = 0;
    AddToWord(r, c);
  } else if (c == '\\') {
    r->Escape = 1;
  } else if (c == '"') {
    EndString(r);
  } else {
    AddToWord(r, c);
  }
  return IMAP_MORE;
}

static enum ImapFeed InLiteralSize(ImapReader* r, char c) {
  if (isdigit(static_cast<unsigned char>(c)) && !r->LiteralPlus) {
    r->LiteralSize = r->LiteralSize * 10 + (c - '0');
    r->LiteralDigits++;
    // Refused as soon as it passes the limit: no size is ever taken as leave to gather that much.
    return r->LiteralSize > IMAP_LITERAL_LIMIT ? IMAP_TOO_LARGE : IMAP_MORE;
  }
  if (c == '+' && r->LiteralDigits > 0 && !r->LiteralPlus) {
    r->LiteralPlus = 1;
    return IMAP_MORE;
  }
  if (c == '}' && r->LiteralDigits > 0) {
    r->Lex = LEX_LITERAL_LINE;
    return IMAP_MORE;
  }
  return IMAP_MALFORMED;
}

static enum ImapFeed InLiteralLine(ImapReader* r, char c) {
  if (c == '\r') return IMAP_MORE;
  if (c != '\n') return IMAP_MALFORMED;
  if (r->LiteralSize == 0) EndString(r);
  else r->Lex = LEX_LITERAL;
  return IMAP_MORE;
}

static enum ImapFeed InLiteral(ImapReader* r, char c) {
  ImapResponse& p = r->Response;
  if (r->Gathering && p.BodyLength < IMAP_BODY_LIMIT) {
    p.Body[p.BodyLength++] = c;
    p.Body[p.BodyLength] = '\0';
  }
  AddToWord(r, c);
  if (--r->LiteralSize == 0) EndString(r);
  return IMAP_MORE;
}

static enum ImapFeed InCodeOrText(ImapReader* r, char c) {
  if (c == '[') {
    r->InCode = 1;
    r->Lex = LEX_WORDS;
    return IMAP_MORE;
  }
  r->Lex = LEX_TEXT;
  return c == '\n' ? Complete(r) : IMAP_MORE;
}

enum ImapFeed ImapReadByte(ImapReader* r, char c) {
  if (r->Lex == LEX_FRESH) {
    long long newFrom = r->NewFrom;
    ImapReaderReset(r);
    r->NewFrom = newFrom;
  }
  ImapResponse& p = r->Response;
  // The first line as received, for the reports; a literal's bytes come after its line end.
  if (!r->LineDone && r->Lex != LEX_LITERAL) {
    if (c == '\n') r->LineDone = 1;
    else if (c != '\r' && p.TextLength < IMAP_TEXT_LIMIT) p.Text[p.TextLength++] = c;
  }
  switch (r->Lex) {
    case LEX_WORDS: return InWords(r, c);
    case LEX_CODE_OR_TEXT: return InCodeOrText(r, c);
    case LEX_TEXT: return c == '\n' ? Complete(r) : IMAP_MORE;
    case LEX_QUOTED: return InQuoted(r, c);
    case LEX_LITERAL_SIZE: return InLiteralSize(r, c);
    case LEX_LITERAL_LINE: return InLiteralLine(r, c);
    case LEX_LITERAL: return InLiteral(r, c);
    default: return IMAP_MALFORMED;
  }
}
