// One check of one account: its socket, dialogue step, TLS channel, look-up and deadline.
#pragma once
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
  int Step;                    // POP3 dialogue step: 0 greeting, 1 USER, 2 PASS, 3 STAT, 4 QUIT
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
