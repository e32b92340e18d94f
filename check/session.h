// One check of one account: its socket, dialogue step, TLS channel, look-up and deadline.
#pragma once
#include "check/imap_reader.h"
#include "check/message_ids.h"
#include "check/secure_channel.h"
#include "config/settings.h"
#include "win32.h"

// How far the session's check got in the round under way.
enum SessionResult {
  RESULT_PENDING,  // the check runs, or none has run yet
  RESULT_COUNT,    // the server gave a count (Count)
  RESULT_ERROR     // the check failed
};

// Which reply after STAT the dialogue reads: the unique ids, then the headers of the new messages.
enum ListingStep {
  LISTING_NONE,       // none: the result follows STAT at once, or has been shown
  LISTING_LAST_ID,    // "UIDL <n>": is message n the one last seen (at the count, or at the old count)?
  LISTING_NEXT_ID,    // "UIDL <n>" for each message after the old count
  LISTING_IDS,        // "UIDL": its status line
  LISTING_ID_LINES,   // "UIDL": its lines, up to the "."
  LISTING_HEADER,     // "TOP <n> 0": its status line
  LISTING_HEADER_LINES  // "TOP <n> 0": the header lines, up to the "."
};

// Who wrote a new message and about what, as shown.
struct NewMessage {
  char Sender[64];
  char Subject[128];
};

struct Session {
  int Account;                 // index of its account in App.Accounts; fixed
  SOCKET Socket;               // the open connection, INVALID_SOCKET when none
  int Step;                    // dialogue step: POP3's 0 greeting, 1 USER (or CAPA), 2 PASS (or AUTH), 3 STAT
                               // (and the listings after it), 4 QUIT; IMAP's enum ImapStep (check/imap_dialogue.h),
                               // 0 the greeting
  SecureChannel Channel;       // TLS on Socket while Channel.Open
  KeptCredential Credential;   // the account's credential between its checks (Channel.Credentials)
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
  int StatCount;               // the count of the STAT reply under way
  long long StatOctets;        // its mailbox size
  enum ListingStep Listing;    // the reply after STAT being read
  MessageIds Seen;             // the ids the last check found (this run's, or the file's)
  int SeenLoaded;              // 1 once the file was read this run
  MessageIds Listed;           // the ids of the UIDL listing under way
  int ListedReady;             // 1 when Listed is complete and is to replace Seen
  int RefusedIds;              // ids of the listing that the protocol does not allow
  int AskedNumber;             // the message number of the "UIDL <n>" under way
  int NewByIds;                // 1 when this check's ids judged what is new (NewCount); 0: the count judges
  int NewCount;                // messages new by their ids
  int FreshNumbers[FRESH_LIMIT];  // numbers of the new messages whose headers are asked for, newest first
  int FreshCount;              // entries in FreshNumbers
  int FreshDone;               // headers read (or refused) so far
  NewMessage Fresh[FRESH_LIMIT];  // what they said, same order; empty when a header was refused
  char Header[2048];           // the From and Subject lines of the TOP reply under way
  int HeaderLength;            // bytes in Header
  int HeaderKeeping;           // 1 while the lines continue a kept field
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
  MailboxUids Uids;            // UIDVALIDITY and UIDNEXT as the last check left them (this run's, or the file's)
  int UidsLoaded;              // 1 once the file was read this run
  long long StatusValidity;    // UIDVALIDITY of the connection's STATUS answer, 0 when not given
  long long StatusNext;        // its UIDNEXT, 0 when not given
  long long NewFrom;           // the first UID of the search for the new messages after STATUS; 0: none is due
  int Examined;                // 1 once EXAMINE "INBOX" is done on this connection
  int SearchFull;              // 1: the search under way counts all unseen messages, 0: only the new ones
  long long FreshUids[FRESH_LIMIT];  // UIDs of the new messages whose headers are asked for, newest first
  // OAuth 2.0: the access token lives in memory only, across the account's checks; never stored or logged.
  char AccessToken[4096];
  long long AccessTokenExpires;  // time() at which it stops being good, 0 while none is held
  int Refreshing;              // 1 while a token request of this account is under way (one at a time)
  int SaslStage;               // enum SaslStage (check/sasl.h): where the sign-in with the token is
  int SaslMechanism;           // enum SaslMechanism of that sign-in
  unsigned SaslOffered;        // POP3: the SASL_OFFERS_ flags of CAPA's SASL line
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
  char NotifyLines[MAX_ACCOUNTS][256];  // by account: its lines, empty when it did not call for it
};
