// One check of one account: its socket, dialogue step, TLS channel, look-up and deadline.
#pragma once
#include "check/imap_reader.h"
#include "check/secure_channel.h"
#include "config/settings.h"
#include "win32.h"

// How far the session's check got in the round under way.
enum SessionResult {
  RESULT_PENDING,  // the check runs, or none has run yet
  RESULT_COUNT,    // the server gave a count (Count)
  RESULT_ERROR     // the check failed
};

struct Session {
  int Account;                 // index of its account in App.Accounts; fixed
  SOCKET Socket;               // the open connection, INVALID_SOCKET when none
  int Step;                    // dialogue step: POP3's 0 greeting, 1 USER, 2 PASS, 3 STAT, 4 QUIT; IMAP's
                               // enum ImapStep (check/imap_dialogue.h), 0 the greeting
  SecureChannel Channel;       // TLS on Socket while Channel.Open
  int StartTlsPending;         // 1 while STLS waits for its reply
  int JudgingCertificate;      // 1 while the user is asked whether to trust the server's certificate
  int Serial;                  // the check's number; a late answer names an older one
  int ByUser;                  // 1 when a click or Check Now started it
  int Resolving;               // 1 while it waits for its server name's look-up
  ADDRINFOA* Addresses;        // the look-up's answer while connecting, else null
  ADDRINFOA* Address;          // the one of them being tried now
  UINT_PTR DeadlineTimer;      // id of its deadline timer while it runs, else 0
  char Reply[4096];            // a reply received in part, still without its line end
  int ReplyLength;             // bytes in Reply
  int LastCount;               // count of its previous completed check
  enum SessionResult Result;   // what the round under way got from it
  int Count;                   // the count, when Result is RESULT_COUNT
  int FailureRun;              // its checks failed in a row since its last success; a box for the first only
  UINT_PTR RetryTimer;         // id of its retry timer while the next attempt waits, else 0
  int RetryDelayMs;            // the period that timer was given, else 0
  // IMAP only (check/imap_dialogue.cpp):
  ImapReader Reader;           // the response being received
  int Tag;                     // tags used; the command awaiting its answer has tag "a<Tag>"
  unsigned Capabilities;       // IMAP_CAP_ flags the server listed last
  int CapabilitiesKnown;       // 1 once a list came in the current state
  int LoginPart;               // the part of LOGIN sent so far: a literal waits for the server's "+"
  int Unseen;                  // the count an answer under way gave, -1 while none
  int Messages;                // MESSAGES of the STATUS answer, to see a change before IDLE began
  int Idling;                  // 1 from EXAMINE until the session ends: it stays open between results
  int SearchOwed;              // 1 when the count must be fetched again (a change, Check Now)
  UINT_PTR IdleTimer;          // id of its re-IDLE timer while it idles, else 0
  UINT_PTR ReconnectTimer;     // id of its reconnect timer while one is due, else 0
  int Reconnects;              // reconnects since it last idled
};

// The session of account index with nothing open and no result.
void ResetSession(Session* s, int account);
// Whether the session still belongs to the check numbered serial and holds its connection.
inline bool SessionStillOpen(const Session* s, int serial) { return s->Serial == serial && s->Socket != INVALID_SOCKET; }

// What a round of checks owes the user once every account has its result.
struct RoundAlerts {
  int Sound;             // 1: play SoundFile
  int Program;           // 1: run ProgramFile
  int Notify;                           // 1: show the notification
  char NotifyLines[MAX_ACCOUNTS][100];  // by account: its line, empty when it did not call for it
};
