// New mail by unique ids: UIDL after STAT, TOP n 0 for the new ones.
//
// The whole id list only when it is needed: when the count and size are the last check's, "UIDL <count>"
// alone tells that nothing changed; when a few more messages wait and "UIDL <old count>" is still the last
// id seen, no message before it went (numbers only shift down when one goes, and mail arrives at the end),
// so only the new numbers' ids are asked for. The commands go one at a time, each after the reply before
// it, as the rest of the dialogue does.
#include "check/pop3_new_mail.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_state.h"
#include "check/check.h"
#include "check/header_text.h"
#include "check/pop3_dialogue.h"

static void LoadSeenOnce(Session* s) {
  if (s->SeenLoaded) return;
  char identity[600];
  MailboxIdentity(s, identity, sizeof identity);
  LoadMessageIds(s->Account, identity, &s->Seen);
  s->SeenLoaded = 1;
}

static void KeepListed(Session* s) {
  if (!s->ListedReady) return;
  s->Listed.Octets = s->StatOctets;
  s->Listed.Known = 1;
  MoveMessageIds(&s->Seen, &s->Listed);
  s->ListedReady = 0;
  char identity[600];
  MailboxIdentity(s, identity, sizeof identity);
  if (!SaveMessageIds(s->Account, identity, &s->Seen)) SessionLog(s, "The message ids cannot be stored\n");
}

static void Finish(Session* s) {
  s->Listing = LISTING_NONE;
  KeepListed(s);
  ShowResultAndQuit(s);
}

// The server keeps no unique ids, or gave ones the protocol does not allow: the count judges.
static void ByCount(Session* s) {
  s->NewByIds = 0;
  s->ListedReady = 0;
  ClearMessageIds(&s->Listed);
  Finish(s);
}

static void AskForId(Session* s, enum ListingStep step, int number) {
  char command[64];
  snprintf(command, sizeof command, "UIDL %d\r\n", number);
  s->Listing = step;
  s->AskedNumber = number;
  SendCommand(s, command);
}

static void AskForAllIds(Session* s) {
  ClearMessageIds(&s->Listed);
  s->Listing = LISTING_IDS;
  SendCommand(s, "UIDL\r\n");
}

void BeginListing(Session* s) {
  s->NewByIds = 0;
  s->FreshCount = s->FreshDone = 0;
  s->RefusedIds = 0;
  memset(s->Fresh, 0, sizeof s->Fresh);
  LoadSeenOnce(s);
  if (s->StatCount <= 0) {
    // Nothing waits: nothing is new, and no id is left to keep.
    s->NewByIds = s->Seen.Known;
    s->NewCount = 0;
    ClearMessageIds(&s->Listed);
    s->ListedReady = 1;
    Finish(s);
    return;
  }
  s->Step = 3;  // the result is not shown yet
  ClearMessageIds(&s->Listed);
  bool same = s->Seen.Count == s->StatCount && s->Seen.Octets == s->StatOctets;
  // A few more than before: when the last one seen is still at its number, nothing before it went.
  bool grown = s->Seen.Count > 0 && s->StatCount > s->Seen.Count && s->StatCount - s->Seen.Count <= FRESH_LIMIT;
  if (s->Seen.Known && (same || grown)) {
    AskForId(s, LISTING_LAST_ID, s->Seen.Count);
    return;
  }
  AskForAllIds(s);
}

static void AskNextHeader(Session* s) {
  if (s->FreshDone >= s->FreshCount) {
    Finish(s);
    return;
  }
  char command[64];
  snprintf(command, sizeof command, "TOP %d 0\r\n", s->FreshNumbers[s->FreshDone]);
  s->HeaderLength = 0;
  s->HeaderKeeping = 0;
  s->Listing = LISTING_HEADER;
  SendCommand(s, command);
}

// The listing is complete: which ids are new, or a new baseline.
static void JudgeListing(Session* s) {
  s->ListedReady = 1;
  if (s->RefusedIds > 0) {
    SessionLog(s, "UIDL: %d ids the protocol does not allow; new mail by the count\n", s->RefusedIds);
    ByCount(s);
    return;
  }
  if (!s->Seen.Known) {
    // The first check of the account: its ids are the baseline, and the count judges as before.
    Finish(s);
    return;
  }
  int vanished;
  int fresh = FindNewMessages(&s->Seen, &s->Listed, s->FreshNumbers, FRESH_LIMIT, &vanished);
  if (s->Seen.Count > 0 && vanished * 2 > s->Seen.Count && s->Listed.Count >= s->Seen.Count) {
    // Most ids gone while the count did not fall: the server renumbered them, and the messages are those seen.
    SessionLog(s, "UIDL: %d of %d message ids changed at once; they are the new baseline\n", vanished, s->Seen.Count);
    s->NewByIds = 1;
    s->NewCount = s->Listed.Count - s->Seen.Count;
    Finish(s);
    return;
  }
  s->NewByIds = 1;
  s->NewCount = fresh;
  s->FreshCount = fresh < FRESH_LIMIT ? fresh : FRESH_LIMIT;
  AskNextHeader(s);
}

