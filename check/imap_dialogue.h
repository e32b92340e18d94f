// The IMAP dialogue: greeting, capabilities, STARTTLS, login, STATUS, the new messages, then LOGOUT or the IDLE loop.
#pragma once
#include "check/session.h"
#include "win32.h"

// Where an IMAP session is; the steps from IMAP_EXAMINE on keep the session open between results.
enum ImapStep {
  IMAP_GREETING,                  // the greeting is awaited
  IMAP_CAPABILITY,                // CAPABILITY before the login
  IMAP_STARTTLS,                  // STARTTLS sent
  IMAP_LOGIN,                     // LOGIN sent, or a part of it with a literal
  IMAP_AUTHENTICATE,              // AUTHENTICATE PLAIN sent
  IMAP_CAPABILITY_AUTHENTICATED,  // CAPABILITY after the login
  IMAP_STATUS,                    // STATUS "INBOX" sent
  IMAP_LOGOUT,                    // the result is shown; only the goodbye is missing
  IMAP_EXAMINE,                   // EXAMINE "INBOX" sent
  IMAP_IDLE_ASKED,                // IDLE sent, its "+" awaited
  IMAP_IDLE,                      // idling: the server tells of every change
  IMAP_DONE,                      // DONE sent, IDLE's tagged answer awaited
  IMAP_SEARCH,                    // UID SEARCH UNSEEN sent (or, after STATUS, only for the new messages)
  IMAP_FETCH                      // UID FETCH of the new messages' headers sent
};

bool SessionIsImap(const Session* s);
// The IMAP state of a session that begins.
void ImapBegin(Session* s);
// Received bytes of the session, in order.
void ImapReceived(Session* s, const char* bytes, int length);
// After the handshake that STARTTLS began: the capabilities again, as they may have changed.
void ImapAfterStartTls(Session* s);
// Check Now for a session that idles: the count is fetched afresh, then it idles again.
void ImapRefresh(Session* s);
// Handler of the re-IDLE and reconnect timers; returns whether the timer was one.
bool OnImapTimer(UINT_PTR timerId);
// A session that was idling has failed: it reconnects after 5 s, 30 s and 2 min, then with the interval's checks.
void ScheduleReconnect(Session* s);
