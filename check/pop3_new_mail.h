// After STAT: which messages are new by their unique ids (UIDL), and who wrote them (TOP n 0).
#pragma once
#include "check/session.h"

// The STAT reply gave count and octets: asks for the ids, or shows the result at once when there is nothing to ask.
void BeginListing(Session* s);
// A reply line while a listing is under way; false when none is (the line is the dialogue's).
bool OnListingLine(Session* s, const char* line);
// Whether the reads now are lines of a listing, too many or too private for the log.
bool ListingLinesUnderWay(const Session* s);
// The session ends: a listing under way is dropped; what the last check found stays.
void EndListing(Session* s);
