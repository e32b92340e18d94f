// The IMAP response reader: received bytes in, one summary of each complete response out, in bounded
// memory whatever the server sends (literals are counted through, never gathered).
#pragma once

// The largest literal taken; a larger one fails the session before any of it is read.
#define IMAP_LITERAL_LIMIT 65536
// Bytes kept of a response's first line, for the reports, and of each word.
#define IMAP_TEXT_LIMIT 200
#define IMAP_WORD_LIMIT 40
// Bytes kept of a FETCH response's header fields (BODY[HEADER.FIELDS ...]); the rest is counted through.
#define IMAP_BODY_LIMIT 2048
// The largest UID, UIDNEXT or UIDVALIDITY there is (32 bits); a larger one is no UID at all.
#define IMAP_NUMBER_MAX 4294967295LL
// The highest numbers of a SEARCH response kept, at or above the reader's NewFrom.
#define IMAP_NEWEST_LIMIT 5

// The capabilities the dialogue acts on.
#define IMAP_CAP_STARTTLS 0x01u
#define IMAP_CAP_IDLE 0x02u
#define IMAP_CAP_LOGINDISABLED 0x04u
#define IMAP_CAP_LITERALPLUS 0x08u
#define IMAP_CAP_SASL_IR 0x10u         // the initial response may go on AUTHENTICATE's line
#define IMAP_CAP_XOAUTH2 0x20u         // AUTH=XOAUTH2
#define IMAP_CAP_OAUTHBEARER 0x40u     // AUTH=OAUTHBEARER

// The items of a STATUS response, in the order asked for.
enum ImapStatusItem { IMAP_MESSAGES, IMAP_UNSEEN, IMAP_UIDNEXT, IMAP_UIDVALIDITY, IMAP_STATUS_ITEMS };

struct ImapResponse {
  char Tag[IMAP_WORD_LIMIT + 1];   // "*", "+" or a command's tag
  char Kind[IMAP_WORD_LIMIT + 1];  // upper-cased: OK, NO, BAD, BYE, PREAUTH, CAPABILITY, STATUS, SEARCH, EXISTS ...
  long long Number;                // "* n EXISTS" and the like: n
  int HasCapabilities;             // 1: a CAPABILITY response, or a response code with the list
  unsigned Capabilities;           // IMAP_CAP_ flags of that list
  char Mailbox[IMAP_WORD_LIMIT + 1];       // STATUS: the mailbox, cut to the limit
  long long Status[IMAP_STATUS_ITEMS];     // STATUS: the values given
  unsigned StatusGiven;                    // STATUS: bit per item given
  long long SearchCount;                   // SEARCH: the numbers listed
  long long SearchNew;                     // SEARCH: those of them from the reader's NewFrom to IMAP_NUMBER_MAX
  long long Newest[IMAP_NEWEST_LIMIT];     // SEARCH: the highest of those, highest first
  int NewestCount;
  long long Uid;                           // FETCH: the UID item's value, 0 when none
  int HasBody;                             // FETCH: 1 when a BODY[...] item came with a string
  char Body[IMAP_BODY_LIMIT + 1];          // FETCH: that string, cut to the limit
  int BodyLength;
  char Text[IMAP_TEXT_LIMIT + 1];  // the first line as received, without its line end, cut to the limit
  int TextLength;
};

// What a byte came to.
enum ImapFeed {
  IMAP_MORE,       // the response goes on
  IMAP_RESPONSE,   // Response is complete; the next byte begins another
  IMAP_TOO_LARGE,  // a literal beyond IMAP_LITERAL_LIMIT was announced
  IMAP_MALFORMED   // a line break inside a quoted string, or a literal's size that is no number
};

struct ImapReader {
  ImapResponse Response;
  int Lex;                         // where the lexer is: in words, text, a quoted string, a literal
  int Words;                       // words of the response so far, outside parentheses and codes
  int Depth;                       // parentheses open
  int InCode;                      // 1 inside a response code's brackets
  int CodeWords;                   // words of the code so far
  int CodeIsCapability;            // 1 when the code is [CAPABILITY ...]
  int Numbered;                    // 1: "* n KIND"
  int StatusItem;                  // STATUS: the item whose value comes next, -1 none
  char Word[IMAP_WORD_LIMIT + 1];  // the word being read, cut to the limit
  int WordLength;
  int InWord;                      // 1 while an atom is being read
  int Escape;                      // 1 after a backslash in a quoted string
  long long LiteralSize;           // announced size, then the bytes still to come
  int LiteralDigits;
  int LiteralPlus;
  int LineDone;                    // 1 once the first line's end has passed
  int AtLineStart;                 // 1 right after a status word's space: a code may open
  int FetchItem;                   // FETCH: what the next word at the list's level is (enum in the reader)
  int Gathering;                   // 1 while a literal is the BODY[...] item's value
  long long NewFrom;               // SEARCH: numbers from this one on are summed apart (0: none); kept
                                   // across responses, set by the dialogue
};

// Ready for the first byte of a response.
void ImapReaderReset(ImapReader* r);
// One received byte. After IMAP_RESPONSE, r->Response holds it until the next byte.
enum ImapFeed ImapReadByte(ImapReader* r, char c);
