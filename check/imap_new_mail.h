// New mail on an IMAP account by UIDVALIDITY and UIDs: the unseen messages that came since the last check,
// and who wrote them (UID FETCH ... BODY.PEEK[HEADER.FIELDS (FROM SUBJECT)]).
#pragma once
#include <cstddef>

#include "check/imap_reader.h"
#include "check/session.h"

// The STATUS answer is in (StatusValidity, StatusNext, Unseen): judges what it can, and sets NewFrom when
// the new messages are to be searched for.
void ImapNewMailAfterStatus(Session* s);
// A UID SEARCH begins: the UIDs from the baseline's UIDNEXT on are the new ones.
void ImapNewMailSearchBegins(Session* s);
// A SEARCH response of the search under way.
void ImapNewMailSearched(Session* s, const ImapResponse& p);
// The UID FETCH of the new messages' headers; false when none is due.
bool ImapNewMailFetchCommand(const Session* s, char* command, size_t capacity);
// A FETCH response that brought a header.
void ImapNewMailHeader(Session* s, const ImapResponse& p);
// The count is about to be shown: the baseline moves past what this check found, and is stored.
void ImapNewMailKeep(Session* s);
