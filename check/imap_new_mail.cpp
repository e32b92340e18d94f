// New mail by UIDs: a UID at or above the last check's UIDNEXT, unseen, is new while UIDVALIDITY stays.
//
// STATUS gives UIDVALIDITY and UIDNEXT before anything is selected: an unchanged UIDNEXT says at once that
// nothing came, so the search ("UID SEARCH UNSEEN UID <next>:*", which needs EXAMINE first) runs only when
// something did. "n:*" always takes in the highest UID even below n, so the answer is filtered. While the
// session idles, the count's own "UID SEARCH UNSEEN" lists the UIDs: the new ones are read from it.
#include "check/imap_new_mail.h"

#include <cstdio>
#include <cstring>

#include "check/check.h"
#include "check/header_text.h"

static void StoreUids(Session* s) {
  char identity[600];
  MailboxIdentity(s, identity, sizeof identity);
  if (!SaveMailboxUids(s->Account, identity, &s->Uids)) SessionLog(s, "The mailbox's UIDs cannot be stored\n");
}

static void LoadUidsOnce(Session* s) {
  if (s->UidsLoaded) return;
  char identity[600];
  MailboxIdentity(s, identity, sizeof identity);
  LoadMailboxUids(s->Account, identity, &s->Uids);
  s->UidsLoaded = 1;
}

static void ClearFresh(Session* s) {
  s->NewByIds = 0;
  s->NewCount = 0;
  s->FreshCount = s->FreshDone = 0;
  memset(s->Fresh, 0, sizeof s->Fresh);
  memset(s->FreshUids, 0, sizeof s->FreshUids);
}

void ImapNewMailAfterStatus(Session* s) {
  LoadUidsOnce(s);
  ClearFresh(s);
  s->NewFrom = 0;
  // A server that gives no UIDs, or numbers no UID can have: the count judges.
  if (s->StatusValidity <= 0 || s->StatusNext <= 0 || s->StatusValidity > IMAP_NUMBER_MAX ||
      s->StatusNext > IMAP_NUMBER_MAX + 1) {
    return;
  }
  if (!s->Uids.Known || s->Uids.Validity != s->StatusValidity) {
    // The first check of the account judges by the count; after a changed UIDVALIDITY the old UIDs say
    // nothing, and the messages there are the new baseline.
    if (s->Uids.Known) {
      SessionLog(s, "UIDVALIDITY changed from %lld to %lld; the mailbox's messages are the new baseline\n",
                 s->Uids.Validity, s->StatusValidity);
      s->NewByIds = 1;
    }
    s->Uids.Validity = s->StatusValidity;
    s->Uids.Next = s->StatusNext;
    s->Uids.Known = 1;
    StoreUids(s);
    return;
  }
  s->NewByIds = 1;
  if (s->StatusNext > s->Uids.Next && s->Unseen > 0) s->NewFrom = s->Uids.Next;
}

// Whether the baseline is this mailbox's as the connection's STATUS showed it.
static bool BaselineHolds(const Session* s) { return s->Uids.Known && s->Uids.Validity == s->StatusValidity; }

void ImapNewMailSearchBegins(Session* s) {
  ClearFresh(s);
  s->NewByIds = BaselineHolds(s);
  s->Reader.NewFrom = BaselineHolds(s) ? s->Uids.Next : 0;
}

void ImapNewMailSearched(Session* s, const ImapResponse& p) {
  long long count = s->NewCount + p.SearchNew;
  s->NewCount = count > 1000000000 ? 1000000000 : static_cast<int>(count);
  // The highest UIDs of every SEARCH response, the highest first.
  for (int i = 0; i < p.NewestCount; ++i) {
    long long uid = p.Newest[i];
    int at = s->FreshCount;
    while (at > 0 && s->FreshUids[at - 1] < uid) --at;
    if (at >= FRESH_LIMIT || (at > 0 && s->FreshUids[at - 1] == uid)) continue;
    int last = s->FreshCount < FRESH_LIMIT ? s->FreshCount : FRESH_LIMIT - 1;
    memmove(&s->FreshUids[at + 1], &s->FreshUids[at], sizeof s->FreshUids[0] * static_cast<size_t>(last - at));
    s->FreshUids[at] = uid;
    if (s->FreshCount < FRESH_LIMIT) s->FreshCount++;
  }
  s->FreshDone = s->FreshCount;
}

bool ImapNewMailFetchCommand(const Session* s, char* command, size_t capacity) {
  if (s->FreshCount == 0) return false;
  size_t used = static_cast<size_t>(snprintf(command, capacity, "UID FETCH "));
  for (int i = 0; i < s->FreshCount && used < capacity; ++i)
    used += static_cast<size_t>(snprintf(command + used, capacity - used, "%s%lld", i ? "," : "", s->FreshUids[i]));
  if (used < capacity) snprintf(command + used, capacity - used, " (BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)])");
  return true;
}

void ImapNewMailHeader(Session* s, const ImapResponse& p) {
  for (int i = 0; i < s->FreshCount; ++i) {
    if (s->FreshUids[i] != p.Uid) continue;
    NewMessage& m = s->Fresh[i];
    DecodeSenderAndSubject(p.Body, m.Sender, sizeof m.Sender, m.Subject, sizeof m.Subject);
    return;
  }
}

void ImapNewMailKeep(Session* s) {
  if (!BaselineHolds(s)) return;
  long long next = s->Uids.Next;
  if (s->StatusNext > next) next = s->StatusNext;
  if (s->FreshCount > 0 && s->FreshUids[0] >= next) next = s->FreshUids[0] + 1;
  if (next == s->Uids.Next) return;
  s->Uids.Next = next;
  StoreUids(s);
}
