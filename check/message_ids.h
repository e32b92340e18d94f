// The unique ids of an account's messages (POP3's UIDL, IMAP's UIDs): the list, which of them are new, and their files.
#pragma once
#include <cstddef>

// Ids in message-number order, each ended by a line end, in one block of its own.
struct MessageIds {
  char* Text;         // the ids; NULL while empty
  size_t Length;      // bytes in Text
  size_t Capacity;    // bytes allocated
  int Count;          // ids in Text
  long long Octets;   // the mailbox size the STAT of the same check gave
  int Known;          // 1 when it holds a check's listing, this run's or the file's
};

// The longest id the protocol allows.
#define MESSAGE_ID_LIMIT 70
// The most new messages whose sender and subject one check asks for.
#define FRESH_LIMIT 5

// An id of 1 to 70 bytes from 0x21 to 0x7E.
bool ValidMessageId(const char* id, size_t length);
// Appends a valid id; false (and nothing added) for an invalid one or when memory runs out.
bool AddMessageId(MessageIds* ids, const char* id, size_t length);
// The last id, and its length; NULL when there is none.
const char* LastMessageId(const MessageIds* ids, size_t* length);
// Frees the block; the list is empty and not known.
void ClearMessageIds(MessageIds* ids);
// Copies from's ids over to's; false (to empty) when memory runs out.
bool CopyMessageIds(MessageIds* to, const MessageIds* from);
// Moves from into to (to's ids freed first); from is left empty.
void MoveMessageIds(MessageIds* to, MessageIds* from);

// Compares a listing with the one before: the numbers (1-based) of its ids that were not there, the last
// ones first and at most capacity of them; returns how many are new, and sets *vanished to how many of
// before's ids are gone.
int FindNewMessages(const MessageIds* before, const MessageIds* now, int* numbers, int capacity, int* vanished);

// The account's list as the last check of any run left it; false (ids cleared) when there is none, or it
// belongs to another server or user (identity), or it is damaged.
bool LoadMessageIds(int account, const char* identity, MessageIds* ids);
// Replaces the account's file at once (written beside it, then put in its place); false when it cannot.
bool SaveMessageIds(int account, const char* identity, const MessageIds* ids);

// An IMAP mailbox as the last check left it: its UIDVALIDITY and UIDNEXT. Messages with a UID from Next on
// came after it, while Validity stays.
struct MailboxUids {
  long long Validity;
  long long Next;
  int Known;  // 1 when it holds a check's values, this run's or the file's
};

// The account's values as the last check of any run left them; false (not known) when there are none, or they
// belong to another server or user (identity), or the file is damaged.
bool LoadMailboxUids(int account, const char* identity, MailboxUids* uids);
// Replaces the account's file at once, as SaveMessageIds does; false when it cannot.
bool SaveMailboxUids(int account, const char* identity, const MailboxUids* uids);