// "<number> <id>" of the listing.
static void OnIdLine(Session* s, const char* line) {
  char* end;
  long number = strtol(line, &end, 10);
  const char* id = end + strspn(end, " ");
  size_t length = strcspn(id, " \r\n");
  if (end == line || number != s->Listed.Count + 1 || !AddMessageId(&s->Listed, id, length)) s->RefusedIds++;
}

// Keeps the From and Subject lines, and the lines that continue them.
static void OnHeaderLine(Session* s, const char* line) {
  bool continuation = line[0] == ' ' || line[0] == '\t';
  if (!continuation) {
    size_t length;
    s->HeaderKeeping = FindHeaderField(line, "From", &length) == line + 5 ||
                       FindHeaderField(line, "Subject", &length) == line + 8;
  }
  if (!s->HeaderKeeping) return;
  size_t length = strlen(line);
  if (s->HeaderLength + length >= sizeof s->Header) return;
  memcpy(s->Header + s->HeaderLength, line, length + 1);
  s->HeaderLength += static_cast<int>(length);
}

static void HeaderRead(Session* s) {
  NewMessage& m = s->Fresh[s->FreshDone];
  s->Header[s->HeaderLength] = '\0';
  DecodeSenderAndSubject(s->Header, m.Sender, sizeof m.Sender, m.Subject, sizeof m.Subject);
  s->FreshDone++;
  AskNextHeader(s);
}

// Whether a line of a multi-line reply is its end; the line is given without the leading dot of
// a stuffed line.
static bool EndOfLines(const char** line) {
  if (strcmp(*line, ".\r\n") == 0 || strcmp(*line, ".\n") == 0) return true;
  if ((*line)[0] == '.') ++*line;
  return false;
}

static bool Positive(const char* line) { return strncmp(line, "+OK", 3) == 0; }

// The id in "+OK <n> <id>", the answer to "UIDL <n>" for the number asked; NULL for any other.
static const char* AnsweredId(const Session* s, const char* line, size_t* length) {
  if (!Positive(line)) return NULL;
  char* end;
  long number = strtol(line + 3, &end, 10);
  if (end == line + 3 || number != s->AskedNumber) return NULL;
  const char* id = end + strspn(end, " ");
  *length = strcspn(id, " \r\n");
  return id;
}

// Whether the message asked for is the one last seen.
static bool IsLastSeen(const Session* s, const char* line) {
  size_t seenLength, length;
  const char* seen = LastMessageId(&s->Seen, &seenLength);
  const char* id = AnsweredId(s, line, &length);
  return seen && id && length == seenLength && memcmp(id, seen, length) == 0;
}

// The last one seen is where it was: the messages up to it are those seen, and the rest are asked for one by one.
static void OnLastSeenInPlace(Session* s) {
  if (s->StatCount == s->Seen.Count) {
    s->NewByIds = 1;
    s->NewCount = 0;  // the same messages as before
    Finish(s);
    return;
  }
  if (!CopyMessageIds(&s->Listed, &s->Seen)) {
    AskForAllIds(s);
    return;
  }
  AskForId(s, LISTING_NEXT_ID, s->Seen.Count + 1);
}

static void OnNextId(Session* s, const char* line) {
  size_t length;
  const char* id = AnsweredId(s, line, &length);
  if (!id) {
    AskForAllIds(s);  // a server that will not say: the whole list
    return;
  }
  if (!AddMessageId(&s->Listed, id, length)) s->RefusedIds++;
  if (s->AskedNumber < s->StatCount) AskForId(s, LISTING_NEXT_ID, s->AskedNumber + 1);
  else JudgeListing(s);
}

bool OnListingLine(Session* s, const char* line) {
  switch (s->Listing) {
    case LISTING_NONE:
      return false;
    case LISTING_LAST_ID:
      if (!Positive(line)) ByCount(s);
      else if (IsLastSeen(s, line)) OnLastSeenInPlace(s);
      else AskForAllIds(s);
      return true;
    case LISTING_NEXT_ID:
      OnNextId(s, line);
      return true;
    case LISTING_IDS:
      if (!Positive(line)) {
        ByCount(s);
      } else {
        s->Listing = LISTING_ID_LINES;
      }
      return true;
    case LISTING_ID_LINES:
      if (EndOfLines(&line)) JudgeListing(s);
      else OnIdLine(s, line);
      return true;
    case LISTING_HEADER:
      if (Positive(line)) {
        s->Listing = LISTING_HEADER_LINES;
      } else {
        s->FreshDone++;  // its sender stays unknown
        AskNextHeader(s);
      }
      return true;
    case LISTING_HEADER_LINES:
      if (EndOfLines(&line)) HeaderRead(s);
      else OnHeaderLine(s, line);
      return true;
  }
  return false;
}

bool ListingLinesUnderWay(const Session* s) {
  return s->Listing == LISTING_ID_LINES || s->Listing == LISTING_HEADER_LINES || s->Listing == LISTING_IDS ||
         s->Listing == LISTING_HEADER;
}

void EndListing(Session* s) {
  s->Listing = LISTING_NONE;
  s->ListedReady = 0;
  ClearMessageIds(&s->Listed);
}
